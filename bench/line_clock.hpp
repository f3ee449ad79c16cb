// Captures what a run writes to standard output, line by line, with the
// moment each line was flushed.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace zorq::bench {

using Clock = std::chrono::steady_clock;

// Stands in for standard output and notes when each line is flushed; the
// notes are taken on the writing thread, at the writer's own flushes.
class LineClock {
public:
    LineClock() {
        std::fflush(stdout);
        saved_ = stdout;
        cookie_io_functions_t io{};
        io.write = &LineClock::write;
        stdout = fopencookie(this, "w", io);
    }

    std::vector<std::pair<Clock::time_point, std::string>> stop() {
        std::fclose(stdout);
        stdout = saved_;
        return std::move(lines_);
    }

private:
    static ssize_t write(void* cookie, const char* data, std::size_t size) {
        auto* self = static_cast<LineClock*>(cookie);
        const auto now = Clock::now();
        self->pending_.append(data, size);
        for (std::size_t nl; (nl = self->pending_.find('\n')) != std::string::npos;) {
            self->lines_.emplace_back(now, self->pending_.substr(0, nl));
            self->pending_.erase(0, nl + 1);
        }
        return static_cast<ssize_t>(size);
    }

    FILE* saved_ = nullptr;
    std::string pending_;
    std::vector<std::pair<Clock::time_point, std::string>> lines_;
};

}  // namespace zorq::bench
