/*
 * Opens, reads and writes files by path, turning each failure into an Error whose text ends in
 * "(os error N)". read_file goes through open_file, which runs check_path before fopen, and
 * accepts the bytes only when they are valid UTF-8. write_file hands the whole content to a
 * ReplacingFile and calls commit only after the write succeeded.
 */
#include "support/file_io.hpp"

#include <cerrno>
#include <cstring>

#include "support/replacing_file.hpp"
#include "support/utf8.hpp"

namespace zorq::text {

std::string os_error_text(int err) {
    char buf[256];
    // desc may point into buf, so it is copied into the returned string before buf goes out of
    // scope.
    const char* desc = strerror_r(err, buf, sizeof buf);
    return std::string(desc) + " (os error " + std::to_string(err) + ")";
}

Status check_path(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return fail("file name contained an unexpected NUL byte");
    return {};
}

Result<std::FILE*> open_file(const std::string& path, const char* mode) {
    if (auto ok = check_path(path); !ok) return std::unexpected(ok.error());
    std::FILE* f = std::fopen(path.c_str(), mode);
    if (!f) return fail(os_error_text(errno));
    return f;
}

Result<std::string> read_file(const std::string& path) {
    auto opened = open_file(path, "rb");
    if (!opened) return std::unexpected(opened.error());
    std::FILE* f = *opened;
    std::string content;
    char buf[1 << 16];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) content.append(buf, got);
    // errno is taken right after ferror, before fclose can change it, and a read error is reported
    // ahead of the UTF-8 check.
    int err = std::ferror(f) ? errno : 0;
    std::fclose(f);
    if (err) return fail(os_error_text(err));
    if (!is_valid_utf8(content)) return fail(kInvalidUtf8);
    return content;
}

Status write_file(const std::string& path, std::string_view content) {
    auto file = ReplacingFile::create(path);
    if (!file) return std::unexpected(file.error());
    if (auto ok = file->write(content); !ok) return ok;
    return file->commit();
}

}  // namespace zorq::text
