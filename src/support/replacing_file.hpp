// A file that takes the place of another only once it is whole: it is
// written under a temporary name beside the target and renamed over it by
// commit(), so a failed or abandoned write leaves the old file as it was.
// Only a regular file (or a missing one) is replaced so: a device or a FIFO
// is written into directly, and a symbolic link, dangling or not, stays and
// has its target written.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "support/error.hpp"

namespace zorq {

class ReplacingFile {
public:
    // Creates the temporary file beside `path`, with the permission bits of
    // an existing target, else 0666 less the process's mask; opens a device
    // or FIFO for writing instead (which waits for a FIFO's reader). A
    // target that is a symbolic link is replaced where the link points.
    // Failures are the os-error text of errno.
    static Result<ReplacingFile> create(const std::string& path);

    ReplacingFile(ReplacingFile&& other) noexcept;
    ReplacingFile& operator=(ReplacingFile&&) = delete;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // Removes the temporary file unless commit() succeeded.
    ~ReplacingFile();

    Status write(std::string_view s);

    // Flushes the data to the disk, closes the file and renames it over the
    // target. After a failure the target is untouched.
    Status commit();

private:
    ReplacingFile(int fd, std::string target, std::string temp)
        : fd_(fd), target_(std::move(target)), temp_(std::move(temp)) {}
    void discard();

    int fd_ = -1;
    std::string target_;
    std::string temp_;  // empty once renamed or removed, and for a device or FIFO
};

}  // namespace zorq
