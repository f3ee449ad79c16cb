// Reading a text file one line at a time through a fixed buffer.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/error.hpp"

namespace zorq::text {

class LineReader {
public:
    static constexpr std::size_t kBufferSize = 8192;

    // Fails with the operating system's description of the error.
    static Result<LineReader> open(const std::string& path);

    // Replaces `line` with the next line as read, its line feed included;
    // false, with `line` empty, at the end of the file. A failed read gives
    // the operating system's description, a line that is not UTF-8 gives
    // "stream did not contain valid UTF-8", or, in a file that begins as a
    // gzip or bzip2 stream does, a message saying it is compressed.
    Result<bool> read_line(std::string& line);

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };

    explicit LineReader(std::FILE* f) : file_(f), buffer_(kBufferSize) {}

    Status fill();

    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool at_eof_ = false;
    bool started_ = false;              // the file's first bytes have been read
    const char* compressed_ = nullptr;  // the message for a compressed file, when they say it is one
};

}  // namespace zorq::text
