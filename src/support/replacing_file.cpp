#include "support/replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <string>
#include <utility>

#include "support/file_io.hpp"

namespace zorq {

namespace {

std::unexpected<Error> os_failure(int err) { return fail(text::os_error_text(err)); }

// The end of the chain of symbolic links that starts at `path` (path itself
// when it is no link), whether or not that end exists: a write through a
// link gives its target the new content and keeps the link.
Result<std::string> link_end(std::string path) {
    for (int hops = 0;; ++hops) {
        struct stat link;
        if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
        if (hops == 40) return os_failure(ELOOP);
        char dest[PATH_MAX];
        const ssize_t len = ::readlink(path.c_str(), dest, sizeof dest);
        if (len < 0) return os_failure(errno);
        if (static_cast<std::size_t>(len) == sizeof dest) return os_failure(ENAMETOOLONG);
        std::string next(dest, static_cast<std::size_t>(len));
        // A relative link is read from the directory that holds it.
        if (next.empty() || next[0] != '/') {
            const std::size_t slash = path.rfind('/');
            next = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + next;
        }
        path = std::move(next);
    }
}

// ".name.zorq-PID-N" in the directory of `target`.
std::string temporary_name(const std::string& target) {
    static std::atomic<unsigned> counter{0};
    const std::size_t slash = target.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return target.substr(0, start) + "." + target.substr(start) + ".zorq-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter.fetch_add(1));
}

}  // namespace

Result<ReplacingFile> ReplacingFile::create(const std::string& path) {
    if (auto ok = text::check_path(path); !ok) return std::unexpected(ok.error());
    auto end = link_end(path);
    if (!end) return std::unexpected(std::move(end.error()));
    std::string target = std::move(*end);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Renaming a file over a directory would fail only after the whole write.
    if (exists && S_ISDIR(existing.st_mode)) return os_failure(EISDIR);
    // A device, a FIFO or a socket is no file to put another in the place
    // of: renaming over it would replace the node itself (as root even
    // /dev/null). The content goes straight into it.
    if (exists && !S_ISREG(existing.st_mode)) {
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return os_failure(errno);
        return ReplacingFile(fd, std::move(target), {});
    }
    for (;;) {
        std::string temp = temporary_name(target);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return os_failure(errno);
        ReplacingFile file(fd, std::move(target), std::move(temp));
        if (exists && ::fchmod(fd, existing.st_mode & 07777) != 0) return os_failure(errno);
        return file;
    }
}

ReplacingFile::ReplacingFile(ReplacingFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), target_(std::move(other.target_)), temp_(std::exchange(other.temp_, {})) {}

ReplacingFile::~ReplacingFile() { discard(); }

void ReplacingFile::discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!temp_.empty()) ::unlink(std::exchange(temp_, {}).c_str());
}

Status ReplacingFile::write(std::string_view s) {
    while (!s.empty()) {
        const ssize_t n = ::write(fd_, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return os_failure(errno);
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Status ReplacingFile::commit() {
    // Written straight into a device or a FIFO: nothing to flush or rename.
    if (temp_.empty()) {
        if (::close(std::exchange(fd_, -1)) != 0) return os_failure(errno);
        return {};
    }
    if (::fsync(fd_) != 0) return os_failure(errno);
    if (::close(std::exchange(fd_, -1)) != 0) return os_failure(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return os_failure(errno);
    temp_.clear();
    return {};
}

}  // namespace zorq
