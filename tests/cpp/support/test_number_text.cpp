/*
 * Checks the strict number parsers. parse_f64 takes an optional sign, digits with an optional
 * point on either side, an exponent, and the words inf, infinity and NaN. parse_uint and parse_int
 * turn down whitespace, separators and stray characters, and they report range overflow by
 * direction. The tests compare every failure message word for word.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "support/number_text.hpp"

using namespace zorq;
using namespace zorq::text;

TEST(Text, FloatReader) {
    struct Ok {
        const char* text;
        double v;
    } oks[] = {{"5", 5}, {"5.", 5}, {".5", 0.5}, {"+1.5e3", 1500}, {"-2E-2", -0.02}, {"1e400", INFINITY}};
    for (const auto& c : oks) {
        auto r = parse_f64(c.text);
        ASSERT_TRUE(r) << c.text;
        EXPECT_EQ(*r, c.v) << c.text;
    }
    // The special words pass in mixed case and with a sign.
    for (const char* t : {"inf", "-Infinity", "NaN"}) EXPECT_TRUE(parse_f64(t)) << t;
    EXPECT_EQ(parse_f64("").error().message(), "cannot parse float from empty string");
    // Each of these fails with the same message, including "in", which is only part of a word.
    for (const char* t : {" 1", "1 ", ".", "e5", "1e", "0x10", "1_000", "1,5", "+", "--1", "in"}) {
        auto r = parse_f64(t);
        ASSERT_FALSE(r) << t;
        EXPECT_EQ(r.error().message(), "invalid float literal") << t;
    }
}

TEST(Text, UnsignedReader) {
    EXPECT_EQ(*parse_uint<std::uint32_t>("+42"), 42u);
    // 4294967295 is the largest uint32 value, so it is accepted; one more overflows below.
    EXPECT_EQ(*parse_uint<std::uint32_t>("4294967295"), 4294967295u);
    struct Bad {
        const char* text;
        const char* message;
    } bads[] = {{"", "cannot parse integer from empty string"},
                {"+", "invalid digit found in string"},
                {"-1", "invalid digit found in string"},
                {"++1", "invalid digit found in string"},
                {" 1", "invalid digit found in string"},
                {"1.0", "invalid digit found in string"},
                {"4294967296", "number too large to fit in target type"},
                {"1x", "invalid digit found in string"},
                {"4294967296x", "number too large to fit in target type"},  // the overflow comes first
                {"429496729x6", "invalid digit found in string"}};
    // The message names whichever fault comes first reading left to right, so "4294967296x"
    // overflows before its x is met, while "429496729x6" hits the bad digit first.
    for (const auto& c : bads) {
        auto r = parse_uint<std::uint32_t>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
    // The int32 minimum is accepted even though its magnitude is one above the maximum; one below
    // it is "too small", which again is reported ahead of a trailing x.
    EXPECT_EQ(*parse_int<std::int32_t>("-2147483648"), -2147483648LL);
    EXPECT_EQ(parse_int<std::int32_t>("-2147483649").error().message(), "number too small to fit in target type");
    EXPECT_EQ(parse_int<std::int32_t>("-2147483649x").error().message(), "number too small to fit in target type");
}
