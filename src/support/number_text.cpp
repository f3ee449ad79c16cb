/*
 * Parses decimal numbers strictly, with error texts meant for users. parse_f64 strips one sign,
 * accepts the inf, infinity and nan words, and checks the grammar with well_formed_decimal before
 * from_chars reads the value. The integer readers strip their own sign and let digits_value
 * accumulate against a limit, so the uint64 accumulator never overflows.
 */
#include "support/number_text.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

#include "support/letter_case.hpp"

namespace zorq::text {

namespace {

constexpr const char* kInvalidFloat = "invalid float literal";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal float grammar; returns false on anything else.
bool well_formed_decimal(std::string_view s) {
    std::size_t k = 0, n = s.size();
    std::size_t int_digits = 0, frac_digits = 0;
    while (k < n && is_digit(s[k])) ++k, ++int_digits;
    if (k < n && s[k] == '.') {
        ++k;
        while (k < n && is_digit(s[k])) ++k, ++frac_digits;
    }
    // A point alone or a bare exponent such as "e5" fails here; ".5" and "5." pass because one
    // side of the point has digits.
    if (int_digits + frac_digits == 0) return false;
    if (k < n && (s[k] == 'e' || s[k] == 'E')) {
        ++k;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        std::size_t exp_digits = 0;
        while (k < n && is_digit(s[k])) ++k, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return k == n;
}

// The value of a run of decimal digits, refused with `overflow` past
// `limit`. Digits are taken from the left and the first one that overflows
// ends the read, so a bad character after it goes unseen.
Result<std::uint64_t> digits_value(std::string_view digits, std::uint64_t limit, const char* overflow) {
    if (digits.empty()) return fail("invalid digit found in string");
    std::uint64_t value = 0;
    for (char c : digits) {
        if (!is_digit(c)) return fail("invalid digit found in string");
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // The overflow test comes before the multiply, since value*10+d <= limit exactly when
        // value <= (limit-d)/10 in integer division. With limit 255 and value 25, d=6 gives
        // 249/10=24 and fails, while d=5 gives 25 and reaches 255.
        if (value > (limit - d) / 10) return fail(overflow);
        value = value * 10 + d;
    }
    return value;
}

}  // namespace

Result<double> parse_f64(std::string_view s) {
    if (s.empty()) return fail("cannot parse float from empty string");
    bool negative = false;
    std::string_view body = s;
    // The sign is removed before the word checks, so "-nan" returns the unsigned quiet NaN.
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    if (equals_ignore_ascii_case(body, "inf") || equals_ignore_ascii_case(body, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (equals_ignore_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
    if (!well_formed_decimal(body)) return fail(kInvalidFloat);
    double value = 0.0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // from_chars leaves value untouched on a range error, so strtod supplies infinity, a subnormal
    // or zero. The copy gives strtod the NUL-terminated text it needs, and the grammar was already
    // checked.
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as (sub)normal or zero.
        std::string copy(body);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return fail(kInvalidFloat);
    }
    return negative ? -value : value;
}

Result<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max) {
    if (s.empty()) return fail("cannot parse integer from empty string");
    std::string_view digits = s;
    // Only '+' is stripped, so "-0" reaches digits_value and fails as an invalid digit.
    if (digits[0] == '+') digits.remove_prefix(1);
    return digits_value(digits, max, "number too large to fit in target type");
}

Result<std::int64_t> parse_signed(std::string_view s, std::int64_t min, std::int64_t max) {
    if (s.empty()) return fail("cannot parse integer from empty string");
    bool negative = false;
    std::string_view digits = s;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // The magnitude of min is formed as -(min+1)+1 so that INT64_MIN's 2^63 needs no signed
    // overflow; for int8, -128 gives 127+1=128.
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
    const char* overflow =
        negative ? "number too small to fit in target type" : "number too large to fit in target type";
    auto value = digits_value(digits, limit, overflow);
    if (!value) return std::unexpected(value.error());
    // Subtracting 1 before negating keeps 2^63 in range: -(2^63-1)-1 is INT64_MIN. "-0" gives 0.
    if (negative) return *value == 0 ? 0 : -static_cast<std::int64_t>(*value - 1) - 1;
    return static_cast<std::int64_t>(*value);
}

}  // namespace zorq::text
