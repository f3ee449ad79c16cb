/*
 * Checks the text formatting helpers. Doubles and floats print in their shortest round-trip digits
 * without exponent notation, fixed-digit output rounds, and debug quoting escapes special bytes.
 * Durations print in the largest unit they reach, and padding counts characters rather than bytes.
 */
#include <gtest/gtest.h>

#include <limits>

#include "support/format.hpp"

using namespace zorq;
using namespace zorq::text;

TEST(Text, FloatPlainForm) {
    struct Case {
        double v;
        const char* text;
    } cases[] = {{1.0, "1"},
                 {0.85, "0.85"},
                 {1e20, "100000000000000000000"},
                 {1e-7, "0.0000001"},
                 {-0.0, "-0"},
                 {0.1 + 0.2, "0.30000000000000004"},
                 {-2.5, "-2.5"},
                 {std::numeric_limits<double>::quiet_NaN(), "NaN"},
                 {std::numeric_limits<double>::infinity(), "inf"},
                 {-std::numeric_limits<double>::infinity(), "-inf"}};
    for (const auto& c : cases) EXPECT_EQ(fmt_float(c.v), c.text);
    // A 32-bit float prints its own shortest form, not that of its double.
    EXPECT_EQ(format("{} {} {}", 0.1f, -1.5f, 1e-7f), "0.1 -1.5 0.0000001");
    EXPECT_EQ(fmt_fixed(2.0 / 3.0, 4), "0.6667");
    EXPECT_EQ(fmt_fixed(0.125, 2), "0.12");  // exact binary value, ties to even
    EXPECT_EQ(fmt_fixed(1.0, 0), "1");
    // Each {} takes the next argument; the {:?} spec stays in the output as literal text, and the
    // argument "x" does not appear.
    EXPECT_EQ(format("{} of {} at {:?}", 3, 2.5, "x"), "3 of 2.5 at {:?}");
}

TEST(Text, DebugQuoting) {
    EXPECT_EQ(fmt_debug("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(fmt_debug("l\n\r\t"), "\"l\\n\\r\\t\"");
    EXPECT_EQ(fmt_debug(std::string("\0\x1b", 2)), "\"\\0\\u{1b}\"");
    EXPECT_EQ(fmt_debug("it's Å"), "\"it's Å\"");
}

TEST(Text, Durations) {
    using std::chrono::nanoseconds;
    EXPECT_EQ(fmt_duration(nanoseconds(1'500'000'000), 3), "1.500s");
    EXPECT_EQ(fmt_duration(nanoseconds(2'300'000), 3), "2.300ms");
    EXPECT_EQ(fmt_duration(nanoseconds(12'000), 3), "12.000µs");
    EXPECT_EQ(fmt_duration(nanoseconds(999), 2), "999.00ns");
    // 1,999,600 ns is 1.9996 ms; at three decimals it rounds to 2.000 and stays in milliseconds.
    EXPECT_EQ(fmt_duration(nanoseconds(1'999'600), 3), "2.000ms");
    EXPECT_EQ(fmt_duration(nanoseconds(1'234'567), 2), "1.23ms");
}

TEST(Text, PaddingCountsCharacters) {
    // Å takes two bytes in UTF-8 but counts as one character, so width 3 adds two spaces.
    EXPECT_EQ(pad("Å", 3, Align::Right), "  Å");
    // With three fill characters to place, the odd one goes to the right.
    EXPECT_EQ(pad("ab", 5, Align::Center, U'-'), "-ab--");
    // Text already wider than the width comes back whole, not cut.
    EXPECT_EQ(pad("abc", 2, Align::Left), "abc");
}
