// The process's environment variables.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace zorq::text {

// Reads the named environment variable: nullopt when absent.
inline std::optional<std::string> env_var(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

}  // namespace zorq::text
