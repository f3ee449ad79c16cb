// How values become text: the plain form of numbers, fixed decimals, debug
// quoting, durations, padding and "{}" templates.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace zorq::text {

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

}  // namespace zorq::text
