/*
 * Checks, decodes and encodes UTF-8 held in std::string_view, and finds, trims and splits on
 * Unicode white space. Each character's length (1 to 4 bytes) comes from the high bits of its lead
 * byte. decode_utf8 and the white-space helpers trust that length, so they expect text that
 * is_valid_utf8 accepts. whitespace_at and whitespace_before read one character forwards or
 * backwards and return its byte length, which trim_start, trim_end and split_whitespace use to
 * step. Their results are views into the caller's string and last only as long as it does.
 */
#include "support/utf8.hpp"

#include <algorithm>

namespace zorq::text {

// Rejects truncated sequences, stray continuation bytes, lead bytes from 0xF8 up, overlong forms,
// surrogates and values past 0x10FFFF. Example: C3 A9 starts with cp 0x03, becomes (0x03 << 6) |
// 0x29 = 0xE9, which is at least kMin[2] = 0x80, so it passes; C0 80 gives 0, below 0x80, and
// fails.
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
        // Checked before any continuation byte is read, so a sequence cut off at the end never
        // reads past s.
        if (k + len > n) return false;
        for (std::size_t j = 1; j < len; ++j) {
            unsigned char cc = static_cast<unsigned char>(s[k + j]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Smallest code point each length may carry, indexed by len; entries 0 and 1 are unused.
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        k += len;
    }
    return true;
}

// Takes any lead byte that is not 1, 2 or 3 bytes long as a 4-byte start, and the inner loop stops
// at the end of s, so a cut-off last sequence yields a code point from the bytes present.
std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so this reservation is never exceeded.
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

// The thresholds match kMin: 0xE9 is below 0x800, giving 0xC0 | (0xE9 >> 6) = C3, then 0x80 | 0x29
// = A9.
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

// Counts the bytes that are not continuation bytes (10xxxxxx), which equals the number of code
// points for valid UTF-8.
std::size_t char_count(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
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
        // The run 0x2000 to 0x200A is tested as a range rather than listed as cases.
        default: return c >= 0x2000 && c <= 0x200A;
    }
}

namespace {

// Byte length of the white-space character starting at s[k], or 0.
std::size_t whitespace_at(std::string_view s, std::size_t k) {
    unsigned char c = static_cast<unsigned char>(s[k]);
    if (c < 0x80) return is_whitespace(c) ? 1 : 0;
    std::size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    // A character cut off by the end of s does not count as white space.
    if (k + len > s.size()) return 0;
    // Decodes only this one character's bytes.
    std::u32string cp = decode_utf8(s.substr(k, len));
    return !cp.empty() && is_whitespace(cp[0]) ? len : 0;
}

// Byte length of the white-space character ending at s[end-1], or 0.
std::size_t whitespace_before(std::string_view s, std::size_t end) {
    // Needs end of at least 1; steps back over continuation bytes to the lead byte, stopping at 0.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len = whitespace_at(s, start);
    // The character found must end exactly at end. Example: U+3000 (E3 80 80) with end 3 backs up
    // to start 0, and len 3 equals 3 - 0.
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
        // Steps one whole character at a time by its lead byte, so a multi-byte space inside a
        // word is met at its lead byte.
        while (k < n && whitespace_at(s, k) == 0) {
            unsigned char c = static_cast<unsigned char>(s[k]);
            k += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
        }
        // The min covers a last lead byte that claims more bytes than remain, which would leave k
        // past n.
        out.push_back(s.substr(start, std::min(k, n) - start));
    }
    return out;
}

// Examples: "a\r\nb" gives "a" and "b"; "a\n" gives only "a"; "\n" gives one empty line. A \r is
// dropped only before a \n, so a last line with no \n keeps a trailing \r.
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
