#include "support/utf8.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support/replacing_file.hpp"
#include "support/unicode_case.hpp"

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
    for (int k = 0; k < decimals; ++k) {
        scale /= 10;
        if (scale == 0) {
            digits += '0';
            continue;
        }
        digits += static_cast<char>('0' + frac / scale);
        frac %= scale;
    }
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
        if (tmpl[k] == '{' && k + 1 < tmpl.size() && tmpl[k + 1] == '}' && next != args.end()) {
            out += *next++;
            ++k;
        } else {
            out += tmpl[k];
        }
    }
    return out;
}

// ---- number readers ---------------------------------------------------------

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
    const std::uint64_t limit = negative ? static_cast<std::uint64_t>(-(min + 1)) + 1 : static_cast<std::uint64_t>(max);
    const char* overflow =
        negative ? "number too small to fit in target type" : "number too large to fit in target type";
    auto value = digits_value(digits, limit, overflow);
    if (!value) return std::unexpected(value.error());
    if (negative) return *value == 0 ? 0 : -static_cast<std::int64_t>(*value - 1) - 1;
    return static_cast<std::int64_t>(*value);
}

// ---- operating system -------------------------------------------------------

std::string os_error_text(int err) {
    char buf[256];
    const char* desc = strerror_r(err, buf, sizeof buf);
    return std::string(desc) + " (os error " + std::to_string(err) + ")";
}

Status check_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return fail("file name contained an unexpected NUL byte");
    return {};
}

Result<std::FILE*> open_file(const std::string& path, const char* mode) {
    if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f) return fail(os_error_text(errno));
    return f;
}

Result<std::string> read_file(const std::string& path) {
    auto opened = open_file(path, "rb");
    if (!opened) return std::unexpected(opened.error());
    std::FILE* f = *opened;
    std::string content;
    char buf[1 << 16];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, got);
    int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (err) return fail(os_error_text(err));
    if (!is_valid_utf8(content)) return fail(kInvalidUtf8);
    return content;
}

Status write_file(const std::string& path, std::string_view content) {
    auto file = ReplacingFile::create(path);
    if (!file) return std::unexpected(file.error());
    if (auto ok = file->write(content); !ok) return ok;
    return file->commit();
}

std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

void print_stdout(std::string_view s, bool flush) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    if (flush) std::fflush(stdout);
}

// ---- Unicode ----------------------------------------------------------------

bool is_valid_utf8(std::string_view s) {
    std::size_t k = 0, n = s.size();
    while (k < n) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        std::size_t len;
        char32_t cp;
        if (c < 0x80) {
            ++k;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (k + len > n) return false;
        for (std::size_t j = 1; j < len; ++j) {
            unsigned char cc = static_cast<unsigned char>(s[k + j]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        k += len;
    }
    return true;
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    std::size_t k = 0, n = s.size();
    while (k < n) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t j = 1; j < len && k + j < n; ++j)
            cp = (cp << 6) | (static_cast<unsigned char>(s[k + j]) & 0x3F);
        out.push_back(cp);
        k += len;
    }
    return out;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::size_t char_count(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

namespace {

std::string map_case(std::string_view s, const char* (*lookup)(char32_t)) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : decode_utf8(s)) {
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        if (const char* mapped = lookup(c)) out += mapped;
        else append_utf8(out, c);
    }
    return out;
}

}  // namespace

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string to_upper(std::string_view s) {
    std::string out = map_case(s, unicode::upper_mapping);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

std::string to_lower(std::string_view s) {
    std::string out = map_case(s, unicode::lower_mapping);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool is_whitespace(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Byte length of the white-space character starting at s[k], or 0.
std::size_t whitespace_at(std::string_view s, std::size_t k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c < 0x80) return is_whitespace(c) ? 1 : 0;
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    if (k + len > s.size()) return 0;
    std::u32string cp = decode_utf8(s.substr(k, len));
    return !cp.empty() && is_whitespace(cp[0]) ? len : 0;
}

// Byte length of the white-space character ending at s[end-1], or 0.
std::size_t whitespace_before(std::string_view s, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = whitespace_at(s, start);
    return len == end - start ? len : 0;
}

}  // namespace

std::string_view trim_start(std::string_view s) {
    std::size_t k = 0, len;
    while (k < s.size() && (len = whitespace_at(s, k)) > 0) k += len;
    return s.substr(k);
}

std::string_view trim_end(std::string_view s) {
    std::size_t end = s.size(), len;
    while (end > 0 && (len = whitespace_before(s, end)) > 0) end -= len;
    return s.substr(0, end);
}

std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }

std::vector<std::string_view> split_whitespace(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t k = 0, n = s.size();
    while (k < n) {
        std::size_t len;
        while (k < n && (len = whitespace_at(s, k)) > 0) k += len;
        if (k >= n) break;
        std::size_t start = k;
        while (k < n && whitespace_at(s, k) == 0) {
            unsigned char c = static_cast<unsigned char>(s[k]);
            k += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        }
        out.push_back(s.substr(start, std::min(k, n) - start));
    }
    return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
    std::vector<std::string_view> out;
    while (!s.empty()) {
        std::size_t end = s.find('\n');
        std::string_view line = s.substr(0, end);
        if (end == std::string_view::npos) {
            s = {};
        } else {
            s.remove_prefix(end + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        out.push_back(line);
    }
    return out;
}

}  // namespace zorq::text
