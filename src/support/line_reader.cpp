#include "support/line_reader.hpp"

#include <cerrno>
#include <cstring>

#include "support/file_io.hpp"
#include "support/utf8.hpp"

namespace zorq::text {

namespace {

// What to say of a file that starts with a compressor's signature: gzip's
// two bytes 1f 8b, or bzip2's "BZh" and a block size digit. Only a file
// that also fails as text is called compressed, so a text file that
// happens to start with "BZh1" still reads.
const char* compressed_file_message(const char* start, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(start);
    if (size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b)
        return "The file is gzip-compressed, not text: decompress it first (gunzip) and give the decompressed file";
    if (size >= 4 && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' && bytes[3] >= '1' && bytes[3] <= '9')
        return "The file is bzip2-compressed, not text: decompress it first (bunzip2) and give the decompressed file";
    return nullptr;
}

}  // namespace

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
    if (!started_) {
        started_ = true;
        compressed_ = compressed_file_message(buffer_.data(), end_);
    }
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
    if (!is_valid_utf8(line)) return fail(compressed_ ? compressed_ : kInvalidUtf8);
    return !line.empty();
}

}  // namespace zorq::text
