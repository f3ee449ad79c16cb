/*
 * Tests GromacsTrajectory. open parses the first frame's atom list, or returns an error message
 * for an empty, malformed or unreadable file. next then yields one frame at a time with positions
 * and cell in Å, and returns empty at the end or at the first damaged frame. Fixed files come from
 * ZORQ_TEST_DATA. Others are written on the spot with the fixture's write helper, whose returned
 * path goes straight to open. guess_element, which maps atom names to element symbols, is checked
 * on its own.
 */
#include <gtest/gtest.h>

#include "parsers/gromacs.hpp"
#include "tests/cpp/common/temp_dir.hpp"

namespace zorq::parsers {
namespace {

// ZORQ_TEST_DATA is a directory prefix supplied at build time.
std::string data(const char* name) { return std::string(ZORQ_TEST_DATA) + "/" + name; }

// Files written on the spot go to a directory of their own.
class Gromacs : public TempDirTest {};

// Fixed-column atom line with coordinates in nm. Its first 19 bytes hold the residue number,
// residue name and atom name, and stop one byte short of the atom-number field's end.
const std::string kAtomLine = "    1SOL     OW    1   0.100   0.200   0.300\n";

TEST_F(Gromacs, TwoFramesInAngstrom) {
    auto traj = GromacsTrajectory::open(data("gromacs_two_frames.gro"));
    ASSERT_TRUE(traj.has_value()) << traj.error().message();
    ASSERT_EQ(traj->atoms.size(), 8u);
    const char* elements[] = {"O", "H", "H", "Na", "Cl", "Ca", "C", "X"};
    const char* residues[] = {"SOL", "SOL", "SOL", "NA", "CL", "PRO", "PRO", "UNK"};
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(traj->atoms[i].element, elements[i]) << i;
        EXPECT_EQ(traj->atoms[i].res_name, residues[i]) << i;
        // index is the atom's position in the list, and type_id is 0 for every atom.
        EXPECT_EQ(traj->atoms[i].index, i);
        EXPECT_EQ(traj->atoms[i].type_id, 0u);
    }

    auto first = traj->next();
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->positions.size(), 8u);
    EXPECT_DOUBLE_EQ(first->positions[0].x, 10.0);
    EXPECT_DOUBLE_EQ(first->positions[0].y, 20.0);
    EXPECT_DOUBLE_EQ(first->positions[0].z, 30.0);
    EXPECT_DOUBLE_EQ(first->positions[7].x, 17.0);
    // Coordinates come out ten times their file value, in Å.
    EXPECT_EQ(first->cell, Mat3::diagonal(30.0, 30.0, 30.0));

    // A nine-value box line: v1(x) v2(y) v3(z) v1(y) v1(z) v2(x) v2(z) v3(x) v3(y).
    auto second = traj->next();
    ASSERT_TRUE(second.has_value());
    EXPECT_DOUBLE_EQ(second->positions[0].x, 15.0);
    // The box vectors are the matrix columns: v1 = (35, 0, 0), v2 = (1, 36, 0) and v3 = (2, 0,
    // 37).
    EXPECT_EQ(second->cell, Mat3::from_columns({35.0, 0.0, 0.0}, {1.0, 36.0, 0.0}, {2.0, 0.0, 37.0}));
    EXPECT_FALSE(traj->next().has_value());
}

// Only the first frame is returned; the one without a box line ends the iteration.
TEST_F(Gromacs, FrameWithoutBoxLineIsNotReturned) {
    auto traj = GromacsTrajectory::open(data("gromacs_truncated.gro"));
    ASSERT_TRUE(traj.has_value()) << traj.error().message();
    EXPECT_TRUE(traj->next().has_value());
    EXPECT_FALSE(traj->next().has_value());
}

