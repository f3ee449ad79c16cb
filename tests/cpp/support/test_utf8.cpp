/*
 * Checks split_lines and the Unicode text helpers with letter_case.hpp included beside utf8.hpp.
 * It covers line ends "\n" and "\r\n", full case mapping such as ß to SS, rejection of overlong
 * and surrogate encodings, and Unicode white space in trim and split_whitespace.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/letter_case.hpp"
#include "support/utf8.hpp"

using namespace zorq::text;

TEST(SplitLines, LineEnds) {
    struct Case {
        std::string text;
        std::vector<std::string_view> lines;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\r\nb\r", {"a\r", "b\r"}},
        {"\r\n\r\n", {"", ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(Text, UnicodeCaseAndWhiteSpace) {
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_EQ(to_upper("cl"), "CL");
    EXPECT_EQ(to_upper("ǆ"), "Ǆ");
    EXPECT_EQ(to_lower("ÅB"), "åb");
    EXPECT_FALSE(is_valid_utf8("\xc0\x80"));  // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
    EXPECT_EQ(trim("\u3000 a b\t\n"), "a b");
    auto parts = split_whitespace(" a\u00a0b  c ");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], "b");
}
