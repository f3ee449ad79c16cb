// Full Unicode case mappings of non-ASCII code points (generated table).
#pragma once

namespace zorq::text::unicode {

// UTF-8 text of the mapping, or nullptr when the code point maps to itself.
const char* upper_mapping(char32_t c);
const char* lower_mapping(char32_t c);

}  // namespace zorq::text::unicode