TEST_F(Gromacs, ElementGuess) {
    const std::pair<const char*, const char*> cases[] = {
        {"CA", "Ca"},  {"OW", "O"},  {"HW1", "H"}, {"C1", "C"},    {"NA", "Na"}, {"CL", "Cl"}, {"", "X"},
        {"HG1", "Hg"}, {"C12", "C"}, {"1HB", "X"}, {" cl ", "Cl"}, {"ZZ", "X"},  {"Q", "X"},   {"é", "X"},
    };
    // Two-letter names that spell an element, such as CA, NA and HG1, give that element; others
    // fall back to their first letter. Surrounding spaces and case are ignored. A leading digit,
    // an unknown or empty name, or non-ASCII text gives "X".
    for (const auto& [name, element] : cases) EXPECT_EQ(guess_element(name), element) << name;
}

TEST_F(Gromacs, OpenFailures) {
    const std::string nineteen = kAtomLine.substr(0, 19);
    // The atom in the message counts from 0: with a count of 2 but only one atom line, atom 1 is
    // the one that fails.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Empty GRO file"},
        {"title\nabc\n", "invalid digit found in string"},
        {"title\n", "cannot parse integer from empty string"},
        {"title\n2\n" + kAtomLine, "Malformed GRO line at atom 1"},
        {"title\n2\n" + kAtomLine + "    2SOL    HW\n", "Malformed GRO line at atom 1"},
        {"title\n1\n" + nineteen, "Malformed GRO line at atom 0"},  // 19 bytes, no line feed
        {"title\n1\n    1SOL \xc3\xa9 OW    1\n", "Malformed GRO line at atom 0"},  // column cut inside "é"
        {"title\n1\n\xff" + kAtomLine, "stream did not contain valid UTF-8"},
    };
    // A counter gives each written file its own name.
    int k = 0;
    for (const auto& [text, message] : cases) {
        auto traj = GromacsTrajectory::open(write("bad" + std::to_string(k++), text));
        ASSERT_FALSE(traj.has_value()) << message;
        EXPECT_EQ(traj.error().message(), message);
    }
    auto missing = GromacsTrajectory::open(data("no_such_file.gro"));
    ASSERT_FALSE(missing.has_value());
    // A missing file reports the operating system's error text.
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST_F(Gromacs, NineteenCharactersAndALineFeedPassOpen) {
    // The same 19 bytes pass once a line feed follows, and the name fields still give element O
    // and residue SOL.
    auto traj = GromacsTrajectory::open(write("nineteen", "title\n1\n" + kAtomLine.substr(0, 19) + "\n"));
    ASSERT_TRUE(traj.has_value()) << traj.error().message();
    EXPECT_EQ(traj->atoms[0].element, "O");
    EXPECT_EQ(traj->atoms[0].res_name, "SOL");
}

TEST_F(Gromacs, DamagedFramesEndTheIteration) {
    const std::string box = "   1.0 1.0 1.0\n";
    const std::string good = "t\n1\n" + kAtomLine + box;
    struct Case {
        const char* what;
        std::string text;
        std::size_t frames;
        std::size_t positions_of_last;
    };
    // open succeeds on each case because the first frame is intact. frames is how many frames next
    // returns before it gives empty; in the last case a second frame with a single position is
    // still returned.
    const Case cases[] = {
        {"count abc", good + "t\nabc\n" + kAtomLine + box, 1, 1},
        {"coordinate abc", good + "t\n1\n    1SOL     OW    1     abc   0.200   0.300\n" + box, 1, 1},
        {"short box line", good + "t\n1\n" + kAtomLine + "1.0 1.0\n", 1, 1},
        {"short coordinate line", good + "t\n2\n" + kAtomLine + "    2SOL    HW1    2\n" + box, 2, 1},
    };
    for (const Case& c : cases) {
        auto traj = GromacsTrajectory::open(write(c.what, c.text));
        ASSERT_TRUE(traj.has_value()) << c.what << ": " << traj.error().message();
        std::vector<GromacsFrame> frames;
        while (auto f = traj->next()) frames.push_back(std::move(*f));
        ASSERT_EQ(frames.size(), c.frames) << c.what;
        EXPECT_EQ(frames.back().positions.size(), c.positions_of_last) << c.what;
    }
}

}  // namespace
}  // namespace zorq::parsers
