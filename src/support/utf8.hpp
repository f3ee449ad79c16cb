// UTF-8 text: validation, code points, white space, and cutting text into
// words and lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorq::text {

inline constexpr const char* kInvalidUtf8 = "stream did not contain valid UTF-8";

bool is_valid_utf8(std::string_view s);

// Decodes valid UTF-8 into code points.
std::u32string decode_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::size_t char_count(std::string_view s);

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
