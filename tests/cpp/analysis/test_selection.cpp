#include <gtest/gtest.h>

#include "core/selection.hpp"

namespace zorq {
namespace {

using Rows = std::vector<std::size_t>;

// element, residue, index, type
std::vector<AtomInfo> sample_atoms() {
    return {
        {"C", "MOL", 0, 1},  {"O", "WAT", 1, 2}, {"H", "WAT", 2, 3}, {"H", "WAT", 3, 3},
        {"Cl", "ION", 4, 4}, {"O", "wat", 5, 2}, {"", "UNK", 6, 0}, {"É", "UNK", 7, 0},
    };
}

struct SelectCase {
    const char* query;
    Rows expected;
};

TEST(Selection, QueriesSelectTheExpectedRows) {
    const SelectionEngine engine(sample_atoms());
    const SelectCase cases[] = {
        {"", {6}},
        {"   ", {6}},
        {"O", {1, 5}},
        {"cl", {4}},
        {"  CL ", {4}},
        {"element CL", {4}},
        {"element cl ignored words", {4}},
        {"O1", {}},
        {"nota", {}},
        {"types 1", {}},
        {"é", {}},  // only ASCII letters fold, and the query is lower-cased
        {"type 1", {0}},
        {"TYPE 3", {2, 3}},
        {"type +3", {2, 3}},
        {"resname wat", {1, 2, 3, 5}},
        {"Residue WAT", {1, 2, 3, 5}},
        {"type 2 and element O", {1, 5}},
        {"element O and not index 0:3", {5}},
        {"not type 2 and element O", {}},
        {"H AND type 3", {2, 3}},
        {"index 3 1 3", {3, 1, 3}},
        {"index 1 x 2", {1, 2}},
        {"index 1:2:3", {}},
        {"index 5:2", {}},
        {"index 2:5", {2, 3, 4}},
        {"index 2 to 5", {2, 3, 4, 5}},
        {"index 1 x 4 to 6", {1, 2, 3, 4}},
        {"index 5 TO 2", {}},
        {"index 100", {100}},
        {"index 1 1 2 and index 1", {1, 1}},
        {"index 3 1 2 and index 1 2 3 and not index 2", {3, 1}},
        {"not not type 1", {0}},
        {"not index 0:0", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"Not Type 3", {0, 1, 4, 5, 6, 7}},
    };
    for (const auto& c : cases) {
        auto got = engine.select(c.query);
        ASSERT_TRUE(got.has_value()) << c.query << ": " << got.error().message();
        EXPECT_EQ(*got, c.expected) << c.query;
    }
}

TEST(Selection, FiltersReturnRecordIdsWhileIndexFormsReturnNumbers) {
    const SelectionEngine engine({{"O", "WAT", 10, 1}, {"H", "WAT", 11, 2}});
    EXPECT_EQ(*engine.select("element O"), Rows({10}));
    EXPECT_EQ(*engine.select("not type 1"), Rows({11}));
    EXPECT_EQ(*engine.select("index 0 1"), Rows({0, 1}));
}

TEST(Selection, FailuresCarryTheirMessages) {
    const SelectionEngine engine(sample_atoms());
    const std::pair<const char*, const char*> cases[] = {
        {"type", "Missing type ID"},
        {"index", "Missing index range"},
        {"element", "Missing element name"},
        {"resname", "Missing residue name"},
        {"RESIDUE", "Missing residue name"},
        {"not", "Missing selection after not"},
        {"index to 5", "invalid digit found in string"},
        {"index 1 to x", "invalid digit found in string"},
        {"index :5", "cannot parse integer from empty string"},
        {"index 5:", "cannot parse integer from empty string"},
        {"type -1", "invalid digit found in string"},
        {"type +", "invalid digit found in string"},
        {"type 4294967296", "number too large to fit in target type"},
        {"index 1 to 99999999999999999999999", "number too large to fit in target type"},
        {"type 1 and type x and index", "invalid digit found in string"},
        {"not element", "Missing element name"},
    };
    for (const auto& [query, message] : cases) {
        auto got = engine.select(query);
        ASSERT_FALSE(got.has_value()) << query;
        EXPECT_EQ(got.error().message(), message) << query;
    }
}

TEST(Selection, RangeTooWideToHoldIsRefused) {
    const SelectionEngine engine(sample_atoms());
    const std::string query = "index 0 to " + std::to_string(std::numeric_limits<std::size_t>::max());
    auto got = engine.select(query);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message(), "Index range too large");
}

TEST(Selection, PairsSplitAtTheFirstSeparatorKind) {
    const SelectionEngine engine(sample_atoms());
    struct PairCase {
        const char* query;
        Rows a, b;
    };
    const PairCase cases[] = {
        {"O-H", {1, 5}, {2, 3}},
        {"type 1 - type 3", {0}, {2, 3}},
        {"element O WITH element H", {1, 5}, {2, 3}},
        {"type 3 with index 0-1", {2, 3}, {}},  // " with " wins over the hyphen: "index 0-1" reads no number
        {"type 2", {1, 5}, {1, 5}},
        {"resname wat-x", {1, 2, 3, 5}, {}},  // a hyphen inside a name splits too
    };
    for (const auto& c : cases) {
        auto got = engine.select_pair(c.query);
        ASSERT_TRUE(got.has_value()) << c.query << ": " << got.error().message();
        EXPECT_EQ(got->first, c.a) << c.query;
        EXPECT_EQ(got->second, c.b) << c.query;
    }
}

TEST(Selection, PairReportsGroupAErrorFirst) {
    const SelectionEngine engine(sample_atoms());
    EXPECT_EQ(engine.select_pair("type with index").error().message(), "Missing type ID");
    EXPECT_EQ(engine.select_pair("type 1 with index").error().message(), "Missing index range");
}

}  // namespace
}  // namespace zorq
