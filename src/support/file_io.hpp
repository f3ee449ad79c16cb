// Files by path: opening, reading and writing them whole, and the texts
// their failures are reported with.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "support/error.hpp"

namespace zorq::text {

// "<description> (os error N)".
std::string os_error_text(int err);

// A path the operating system can be given: one with a NUL byte would name
// another file, and fails with "file name contained an unexpected NUL byte".
Status check_path(std::string_view path);

// std::fopen after check_path; a failure is the os-error text of errno.
// For reading: writers go through write_file or ReplacingFile, which never
// cut the file they replace.
Result<std::FILE*> open_file(const std::string& path, const char* mode);

// Reads a whole file as UTF-8 text.
Result<std::string> read_file(const std::string& path);

// Writes `content` to `path` in one call. The old file is replaced only by
// a complete copy of the new content: after a failure it is as it was.
Status write_file(const std::string& path, std::string_view content);

}  // namespace zorq::text
