// The readers that take a path get the fuzzer's bytes through a file of
// their own per process.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace zorq::fuzz {

inline std::string write_input(const char* suffix, const std::uint8_t* data, std::size_t size) {
    const std::string path = "/tmp/zorq-fuzz-" + std::to_string(::getpid()) + suffix;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) __builtin_trap();
    std::fclose(file);
    return path;
}

}  // namespace zorq::fuzz
