// Texts as a Windows editor saves them, for the readers' line-end handling.
#pragma once

#include <string>

// `s` with every "\n" turned into "\r\n".
inline std::string with_crlf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}
