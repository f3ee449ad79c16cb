#include "support/line_reader.hpp"

#include <cerrno>
#include <cstring>

#include "support/file_io.hpp"
#include "support/utf8.hpp"

namespace zorq::text {

Result<LineReader> LineReader::open(const std::string& path) {
    auto opened = open_file(path, "rb");
    if (!opened) return std::unexpected(opened.error());
    std::FILE* f = *opened;
    // The reader keeps its own buffer.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return LineReader(f);
}

Status LineReader::fill() {
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_.get());
    if (end_ == 0) {
        if (std::ferror(file_.get())) return fail(os_error_text(errno));
        at_eof_ = true;
    }
    return {};
}

Result<bool> LineReader::read_line(std::string& line) {
    line.clear();
    while (!at_eof_) {
        if (pos_ == end_) {
            if (auto st = fill(); !st) return std::unexpected(st.error());
            continue;
        }
        const char* start = buffer_.data() + pos_;
        const void* nl = std::memchr(start, '\n', end_ - pos_);
        const std::size_t take = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) + 1 : end_ - pos_;
        line.append(start, take);
        pos_ += take;
        if (nl) break;
    }
    if (!is_valid_utf8(line)) return fail(kInvalidUtf8);
    return !line.empty();
}

}  // namespace zorq::text
