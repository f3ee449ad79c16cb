/*
 * Checks the LAMMPS dump reader and its converters. parse_dump_file turns a file into LammpsFrame
 * values or an error. traj_to_ndarray stacks frames into a frames × atoms × 3 position array plus
 * nine cell values per frame. frame_to_atom_info gives per-atom records for one frame. Fixture
 * files come from ZORQ_TEST_DATA, while small dumps are built as text by dump and id_frame and
 * written through write before reading. Errors are compared by exact message text, so a message
 * changed in the reader must be changed here too.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <tuple>

#include "parsers/lammps.hpp"
#include "tests/cpp/common/temp_dir.hpp"

namespace zorq::parsers {
namespace {

// Joins the fixture directory fixed at build time by ZORQ_TEST_DATA with a file name;
// MissingAndEmptyFiles also uses it for a file that does not exist.
std::string data(const char* name) { return std::string(ZORQ_TEST_DATA) + "/" + name; }

// Dumps written on the spot go to a directory of their own.
class LammpsDump : public TempDirTest {};

// Builds one timestep-0 frame declaring a single atom. bounds and atoms are pasted in raw, so each
// must end with its own newline, and box replaces the whole header line so a test can try other
// box forms over the same body.
std::string dump(const std::string& bounds, const std::string& columns, const std::string& atoms,
                 const std::string& box = "ITEM: BOX BOUNDS pp pp pp") {
    return "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\n" + box + "\n" + bounds + "ITEM: ATOMS " + columns + "\n" +
           atoms;
}

const std::string kBounds = "0 10\n0 10\n0 10\n";

void expect_vec(const Vec3& got, double x, double y, double z) {
    EXPECT_NEAR(got.x, x, 1e-12);
    EXPECT_NEAR(got.y, y, 1e-12);
    EXPECT_NEAR(got.z, z, 1e-12);
}

TEST_F(LammpsDump, OrthogonalFramesReadAsWritten) {
    auto frames = parse_dump_file(data("lammps_orthogonal.dump"));
    ASSERT_TRUE(frames.has_value()) << frames.error().message();
    ASSERT_EQ(frames->size(), 2u);
    const LammpsFrame& f0 = (*frames)[0];
    EXPECT_EQ(f0.timestep, 100u);
    EXPECT_EQ(f0.n_atoms, 3u);
    EXPECT_EQ(f0.ylo, -5.0);
    EXPECT_EQ(f0.yhi, 5.0);
    EXPECT_EQ(f0.xy, 0.0);
    EXPECT_EQ(f0.types, std::vector<std::uint32_t>({1, 2, 1}));
    EXPECT_FALSE(f0.elements.has_value());
    expect_vec(f0.positions[2], -1.5, 0.5, 25.0);
    EXPECT_EQ((*frames)[1].positions.size(), 4u);

    // The larger second frame gives only as many rows as the first has.
    auto arrays = traj_to_ndarray(*frames);
    ASSERT_TRUE(arrays.has_value());
    const auto& [pos, cells] = *arrays;
    // d0 counts frames and d1 atoms; d1 is 3, the first frame's count, not the second frame's 4.
    EXPECT_EQ(pos.d0, 2u);
    EXPECT_EQ(pos.d1, 3u);
    EXPECT_EQ(pos(1, 0, 0), 1.5);
    EXPECT_EQ(pos(1, 2, 2), 25.0);
    // Each frame adds nine values, the vectors a, b, c one after another: here a diagonal box of
    // 10, 10, 20, then one whose x length is 11.
    EXPECT_EQ(cells.data, std::vector<double>({10, 0, 0, 0, 10, 0, 0, 0, 20, 11, 0, 0, 0, 10, 0, 0, 0, 20}));

    // Without an element column, each atom's element is its numeric type as text, so types 1, 2, 1
    // give "1", "2", "1". The residue name is the fixed "UNK" and index is the row position.
    const auto atoms = frame_to_atom_info(f0);
    ASSERT_EQ(atoms.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(atoms[i].element, i == 1 ? "2" : "1");
        EXPECT_EQ(atoms[i].res_name, "UNK");
        EXPECT_EQ(atoms[i].index, i);
        EXPECT_EQ(atoms[i].type_id, f0.types[i]);
    }
}

TEST_F(LammpsDump, ScaledCoordinatesSpanTheBox) {
    auto frames = parse_dump_file(data("lammps_scaled.dump"));
    ASSERT_TRUE(frames.has_value()) << frames.error().message();
    expect_vec((*frames)[0].positions[0], 5, 5, 5);
    expect_vec((*frames)[0].positions[1], 1, 2, 3);
}

TEST_F(LammpsDump, TriclinicTiltsEnterPositionsAndCell) {
    auto frames = parse_dump_file(data("lammps_triclinic.dump"));
    ASSERT_TRUE(frames.has_value()) << frames.error().message();
    const LammpsFrame& f = (*frames)[0];
    EXPECT_EQ(f.xy, 1.0);
    EXPECT_EQ(f.xz, 2.0);
    EXPECT_EQ(f.yz, 3.0);
    // x = 10 s1 + 1 s2 + 2 s3, y = 10 s2 + 3 s3, z = 10 s3.
    expect_vec(f.positions[0], 6.5, 6.5, 5.0);
    expect_vec(f.positions[1], 2.0, 3.0, 10.0);
    auto arrays = traj_to_ndarray(*frames);
    ASSERT_TRUE(arrays.has_value());
    // Tilts enter the cell as b = (xy, 10, 0) and c = (xz, yz, 10), so the box lengths stay on the
    // diagonal.
    EXPECT_EQ(arrays->second.data, std::vector<double>({10, 0, 0, 1, 10, 0, 2, 3, 10}));
    const auto atoms = frame_to_atom_info(f);
    // This fixture has an element column, so names come from it while type_id keeps the numeric
    // type.
    EXPECT_EQ(atoms[0].element, "C");
    EXPECT_EQ(atoms[1].element, "Cl");
    EXPECT_EQ(atoms[1].type_id, 7u);
}

TEST_F(LammpsDump, TiltedBoundsAreTheBoxWidenedByTheTilts) {
    // The box x 1..11, y -2..8, z 0..12 with three sets of tilts, its bound
    // lines widened as LAMMPS writes them; one atom at the scaled centre.
    struct Case {
        const char* name;
        const char* bounds;
        std::vector<double> rows;
        Vec3 centre;
    };
    // LAMMPS widens xlo by min(0, xy, xz, xy+xz), xhi by the max of the same four, and ylo, yhi by
    // min and max of (0, yz); the reader undoes this. Mixed signs: xy 2 and xz -3 give -2 = 1 - 3
    // and 13 = 11 + 2, and yz 1.5 gives -2 and 9.5. The centre is lo plus half of each column sum:
    // x = 1 + 5 + 1 - 1.5 = 5.5, y = -2 + 5 + 0.75 = 3.75.
    const Case cases[] = {
        {"mixed signs", "-2 13 2\n-2 9.5 -3\n0 12 1.5\n", {10, 0, 0, 2, 10, 0, -3, 1.5, 12}, {5.5, 3.75, 6}},
        {"all negative", "-2 11 -1\n-2.5 8 -2\n0 12 -0.5\n", {10, 0, 0, -1, 10, 0, -2, -0.5, 12}, {4.5, 2.75, 6}},
        {"xy and xz only", "1 18 3\n-2 8 4\n0 12 0\n", {10, 0, 0, 3, 10, 0, 4, 0, 12}, {9.5, 3, 6}},
    };
    for (const Case& c : cases) {
        const std::string text = "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\nITEM: BOX BOUNDS xy xz yz pp pp pp\n" +
                                 std::string(c.bounds) + "ITEM: ATOMS id type xs ys zs\n1 1 0.5 0.5 0.5\n";
        auto frames = parse_dump_file(write(c.name, text));
        ASSERT_TRUE(frames.has_value()) << c.name << ": " << frames.error().message();
        expect_vec((*frames)[0].positions[0], c.centre.x, c.centre.y, c.centre.z);
        auto arrays = traj_to_ndarray(*frames);
        ASSERT_TRUE(arrays.has_value());
        // The cell holds the narrowed lengths 10, 10, 12 on its diagonal, so the widening was
        // removed before the cell was built.
        EXPECT_EQ(arrays->second.data, c.rows) << c.name;
    }
}

TEST_F(LammpsDump, GeneralTriclinicBoxesAreTheirCellVectors) {
    // a = (2, 2, 0), b = (-2, 2, 0), c = (0, 1, 3), of volume 24; origin
    // (1, -1, 0.5). Read as bounds and tilts, these lines give another cell.
    const std::string box = "ITEM: BOX BOUNDS abc origin pp pp pp";
    // Under "abc origin" each line holds one cell vector and then one origin component, so the
    // origin is (1, -1, 0.5). The cell is the three vectors exactly as given, not turned to put a
    // along x.
    const std::string vectors = "2 2 0 1\n-2 2 0 -1\n0 1 3 0.5\n";
    const std::vector<double> rows = {2, 2, 0, -2, 2, 0, 0, 1, 3};
    struct Case {
        const char* name;
        std::string columns, atom;
        Vec3 expected;
    };
    const Case cases[] = {
        // origin + 0.5 a + 0.25 b + 1 c
        {"scaled", "id type xs ys zs", "1 1 0.5 0.25 1\n", {1.5, 1.5, 3.5}},
        {"scaled unwrapped", "id type xsu ysu zsu", "1 1 1.5 0.25 1\n", {3.5, 3.5, 3.5}},
        {"unscaled", "id type x y z", "1 1 0.75 -0.5 2\n", {0.75, -0.5, 2}},
    };
    for (const Case& c : cases) {
        auto frames = parse_dump_file(write(c.name, dump(vectors, c.columns, c.atom, box)));
        ASSERT_TRUE(frames.has_value()) << c.name << ": " << frames.error().message();
        expect_vec((*frames)[0].positions[0], c.expected.x, c.expected.y, c.expected.z);
        auto arrays = traj_to_ndarray(*frames);
        ASSERT_TRUE(arrays.has_value());
        EXPECT_EQ(arrays->second.data, rows) << c.name;
    }
}

// A frame of atoms given as (id, type, element, x); y = 2x and z = 3x.
std::string id_frame(std::uint64_t step, const std::vector<std::tuple<int, int, const char*, double>>& atoms,
                     const char* columns = "id type element x y z") {
    std::string out = "ITEM: TIMESTEP\n" + std::to_string(step) + "\nITEM: NUMBER OF ATOMS\n" +
                      std::to_string(atoms.size()) + "\nITEM: BOX BOUNDS pp pp pp\n" + kBounds + "ITEM: ATOMS " +
                      columns + "\n";
    // When the columns do not start with id, each row leaves the id out so it matches its header.
    const bool with_id = std::string_view(columns).starts_with("id");
    for (const auto& [id, type, element, x] : atoms) {
        if (with_id) out += std::to_string(id) + " ";
        // std::to_string writes six decimals, enough for the quarter and half values used here to
        // come back exactly.
        out += std::to_string(type) + " " + element + " " + std::to_string(x) + " " + std::to_string(2 * x) + " " +
               std::to_string(3 * x) + "\n";
    }
    return out;
}

TEST_F(LammpsDump, RowsFollowTheIdColumn) {
    // Rows in processor order, a different one in every frame; the last
    // frame also holds an atom the first does not.
    const std::string text = id_frame(0, {{3, 2, "O", 3.0}, {1, 1, "C", 1.0}, {2, 1, "N", 2.0}}) +
                             id_frame(10, {{2, 1, "N", 2.5}, {3, 2, "O", 3.5}, {1, 1, "C", 1.5}}) +
                             id_frame(20, {{4, 3, "S", 9.0}, {1, 1, "C", 1.25}, {3, 2, "O", 3.25}, {2, 1, "N", 2.25}});
    auto frames = parse_dump_file(write("shuffled", text));
    ASSERT_TRUE(frames.has_value()) << frames.error().message();
    const LammpsFrame& first = (*frames)[0];
    // The reader sorts each frame's rows by id and carries types and elements along, so the order
    // of rows in the file does not reach the caller.
    EXPECT_EQ(*first.ids, std::vector<std::uint64_t>({1, 2, 3}));
    EXPECT_EQ(first.types, std::vector<std::uint32_t>({1, 1, 2}));
    EXPECT_EQ(*first.elements, std::vector<std::string>({"C", "N", "O"}));
    const auto atoms = frame_to_atom_info(first);
    EXPECT_EQ(atoms[2].element, "O");
    EXPECT_EQ(atoms[2].index, 2u);

    // Conversion follows the first frame's ids into later frames. Row i of every frame is the atom
    // with the first frame's i-th id, and atom 4 of the last frame gets no row.
    auto arrays = traj_to_ndarray(*frames);
    ASSERT_TRUE(arrays.has_value()) << arrays.error().message();
    const Array3& pos = arrays->first;
    ASSERT_EQ(pos.d1, 3u);
    const double x[3][3] = {{1, 2, 3}, {1.5, 2.5, 3.5}, {1.25, 2.25, 3.25}};
    for (std::size_t f = 0; f < 3; ++f)
        for (std::size_t i = 0; i < 3; ++i)
            expect_vec({pos(f, i, 0), pos(f, i, 1), pos(f, i, 2)}, x[f][i], 2 * x[f][i], 3 * x[f][i]);
}

TEST_F(LammpsDump, FramesThatDoNotHoldTheFirstFramesIdsAreRefused) {
    const std::string first = id_frame(0, {{1, 1, "C", 1.0}, {2, 1, "C", 2.0}, {3, 1, "C", 3.0}});
    // Each text parses, since every frame is fine by itself; only traj_to_ndarray, which matches
    // later frames against the first frame's ids, refuses them.
    const std::pair<std::string, std::string> cases[] = {
        {first + id_frame(10, {{1, 1, "C", 1.0}, {4, 1, "C", 2.0}, {2, 1, "C", 3.0}}),
         "Frame 1 (timestep 10) has no atom with id 3, which the first frame has"},
        {first + id_frame(10, {{1, 1, "C", 1.0}, {2, 1, "C", 2.0}, {3, 1, "C", 3.0}}, "type element x y z"),
         "Frame 1 (timestep 10) has no id column"},
        {first + id_frame(10, {{1, 1, "C", 1.0}, {2, 1, "C", 2.0}}),
         "Frame 1 has 2 atoms, fewer than the 3 of the first frame"},
    };
    int k = 0;
    for (const auto& [text, message] : cases) {
        auto frames = parse_dump_file(write("ids" + std::to_string(k++), text));
        ASSERT_TRUE(frames.has_value()) << frames.error().message();
        auto arrays = traj_to_ndarray(*frames);
        ASSERT_FALSE(arrays.has_value()) << message;
        EXPECT_EQ(arrays.error().message(), message);
    }
}

TEST_F(LammpsDump, ColumnStylesAndBoundTokens) {
    struct Case {
        const char* name;
        std::string text;
        Vec3 expected;
    };
    // Unwrapped values stay as written even outside 0..10, and scaled unwrapped 1.5 and -0.5
    // become 15 and -5. With both column sets present, x y z win over the 0.5s, and a plus sign on
    // the type is accepted. A bare header, flags other than pp, and tilt names over two-value
    // bound lines all leave the plain 0..10 box.
    const Case cases[] = {
        {"unwrapped", dump(kBounds, "id type xu yu zu", "1 1 12 -3 4\n"), {12, -3, 4}},
        {"scaled_unwrapped", dump(kBounds, "id type xsu ysu zsu", "1 1 1.5 -0.5 0.25\n"), {15, -5, 2.5}},
        {"both_sets", dump(kBounds, "id type x y z xs ys zs", "1 1 1 2 3 0.5 0.5 0.5\n"), {1, 2, 3}},
        {"plus_type", dump(kBounds, "id type x y z", "1 +3 1 2 3\n"), {1, 2, 3}},
        {"bare_box_header", dump(kBounds, "id type xs ys zs", "1 1 0.5 0.5 0.5\n", "ITEM: BOX BOUNDS"), {5, 5, 5}},
        {"other_boundaries",
         dump(kBounds, "id type xs ys zs", "1 1 0.5 0.5 0.5\n", "ITEM: BOX BOUNDS ff sm pp"),
         {5, 5, 5}},
        {"tilts_without_flags",
         dump(kBounds, "id type xs ys zs", "1 1 0.5 0.5 0.5\n", "ITEM: BOX BOUNDS xy xz yz"),
         {5, 5, 5}},
    };
    for (const Case& c : cases) {
        auto frames = parse_dump_file(write(c.name, c.text));
        ASSERT_TRUE(frames.has_value()) << c.name << ": " << frames.error().message();
        expect_vec((*frames)[0].positions[0], c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST_F(LammpsDump, DamagedDumpsFailWithTheirMessages) {
    // Types are read unsigned, so -1 fails as a digit error. An "abc origin" box needs four values
    // on every line, and "xy xz" without yz is an unknown form. A repeated id is caught while
    // parsing, unlike ids missing from a later frame, which only conversion catches.
    const std::pair<std::string, std::string> cases[] = {
        {dump(kBounds, "id x y z", "1 1 2 3\n"), "No type col"},
        {dump(kBounds, "id type x z", "1 1 1 3\n"), "No y col"},
        {dump(kBounds, "id type x y", "1 1 1 2\n"), "No z col"},
        {dump("0 10\n5\n0 10\n", "id type x y z", "1 1 1 2 3\n"), "Invalid box bounds"},
        {"ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n1\nITEM: BOX BOUNDS pp pp pp\n0 10\n", "Invalid box bounds"},
        {dump("abc 10\n0 10\n0 10\n", "id type x y z", "1 1 1 2 3\n"),
         "invalid float literal in box bounds line 'abc 10'"},
        {dump("0 10\n0 10 1e\n0 10\n", "id type x y z", "1 1 1 2 3\n", "ITEM: BOX BOUNDS xy xz yz pp pp pp"),
         "invalid float literal in box bounds line '0 10 1e'"},
        {dump("2 0 0 0\n0 2 0 0\n0 0 2\n", "id type x y z", "1 1 1 2 3\n", "ITEM: BOX BOUNDS abc origin pp pp pp"),
         "Invalid box bounds"},
        {dump("2 0 0 0\n0 2 0 zero\n0 0 2 0\n", "id type x y z", "1 1 1 2 3\n", "ITEM: BOX BOUNDS abc origin pp pp pp"),
         "invalid float literal in box bounds line '0 2 0 zero'"},
        {dump(kBounds, "id type x y z", "1 1 1 2 3\n", "ITEM: BOX BOUNDS abc pp pp pp"),
         "Unknown box form \"abc pp pp pp\" in 'ITEM: BOX BOUNDS abc pp pp pp': the reader knows bounds, "
         "\"xy xz yz\" tilted bounds and \"abc origin\" cell vectors, each with up to three boundary flags"},
        {dump(kBounds, "id type x y z", "1 1 1 2 3\n", "ITEM: BOX BOUNDS xy xz pp pp pp"),
         "Unknown box form \"xy xz pp pp pp\" in 'ITEM: BOX BOUNDS xy xz pp pp pp': the reader knows bounds, "
         "\"xy xz yz\" tilted bounds and \"abc origin\" cell vectors, each with up to three boundary flags"},
        {dump(kBounds, "id type x y z", "1 1 abc 2 3\n"), "error while parsing a float"},
        {dump(kBounds, "id type x y z", "1 -1 1 2 3\n"), "invalid digit found in string"},
        {dump(kBounds, "id type x y z", "a1 1 1 2 3\n"), "invalid digit found in string"},
        {id_frame(7, {{2, 1, "C", 1.0}, {1, 1, "C", 2.0}, {2, 1, "C", 3.0}}),
         "Frame 0 (timestep 7) lists atom id 2 twice"},
        {dump(kBounds, "id type x ys z", "1 1 1 0.5 3\n"), "Mixed scaled and unscaled coordinate columns"},
        {dump(kBounds, "id type x y z", ""), "Incomplete atom line"},
        {"ITEM: TIMESTEP\nabc\n", "invalid digit found in string"},
        {"ITEM: TIMESTEP\n", "cannot parse integer from empty string"},
        {"ITEM: TIMESTEP\n1\nITEM: NUMBER OF ATOMS\n99999999999999999999999\n",
         "number too large to fit in target type"},
        {"ITEM: TIMESTEP\n1\n\xff\xfe\n", "stream did not contain valid UTF-8"},
    };
    int k = 0;
    for (const auto& [text, message] : cases) {
        // A new name for each case gives each text its own file.
        auto frames = parse_dump_file(write("bad" + std::to_string(k++), text));
        ASSERT_FALSE(frames.has_value()) << message;
        EXPECT_EQ(frames.error().message(), message);
    }
}

TEST_F(LammpsDump, TruncatedFrameFailsTheRead) {
    auto frames = parse_dump_file(data("lammps_truncated.dump"));
    // A frame cut short fails the whole read rather than being dropped, so no frames are returned
    // at all.
    ASSERT_FALSE(frames.has_value());
    EXPECT_EQ(frames.error().message(), "Incomplete atom line");
}

TEST_F(LammpsDump, MissingAndEmptyFiles) {
    auto missing = parse_dump_file(data("no_such_file.dump"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");

    // Text with no ITEM header is no error and gives zero frames; it is converting that empty list
    // that fails.
    auto empty = parse_dump_file(write("empty", "no frame here\n"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(traj_to_ndarray(*empty).has_value());
}

TEST_F(LammpsDump, ConversionRefusesAFrameShorterThanTheFirst) {
    // Hand-built frames have no ids, so conversion can only compare counts, and 1 atom against the
    // first frame's 2 is refused.
    LammpsFrame big, small;
    big.n_atoms = 2;
    big.positions = {{0, 0, 0}, {1, 1, 1}};
    small.n_atoms = 1;
    small.positions = {{0, 0, 0}};
    const std::vector<LammpsFrame> frames = {big, small};
    auto arrays = traj_to_ndarray(frames);
    ASSERT_FALSE(arrays.has_value());
    EXPECT_EQ(arrays.error().message(), "Frame 1 has 1 atoms, fewer than the 2 of the first frame");
}

}  // namespace
}  // namespace zorq::parsers
