#include "support/replacing_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "support/text.hpp"

namespace zorq {

namespace {

std::unexpected<Error> os_failure(int err) { return fail(text::os_error_text(err)); }

// The file a write to `path` replaces: the end of a chain of symbolic links,
// so that the link stays and its target gets the new content.
std::string replaced_file(const std::string& path) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved)) return path;
    return resolved;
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
    std::string target = replaced_file(path);
    struct stat existing;
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // Renaming a file over a directory would fail only after the whole write.
    if (exists && S_ISDIR(existing.st_mode)) return os_failure(EISDIR);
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
    if (::fsync(fd_) != 0) return os_failure(errno);
    if (::close(std::exchange(fd_, -1)) != 0) return os_failure(errno);
    if (::rename(temp_.c_str(), target_.c_str()) != 0) return os_failure(errno);
    temp_.clear();
    return {};
}

}  // namespace zorq
