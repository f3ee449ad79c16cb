#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "support/random.hpp"

namespace {

// The first word the generator gives in a forked child, read through a pipe.
std::uint64_t first_draw_in_child() {
    int fds[2];
    if (::pipe(fds) != 0) return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        const std::uint64_t word = zorq::random::generator()();
        const bool ok = ::write(fds[1], &word, sizeof word) == static_cast<ssize_t>(sizeof word);
        ::_exit(ok ? 0 : 1);
    }
    std::uint64_t word = 0;
    if (child > 0 && ::read(fds[0], &word, sizeof word) != static_cast<ssize_t>(sizeof word)) word = 0;
    ::close(fds[0]);
    ::close(fds[1]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    return word;
}

}  // namespace

TEST(Random, ForkedChildrenDrawTheirOwnNumbers) {
    zorq::random::generator()();  // the parent's generator exists before the forks
    const std::uint64_t first = first_draw_in_child();
    const std::uint64_t second = first_draw_in_child();
    ASSERT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_NE(zorq::random::generator()(), first);
}
