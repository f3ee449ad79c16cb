/*
 * Case-maps text. map_case walks the code points, copies ASCII unchanged and replaces the others
 * with the lookup's mapping when it returns one. Then A-Z or a-z are folded byte by byte, which
 * leaves multi-byte UTF-8 alone because all its bytes are 0x80 or above.
 */
#include "support/letter_case.hpp"

#include <algorithm>

#include "support/unicode_case.hpp"
#include "support/utf8.hpp"

namespace zorq::text {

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
    // The size check must come first: std::equal with three iterators reads b for a's whole
    // length.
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

}  // namespace zorq::text
