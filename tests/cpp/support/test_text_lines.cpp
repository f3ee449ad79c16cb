/*
 * Checks that split_lines ends a line at "\n" or "\r\n", keeps a lone "\r" inside its line, and
 * drops the empty piece after a final line end, so "" gives no lines and "\n" one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf8.hpp"

using zorq::text::split_lines;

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
