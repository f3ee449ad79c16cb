// What the command-line tools print for their user.
#pragma once

#include <cstdio>
#include <string_view>

namespace zorq::text {

// Writes `s` to standard output, then flushes it when asked; failures of
// either are ignored.
inline void print_stdout(std::string_view s, bool flush = false) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    if (flush) std::fflush(stdout);
}

}  // namespace zorq::text
