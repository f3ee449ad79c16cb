// How values become text and text becomes values, in one place: number
// formatting, padding, debug quoting, durations, the number readers with
// their user-visible failure texts, OS error texts, UTF-8 and Unicode case.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace zorq::text {

// ---- formatting -------------------------------------------------------------

// `{}` of a float: shortest round-trip decimal, never an exponent, no
// fractional part when whole (1.0 -> "1"); NaN, inf, -inf.
std::string fmt_float(double v);
// The same for a 32-bit float: the shortest text that reads back to the
// same float (0.1f -> "0.1", not the digits of its double).
std::string fmt_float(float v);

// `{:.N}` of a float: fixed point with `decimals` digits, correctly rounded.
std::string fmt_fixed(double v, int decimals);

// `{:?}` of a text: double-quoted with backslash escapes.
std::string fmt_debug(std::string_view s);

// `{:?}` of an optional value whose plain form is `inner`.
inline std::string fmt_some(const std::string& inner) { return "Some(" + inner + ")"; }
inline std::string fmt_none() { return "None"; }

// `{:.N?}` of a duration: value in s, ms, µs or ns with `decimals` digits.
std::string fmt_duration(std::chrono::nanoseconds d, int decimals);

enum class Align { Left, Right, Center };

// Pads to `width` characters (code points, not bytes) with `fill`.
std::string pad(std::string_view s, std::size_t width, Align align, char32_t fill = U' ');

// Plain text of a value, as `{}` prints it.
inline std::string to_text(std::string_view s) { return std::string(s); }
inline std::string to_text(const char* s) { return std::string(s); }
inline std::string to_text(const std::string& s) { return s; }
inline std::string to_text(double v) { return fmt_float(v); }
inline std::string to_text(float v) { return fmt_float(v); }
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
std::string to_text(T v) {
    return std::to_string(v);
}
inline std::string to_text(bool v) { return v ? "true" : "false"; }

// Replaces each "{}" of `tmpl` in turn with the next argument's plain text.
std::string format_args(std::string_view tmpl, std::initializer_list<std::string> args);

template <class... Args>
std::string format(std::string_view tmpl, const Args&... args) {
    return format_args(tmpl, {to_text(args)...});
}

// ---- number readers ---------------------------------------------------------

// Decimal float: optional sign, digits with optional '.', optional exponent;
// inf, infinity and nan in any case. No blanks, no hex, no separators.
Result<double> parse_f64(std::string_view s);

// Decimal unsigned integer, at most one leading '+'.
Result<std::uint64_t> parse_unsigned(std::string_view s, std::uint64_t max);

template <std::unsigned_integral T>
Result<T> parse_uint(std::string_view s) {
    auto r = parse_unsigned(s, std::numeric_limits<T>::max());
    if (!r) return std::unexpected(r.error());
    return static_cast<T>(*r);
}

// Decimal signed integer with one optional sign.
Result<std::int64_t> parse_signed(std::string_view s, std::int64_t min, std::int64_t max);

template <std::signed_integral T>
Result<T> parse_int(std::string_view s) {
    auto r = parse_signed(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    if (!r) return std::unexpected(r.error());
    return static_cast<T>(*r);
}

// ---- operating system -------------------------------------------------------

// "<description> (os error N)".
std::string os_error_text(int err);

// A path the operating system can be given: one with a NUL byte would name
// another file, and fails with "file name contained an unexpected NUL byte".
Status check_path(std::string_view path);

// std::fopen after check_path; a failure is the os-error text of errno.
// For reading: writers go through write_file or ReplacingFile, which never
// cut the file they replace.
Result<std::FILE*> open_file(const std::string& path, const char* mode);

// Reads a whole file as UTF-8 text.
Result<std::string> read_file(const std::string& path);

// Writes `content` to `path` in one call. The old file is replaced only by
// a complete copy of the new content: after a failure it is as it was.
Status write_file(const std::string& path, std::string_view content);

// Reads the named environment variable: nullopt when absent.
std::optional<std::string> env_var(const char* name);

// Writes `s` to standard output, then flushes it when asked; failures of
// either are ignored.
void print_stdout(std::string_view s, bool flush = false);

// ---- Unicode ----------------------------------------------------------------

inline constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

bool is_valid_utf8(std::string_view s);

// Decodes valid UTF-8 into code points.
std::u32string decode_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::size_t char_count(std::string_view s);

// ASCII letters only, whatever the process's locale: element symbols,
// keywords and names compare the same on every host.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Same byte length and equal once A-Z are folded onto a-z.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Full, locale-free Unicode case mapping ("ß" -> "SS").
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

// The White_Space property.
bool is_whitespace(char32_t c);
std::string_view trim(std::string_view s);
std::string_view trim_start(std::string_view s);
std::string_view trim_end(std::string_view s);
std::vector<std::string_view> split_whitespace(std::string_view s);

// Lines split at each line feed, a carriage return right before it removed
// with it; a last line without a line feed counts, an empty text has none.
std::vector<std::string_view> split_lines(std::string_view s);

}  // namespace zorq::text
