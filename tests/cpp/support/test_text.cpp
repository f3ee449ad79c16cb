/*
 * Tests the text helpers: plain, fixed-point, debug-quoted and duration formatting; padding by
 * character count; number parsers and their error messages; file reads and writes with OS, UTF-8
 * and NUL-path errors; and Unicode case mapping and white space. Floats print in plain decimal
 * with the shortest digits that read back, without exponent notation, as 1e20 and 1e-7 show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/line_reader.hpp"
#include "support/utf8.hpp"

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
    // -0 keeps its sign, and 0.1 + 0.2 shows every digit its double needs, 0.30000000000000004.
    for (const auto& c : cases) EXPECT_EQ(fmt_float(c.v), c.text);
    // A 32-bit float prints its own shortest form, not that of its double.
    EXPECT_EQ(format("{} {} {}", 0.1f, -1.5f, 1e-7f), "0.1 -1.5 0.0000001");
    EXPECT_EQ(fmt_fixed(2.0 / 3.0, 4), "0.6667");
    EXPECT_EQ(fmt_fixed(0.125, 2), "0.12");  // exact binary value, ties to even
    EXPECT_EQ(fmt_fixed(1.0, 0), "1");
    // Only "{}" takes an argument: "{:?}" comes out unchanged and "x" goes unused.
    EXPECT_EQ(format("{} of {} at {:?}", 3, 2.5, "x"), "3 of 2.5 at {:?}");
}

TEST(Text, DebugQuoting) {
    EXPECT_EQ(fmt_debug("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(fmt_debug("l\n\r\t"), "\"l\\n\\r\\t\"");
    EXPECT_EQ(fmt_debug(std::string("\0\x1b", 2)), "\"\\0\\u{1b}\"");
    // Apostrophes and non-ASCII letters are left as they are.
    EXPECT_EQ(fmt_debug("it's Å"), "\"it's Å\"");
}

TEST(Text, Durations) {
    using std::chrono::nanoseconds;
    // The unit follows the size (s, ms, µs with the micro sign, or ns), printed with the given
    // number of decimals.
    EXPECT_EQ(fmt_duration(nanoseconds(1'500'000'000), 3), "1.500s");
    EXPECT_EQ(fmt_duration(nanoseconds(2'300'000), 3), "2.300ms");
    EXPECT_EQ(fmt_duration(nanoseconds(12'000), 3), "12.000µs");
    EXPECT_EQ(fmt_duration(nanoseconds(999), 2), "999.00ns");
    // 1'999'600 ns is 1.9996 ms, which rounds to 2.000 at three places and keeps the ms unit.
    EXPECT_EQ(fmt_duration(nanoseconds(1'999'600), 3), "2.000ms");
    EXPECT_EQ(fmt_duration(nanoseconds(1'234'567), 2), "1.23ms");
}

TEST(Text, PaddingCountsCharacters) {
    // Å is two bytes in UTF-8 but one character, so a width of 3 adds two spaces.
    EXPECT_EQ(pad("Å", 3, Align::Right), "  Å");
    // The fill of 3 splits as 1 before and 2 after.
    EXPECT_EQ(pad("ab", 5, Align::Center, U'-'), "-ab--");
    // Text already wider than the width is returned whole.
    EXPECT_EQ(pad("abc", 2, Align::Left), "abc");
}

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
    // Special names are accepted with a sign and in the different spellings shown.
    for (const char* t : {"inf", "-Infinity", "NaN"}) EXPECT_TRUE(parse_f64(t)) << t;
    EXPECT_EQ(parse_f64("").error().message(), "cannot parse float from empty string");
    // Apart from the empty string, every rejection shares one message: surrounding white space,
    // missing digits, hex, separators, a lone sign or a partial name.
    for (const char* t : {" 1", "1 ", ".", "e5", "1e", "0x10", "1_000", "1,5", "+", "--1", "in"}) {
        auto r = parse_f64(t);
        ASSERT_FALSE(r) << t;
        EXPECT_EQ(r.error().message(), "invalid float literal") << t;
    }
}

TEST(Text, UnsignedReader) {
    // A leading '+' is accepted.
    EXPECT_EQ(*parse_uint<std::uint32_t>("+42"), 42u);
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
    // Digits are checked left to right, so "4294967296x" overflows at its tenth digit before the
    // 'x' is reached, while "429496729x6" meets the 'x' first.
    for (const auto& c : bads) {
        auto r = parse_uint<std::uint32_t>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().message(), c.message) << c.text;
    }
    // The signed reader takes the exact minimum. Anything below it gives a "too small" message,
    // even when a bad digit follows.
    EXPECT_EQ(*parse_int<std::int32_t>("-2147483648"), -2147483648LL);
    EXPECT_EQ(parse_int<std::int32_t>("-2147483649").error().message(), "number too small to fit in target type");
    EXPECT_EQ(parse_int<std::int32_t>("-2147483649x").error().message(), "number too small to fit in target type");
}

TEST(Text, FilesAndOsErrors) {
    auto missing = read_file("/nonexistent/zorq/file");
    ASSERT_FALSE(missing);
    // The OS error text carries its error number, here 2.
    EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
    std::string path = ::testing::TempDir() + "zorq_text_utf8";
    ASSERT_TRUE(write_file(path, "\xff\xfe"));
    // Bytes that are not valid UTF-8 fail the read even though the file exists.
    EXPECT_EQ(read_file(path).error().message(), "stream did not contain valid UTF-8");
    ASSERT_TRUE(write_file(path, "Å ok"));
    EXPECT_EQ(*read_file(path), "Å ok");
    // A NUL byte would cut the path short and name the file just written.
    const std::string cut = path + std::string("\0.other", 7);
    EXPECT_EQ(read_file(cut).error().message(), "file name contained an unexpected NUL byte");
    EXPECT_EQ(write_file(cut, "x").error().message(), "file name contained an unexpected NUL byte");
    EXPECT_EQ(LineReader::open(cut).error().message(), "file name contained an unexpected NUL byte");
    // The file still holds its earlier text, so the write to the NUL-bearing path never reached
    // the shorter name.
    EXPECT_EQ(*read_file(path), "Å ok");
}

TEST(Text, UnicodeCaseAndWhiteSpace) {
    // Upper-casing can lengthen the text: ß becomes SS.
    EXPECT_EQ(to_upper("straße"), "STRASSE");
    EXPECT_EQ(to_upper("cl"), "CL");
    EXPECT_EQ(to_upper("ǆ"), "Ǆ");
    EXPECT_EQ(to_lower("ÅB"), "åb");
    EXPECT_FALSE(is_valid_utf8("\xc0\x80"));  // overlong
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // surrogate
    // trim strips Unicode spaces such as U+3000, not only ASCII ones.
    EXPECT_EQ(trim("\u3000 a b\t\n"), "a b");
    // The no-break space U+00A0 also separates words, and runs of white space give no empty parts,
    // so three words come back.
    auto parts = split_whitespace(" a\u00a0b  c ");
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[1], "b");
}
