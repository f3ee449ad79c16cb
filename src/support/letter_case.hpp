// Upper and lower case: ASCII folding for names and keywords, and the full
// Unicode mappings of unicode_case.hpp for whole texts.
#pragma once

#include <string>
#include <string_view>

namespace zorq::text {

// ASCII letters only, whatever the process's locale: element symbols,
// keywords and names compare the same on every host.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
// Same byte length and equal once A-Z are folded onto a-z.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// Full, locale-free Unicode case mapping ("ß" -> "SS").
std::string to_upper(std::string_view s);
std::string to_lower(std::string_view s);

}  // namespace zorq::text
