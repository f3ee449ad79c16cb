/*
 * Turns numbers, texts and durations into display text. Non-finite floats share non_finite for
 * NaN, inf and -inf, and finite ones go through std::to_chars in fixed notation, which never
 * writes an exponent. fmt_debug decodes UTF-8 to code points before escaping, and pad measures
 * with char_count, so a multi-byte character counts once. format turns each argument into text
 * with to_text, and format_args splices those texts into the "{}" slots from left to right.
 */
#include "support/format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "support/utf8.hpp"

namespace zorq::text {

namespace {

std::string non_finite(double v) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-inf" : "inf";
}

}  // namespace

std::string fmt_float(double v) {
    if (!std::isfinite(v)) return non_finite(v);
    char buf[512];
    // Fixed notation without a precision gives the shortest digits that read back to v. The buffer
    // holds the longest fixed form of a double, a few hundred characters.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string fmt_float(float v) {
    if (!std::isfinite(v)) return non_finite(static_cast<double>(v));
    char buf[128];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

std::string fmt_fixed(double v, int decimals) {
    if (!std::isfinite(v)) return non_finite(v);
    // 400 spare bytes cover the sign, the point and the up to 309 integer digits of a double.
    std::vector<char> buf(static_cast<std::size_t>(decimals) + 400);
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, decimals);
    return std::string(buf.data(), res.ptr);
}

std::string fmt_debug(std::string_view s) {
    std::string out = "\"";
    for (char32_t c : decode_utf8(s)) {
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
                    out += hex;
                } else {
                    append_utf8(out, c);
                }
        }
    }
    out += '"';
    return out;
}

std::string fmt_duration(std::chrono::nanoseconds d, int decimals) {
    // Negative durations clamp to zero. The unit is the largest of 1e9, 1e6 and 1e3 that does not
    // exceed total, for example 1,500,000 ns gives divisor 1,000,000 and "ms".
    const std::uint64_t total = static_cast<std::uint64_t>(std::max<std::int64_t>(0, d.count()));
    std::uint64_t divisor;
    const char* unit;
    if (total >= 1'000'000'000ULL) {
        divisor = 1'000'000'000ULL;
        unit = "s";
    } else if (total >= 1'000'000ULL) {
        divisor = 1'000'000ULL;
        unit = "ms";
    } else if (total >= 1'000ULL) {
        divisor = 1'000ULL;
        unit = "µs";
    } else {
        divisor = 1;
        unit = "ns";
    }
    std::uint64_t integer = total / divisor;
    std::uint64_t frac = total % divisor;
    // Digits of the fraction, then round half up on what is left.
    std::string digits;
    std::uint64_t scale = divisor;
    // Each step peels one decimal digit off frac. Once scale reaches 0, because more decimals were
    // asked for than the unit has (ns has none), the remaining digits are zeros.
    for (int k = 0; k < decimals; ++k) {
        scale /= 10;
        if (scale == 0) {
            digits += '0';
            continue;
        }
        digits += static_cast<char>('0' + frac / scale);
        frac %= scale;
    }
    // Round half up on the remainder, carrying through trailing nines. For 1,995,000 ns with 2
    // decimals, the digits are "99" and frac is 5,000 against scale 10,000. Since 10,000 >=
    // 10,000, both nines become zeros and integer goes to 2, giving "2.00ms".
    if (scale > 0 && frac * 2 >= scale && frac > 0) {
        int k = static_cast<int>(digits.size()) - 1;
        while (k >= 0 && digits[k] == '9') digits[k--] = '0';
        if (k >= 0) ++digits[k];
        else ++integer;
    }
    std::string out = std::to_string(integer);
    if (decimals > 0) out += "." + digits;
    return out + unit;
}

std::string pad(std::string_view s, std::size_t width, Align align, char32_t fill) {
    std::size_t len = char_count(s);
    if (len >= width) return std::string(s);
    // Center puts the smaller half on the left: a gap of 5 gives 2 fill characters before and 3
    // after.
    std::size_t gap = width - len, left = 0;
    switch (align) {
        case Align::Left: left = 0; break;
        case Align::Right: left = gap; break;
        case Align::Center: left = gap / 2; break;
    }
    std::string f;
    append_utf8(f, fill);
    std::string out;
    for (std::size_t k = 0; k < left; ++k) out += f;
    out += s;
    for (std::size_t k = left; k < gap; ++k) out += f;
    return out;
}

std::string format_args(std::string_view tmpl, std::initializer_list<std::string> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t k = 0; k < tmpl.size(); ++k) {
        // A "{" not followed by "}", and any "{}" after the arguments run out, is copied as it
        // stands; surplus arguments are dropped.
        if (tmpl[k] == '{' && k + 1 < tmpl.size() && tmpl[k + 1] == '}' && next != args.end()) {
            out += *next++;
            ++k;
        } else {
            out += tmpl[k];
        }
    }
    return out;
}

}  // namespace zorq::text
