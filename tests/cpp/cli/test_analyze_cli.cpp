/*
 * Tests cli::load_trajectory on files written into a temporary directory by the TempDirTest
 * fixture. gro_frame and lammps_frame build text frames. The tests check that GRO coordinates and
 * boxes are scaled from nm to Å, that LAMMPS triclinic bounds become lower-triangular cell rows,
 * and that atom data comes from the first frame. They also cover files with no usable frame,
 * compressed files, and missing files, each of which must be refused with a specific message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/cli/analyze.hpp"
#include "tests/cpp/common/temp_dir.hpp"

using namespace zorq;

namespace {

// One atom line of a GRO frame, with coordinates in nanometres.
struct GroAtom {
    const char* res;
    const char* name;
    double x, y, z;  // nm
};

// Writes a title line, the atom count and one fixed-width line per atom, then the box line as
// given. Every atom is in residue 1, and serial numbers count from 1.
std::string gro_frame(const std::vector<GroAtom>& atoms, const char* box) {
    std::string out = "test frame\n" + std::to_string(atoms.size()) + "\n";
    int serial = 1;
    for (const auto& a : atoms) {
        char line[64];
        // Each field is 5 wide and each coordinate 8 wide with 3 decimals, which is the column
        // layout the short_line case later cuts into; at most 45 characters fill the 64-byte
        // buffer.
        std::snprintf(line, sizeof line, "%5d%-5s%5s%5d%8.3f%8.3f%8.3f\n", 1, a.res, a.name, serial++, a.x, a.y, a.z);
        out += line;
    }
    return out + box + "\n";
}

// The box 10 x 20 x 30 with tilts 1, 2, 3, its bounds widened by the tilts as
// LAMMPS writes them.
std::string lammps_frame(const std::vector<std::string>& atom_lines) {
    // The x upper bound 13 is 10 plus the largest of 0, xy, xz and xy+xz (1, 2, 3), and the y
    // upper bound 23 is 20 plus yz; the reader must subtract these to recover the 10 x 20 x 30
    // box.
    std::string out = "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n" + std::to_string(atom_lines.size()) +
                      "\nITEM: BOX BOUNDS xy xz yz pp pp pp\n0 13 1\n0 23 2\n0 30 3\nITEM: ATOMS id type x y z\n";
    for (const auto& line : atom_lines) out += line + "\n";
    return out;
}

// Gives each test a fresh directory, with write() to create a file and path() to name one.
class LoadTrajectory : public TempDirTest {};

// Coordinates are scaled by 10 (1.0 nm gives 10 Å). The atom count comes from the first frame, so
// the NA in the second frame is dropped. A three-value box and a nine-value box with zero tilts
// both become diagonal cells.
TEST_F(LoadTrajectory, GroFramesBecomeAngstromArraysOfTheFirstFramesAtoms) {
    // Upper-case extension; the second frame has one atom more than the first.
    const std::string path =
        write("TRAJ.GRO",
              gro_frame({{"SOL", "OW", 1.0, 2.0, 3.0}, {"SOL", "HW1", 0.1, 0.2, 0.3}}, "3.0 3.0 3.0") +
                  gro_frame({{"SOL", "OW", 1.5, 2.5, 3.5}, {"SOL", "HW1", 0.4, 0.5, 0.6}, {"NA", "NA", 0.7, 0.8, 0.9}},
                            "2.0 2.5 4.0 0 0 0 0 0 0"));
    auto traj = cli::load_trajectory(path);
    ASSERT_TRUE(traj) << traj.error().message();

    ASSERT_EQ(traj->positions.d0, 2u);
    ASSERT_EQ(traj->positions.d1, 2u);
    const double expected[2][2][3] = {{{10, 20, 30}, {1, 2, 3}}, {{15, 25, 35}, {4, 5, 6}}};
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t i = 0; i < 2; ++i)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(traj->positions(f, i, c), expected[f][i][c], 1e-12);

    const double boxes[2][3] = {{30, 30, 30}, {20, 25, 40}};
    for (std::size_t f = 0; f < 2; ++f)
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_NEAR(traj->cells(f, r, c), r == c ? boxes[f][r] : 0.0, 1e-12) << f << r << c;

    ASSERT_EQ(traj->atoms.size(), 2u);
    // Elements come from the atom names here: OW gives O and HW1 gives H.
    EXPECT_EQ(traj->atoms[0].element, "O");
    EXPECT_EQ(traj->atoms[1].element, "H");
    EXPECT_EQ(traj->atoms[1].res_name, "SOL");
    EXPECT_EQ(traj->atoms[1].index, 1u);
}

TEST_F(LoadTrajectory, GroFilesWithoutAUsableFrameAreRefused) {
    const std::string two_atoms = gro_frame({{"SOL", "OW", 1, 1, 1}, {"SOL", "HW1", 1, 1, 1}}, "3 3 3");
    const std::string one_atom = gro_frame({{"SOL", "OW", 1, 1, 1}}, "3 3 3");
    // A frame without its box line is not handed out.
    std::string no_box = two_atoms.substr(0, two_atoms.rfind("3 3 3"));
    // HW1's line stops before its z column, so the frame has a position
    // fewer than atom lines; read as it stands, HW2 and NA would take the
    // positions of the atoms after them.
    std::string short_line = gro_frame(
        {{"SOL", "OW", 1, 1, 1}, {"SOL", "HW1", 1, 1, 1}, {"SOL", "HW2", 1, 1, 1}, {"NA", "NA", 2, 2, 2}}, "3 3 3");
    // Cuts the last 8 characters before the newline that ends HW1's line, which is exactly its z
    // field.
    const std::size_t hw1 = short_line.find("HW1");
    short_line.erase(short_line.find('\n', hw1) - 8, 8);
    struct Case {
        const char* name;
        std::string content;
        std::string message;
    } cases[] = {
        {"no_box.gro", no_box, "No frames found in GRO file"},
        {"shrinking.gro", two_atoms + one_atom, "Frame 1 has 1 atoms, fewer than the 2 of the first frame"},
        {"empty.gro", "", "Empty GRO file"},
        {"short_line.gro", short_line, "Frame 0 has 3 atoms with coordinates, fewer than the 4 of its atom lines"},
    };
    for (const auto& c : cases) {
        auto traj = cli::load_trajectory(write(c.name, c.content));
        ASSERT_FALSE(traj) << c.name;
        EXPECT_EQ(traj.error().message(), c.message) << c.name;
    }
}

// Any name not ending in .gro is read as a LAMMPS dump, even "traj.gro.gz". The cell rows are a =
// (10,0,0), b = (xy,20,0) and c = (xz,yz,30).
TEST_F(LoadTrajectory, OtherNamesAreReadAsLammpsDumps) {
    const std::string dump =
        lammps_frame({"1 2 1.0 2.0 3.0", "2 1 4.0 5.0 6.0"}) + lammps_frame({"1 2 1.5 2.5 3.5", "2 1 4.5 5.5 6.5"});
    for (const char* name : {"traj.gro.gz", "traj.lammpstrj"}) {
        auto traj = cli::load_trajectory(write(name, dump));
        ASSERT_TRUE(traj) << name << ": " << traj.error().message();
        ASSERT_EQ(traj->positions.d0, 2u);
        ASSERT_EQ(traj->positions.d1, 2u);
        EXPECT_DOUBLE_EQ(traj->positions(1, 1, 2), 6.5);
        const double rows[3][3] = {{10, 0, 0}, {1, 20, 0}, {2, 3, 30}};
        for (std::size_t r = 0; r < 3; ++r)
            for (std::size_t c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(traj->cells(0, r, c), rows[r][c]);
        ASSERT_EQ(traj->atoms.size(), 2u);
        // Dump atoms have no element, so the type number is used as its text; the residue name
        // falls back to UNK.
        EXPECT_EQ(traj->atoms[0].element, "2");
        EXPECT_EQ(traj->atoms[0].type_id, 2u);
        EXPECT_EQ(traj->atoms[1].res_name, "UNK");
    }
}

// Files of other formats fall through to the dump reader, so each gets the same message, and that
// message names the formats it can read.
TEST_F(LoadTrajectory, AFileWithoutFramesIsRefusedNamingTheFormatsRead) {
    // A dump without frames, and files of the formats the builder reads.
    const std::pair<const char*, const char*> files[] = {
        {"empty.lammpstrj", "no frames here\n"},
        {"water.mol2",
         "@<TRIPOS>MOLECULE\nWAT\n1 0 0 0 0\nSMALL\nNO_CHARGES\n\n@<TRIPOS>ATOM\n"
         "1 O 0.0 0.0 0.0 O 1 WAT 0.0\n"},
        {"water.mol",
         "WAT\n  ZORQ\n\n  1  0  0  0  0  0  0  0  0  0999 V2000\n"
         "    0.0000    0.0000    0.0000 O   0  0  0  0  0  0  0  0  0  0  0  0\nM  END\n"},
    };
    for (const auto& [name, content] : files) {
        auto traj = cli::load_trajectory(write(name, content));
        ASSERT_FALSE(traj) << name;
        EXPECT_EQ(traj.error().message(),
                  "No frames found in LAMMPS dump (no \"ITEM: TIMESTEP\" line): zorq-analyze reads LAMMPS text dumps "
                  "and GROMACS .gro files")
            << name;
    }
}

// Detection goes by the file's first bytes, so gzip data is refused under both a .lammpstrj and a
// .gro name. The message names the compressor and the tool that undoes it.
TEST_F(LoadTrajectory, ACompressedFileIsNamedAsSuch) {
    // The first bytes of what gzip and bzip2 write, whatever the file is
    // called; a text that starts like bzip2's signature still reads.
    const std::string gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xed\xc1\x01\x0d\x00\x00", 16);
    const std::string bzip2("BZh91AY&SY\xa3\x8b\x07\x0e\x00\x00", 16);
    const std::pair<std::string, std::string> cases[] = {
        {"t.lammpstrj", gzip}, {"t.gro", gzip}, {"t.lammpstrj.gz", gzip}, {"t.bz2", bzip2}, {"t.gro", bzip2}};
    for (const auto& [name, bytes] : cases) {
        auto traj = cli::load_trajectory(write(name, bytes));
        ASSERT_FALSE(traj) << name;
        const std::string tool = bytes == gzip ? "gzip" : "bzip2";
        EXPECT_EQ(traj.error().message(), "The file is " + tool + "-compressed, not text: decompress it first (" +
                                              (tool == "gzip" ? "gunzip" : "bunzip2") +
                                              ") and give the decompressed file")
            << name << " " << tool;
    }
    // Text that only begins with the same letters must still load as a dump.
    auto text =
        cli::load_trajectory(write("bz.lammpstrj", "BZh1 is how this text starts\n" + lammps_frame({"1 1 1 2 3"})));
    ASSERT_TRUE(text) << text.error().message();
}

// path() names a file that was never written; both names give the same operating-system message.
TEST_F(LoadTrajectory, AMissingFileGivesTheSystemsDescription) {
    for (const char* name : {"missing.gro", "missing.lammpstrj"}) {
        auto traj = cli::load_trajectory(path(name));
        ASSERT_FALSE(traj);
        EXPECT_EQ(traj.error().message(), "No such file or directory (os error 2)");
    }
}

}  // namespace
