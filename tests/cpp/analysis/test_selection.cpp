/*
 * Checks a SelectionEngine built from AtomInfo records against query strings, comparing select
 * results row for row, order and repeats included, and comparing the messages of failed queries.
 * Queries combine element, type, residue and index filters with "and" and "not". Index forms hand
 * back the numbers they name, while filters hand back the matching records' index field. Further
 * cases cover ranges too wide to write out, queries deep enough to need no recursion, and
 * select_pair, which splits one query into two groups.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/selection.hpp"

namespace zorq {
namespace {

using Rows = std::vector<std::size_t>;

// element, residue, index, type
std::vector<AtomInfo> sample_atoms() {
    // There are eight records whose index field equals their position, so filter results read as
    // positions here. Record 5 has a lower-case residue, record 6 an empty element and record 7 a
    // non-ASCII one; the empty and blank queries pick record 6.
    return {
        {"C", "MOL", 0, 1},  {"O", "WAT", 1, 2}, {"H", "WAT", 2, 3}, {"H", "WAT", 3, 3},
        {"Cl", "ION", 4, 4}, {"O", "wat", 5, 2}, {"", "UNK", 6, 0},  {"É", "UNK", 7, 0},
    };
}

// expected is compared with EXPECT_EQ, so order and repeated rows must match exactly.
struct SelectCase {
    const char* query;
    Rows expected;
};

// Traced from the cases: a bare word is an element name compared after ASCII lower-casing, and
// words after the first name are ignored. "a:b" is half-open (2:5 gives 2, 3, 4), "a to b" is
// inclusive, and reversed bounds give nothing. Listed numbers keep their order and repeats, skip
// words that are not numbers, and are not checked against the eight records. "and" keeps the left
// side's order and repeats.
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
        {"not not index 3 1 3", {1, 3}},  // a complement lists records, in record order
        {"not not not type 3", {0, 1, 4, 5, 6, 7}},
        {"not index 0:0", {0, 1, 2, 3, 4, 5, 6, 7}},
        {"Not Type 3", {0, 1, 4, 5, 6, 7}},
    };
    // ASSERT_TRUE ends the whole test at the first query that fails, printing its message, so
    // later cases then go unchecked.
    for (const auto& c : cases) {
        auto got = engine.select(c.query);
        ASSERT_TRUE(got.has_value()) << c.query << ": " << got.error().message();
        EXPECT_EQ(*got, c.expected) << c.query;
    }
}

// The index fields 10 and 11 differ from positions 0 and 1. Filters and complements return the
// index field, whereas "index 0 1" returns 0 and 1 although no record carries them.
TEST(Selection, FiltersReturnRecordIdsWhileIndexFormsReturnNumbers) {
    const SelectionEngine engine({{"O", "WAT", 10, 1}, {"H", "WAT", 11, 2}});
    EXPECT_EQ(*engine.select("element O"), Rows({10}));
    EXPECT_EQ(*engine.select("not type 1"), Rows({11}));
    EXPECT_EQ(*engine.select("index 0 1"), Rows({0, 1}));
}

// "type 4294967296" is 2^32 and overflows the type ID, while an index needs a far longer number to
// overflow. In "type 1 and type x and index" the bad number is reported, not the missing range at
// the end, so the first error from the left wins. "index to 5" fails while "index 1 x 2" skips its
// x, so the word before "to" must parse as a number.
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

// Ranges are intersected and complemented without being written out; one
// that would be handed out reaching past the 8 records is refused with the
// bounds message naming its first such index.
TEST(Selection, WideRanges) {
    // 18446744073709551615 is 2^64 - 1 and is accepted, while 2^64 in the refused list overflows.
    // "index 0 to 99999999999 and index 3 1 3 9" keeps 9, past the eight records, because a listed
    // number passes unchecked, and drops the repeated 3.
    const SelectionEngine engine(sample_atoms());
    const SelectCase kept[] = {
        {"element O and index 0 to 18446744073709551615", {1, 5}},
        {"index 0 to 99999999999 and index 3 1 3 9", {1, 3, 9}},
        {"index 2 to 99999999999 and index 0:6", {2, 3, 4, 5}},
        {"index 6 to 99999999999 and index 0 to 3", {}},
        {"index 0:99999999999 and not type 3", {0, 1, 4, 5, 6, 7}},
        {"not index 3 to 99999999999", {0, 1, 2}},
        {"index 99999999999 to 5", {}},
    };
    for (const auto& c : kept) {
        auto got = engine.select(c.query);
        ASSERT_TRUE(got.has_value()) << c.query << ": " << got.error().message();
        EXPECT_EQ(*got, c.expected) << c.query;
    }

    // Each refusal names the first index at or past 8 that the range would hand out: 5:9 names 8,
    // and 20 to 30 names 20.
    const std::pair<const char*, const char*> refused[] = {
        {"index 0 to 18446744073709551615", "Index 8 is out of bounds for system with 8 atoms"},
        {"index 0 to 200000000", "Index 8 is out of bounds for system with 8 atoms"},
        {"index 20 to 30", "Index 20 is out of bounds for system with 8 atoms"},
        {"index 5:9", "Index 8 is out of bounds for system with 8 atoms"},
        // Wider than a 32-bit index: the same on every host.
        {"index 4294967296:4294967298", "Index 4294967296 is out of bounds for system with 8 atoms"},
        {"index 0 to 18446744073709551616", "number too large to fit in target type"},
    };
    for (const auto& [query, message] : refused) {
        auto got = engine.select(query);
        ASSERT_FALSE(got.has_value()) << query;
        EXPECT_EQ(got.error().message(), message) << query;
    }

    // A listed number is handed out as it is, for the callers to refuse; one
    // that no row index of this host can hold is refused here instead.
    auto listed = engine.select("index 2 4294967296");
    // if constexpr picks the branch at compile time. With a 64-bit size_t, 4294967296 fits a row
    // and comes back unchanged; a narrower size_t cannot hold it, so the bounds message is
    // returned.
    if constexpr (sizeof(std::size_t) >= sizeof(std::uint64_t)) {
        ASSERT_TRUE(listed.has_value());
        ASSERT_EQ(listed->size(), 2u);
        EXPECT_EQ(std::uint64_t{listed->back()}, 4294967296u);
    } else {
        EXPECT_EQ(listed.error().message(), "Index 4294967296 is out of bounds for system with 8 atoms");
    }
}

// 20001 "not"s is odd and acts as one complement; 20000 is even and acts as a double complement,
// which lists records in record order, so "index 3 1 3" returns 1, 3. In the mixed query the even
// run leaves 0, and the odd run turns H into 0, 1, 4, 5, 6, 7, so the intersection is 0.
TEST(Selection, LongQueriesNeedNoRecursion) {
    const SelectionEngine engine(sample_atoms());
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int k = 0; k < times; ++k) out += piece;
        return out;
    };
    EXPECT_EQ(*engine.select(repeat("not ", 20001) + "type 3"), Rows({0, 1, 4, 5, 6, 7}));
    EXPECT_EQ(*engine.select(repeat("NOT  ", 20000) + "index 3 1 3"), Rows({1, 3}));
    EXPECT_EQ(*engine.select(repeat("element O and ", 20000) + "type 2"), Rows({1, 5}));
    EXPECT_EQ(*engine.select(repeat("not ", 20000) + "index 0 and " + repeat("not ", 20001) + "H"), Rows({0}));
    EXPECT_EQ(engine.select(repeat("not ", 20000)).error().message(), "Missing selection after not");
    EXPECT_EQ(engine.select(repeat("not ", 20000) + "type x").error().message(), "invalid digit found in string");
}

// " with " matches in any case. A query with no separator selects the same rows for both groups.
// "resname wat-x" leaves group B the bare element x, which matches nothing.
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

// A query error in either group is reported before any bounds message, and group A's bounds come
// before group B's. The last query shows a listed out-of-range number alone in group A still
// passing through unchecked, as with select.
TEST(Selection, PairReportsGroupAErrorFirst) {
    const SelectionEngine engine(sample_atoms());
    const std::pair<const char*, const char*> cases[] = {
        {"type with index", "Missing type ID"},
        {"type 1 with index", "Missing index range"},
        // Query errors come before bounds, and group A's bounds before B's.
        {"index 0 to 99999999999 with type x", "invalid digit found in string"},
        {"index 9 with index 0 to 99999999999", "Index 9 is out of bounds for system with 8 atoms"},
        {"O with index 3 to 99999999999", "Index 8 is out of bounds for system with 8 atoms"},
        {"index 12 to 20 - index 9", "Index 12 is out of bounds for system with 8 atoms"},
    };
    for (const auto& [query, message] : cases) {
        auto got = engine.select_pair(query);
        ASSERT_FALSE(got.has_value()) << query;
        EXPECT_EQ(got.error().message(), message) << query;
    }
    auto listed = engine.select_pair("index 9 with O");
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->first, Rows({9}));
}

}  // namespace
}  // namespace zorq
