/*
 * Tests the thread pool. map returns results in index order, parallel_for runs each index once,
 * and fold_reduce gives the same total on repeated runs for one pool size. Exceptions from tasks
 * reach the caller, and the pool stays usable afterwards, including nested calls. for_chunks runs
 * a caller function on the calling thread while workers process chunks, and it waits for all
 * chunks even when that function throws. The last cases check how ZORQ_NUM_THREADS sets the
 * default size and that a forked child can use the parent's global pool at its existing size.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "support/pool.hpp"

using namespace zorq;

TEST(Pool, MapKeepsIndexOrderAndForCoversEveryIndexOnce) {
    Pool pool(4);
    // Each slot is checked against its own index, so results placed out of order would fail.
    auto squares = pool.map<std::size_t>(1000, [](std::size_t i) { return i * i; });
    for (std::size_t i = 0; i < squares.size(); ++i) ASSERT_EQ(squares[i], i * i);
    std::vector<int> hits(777, 0);
    pool.parallel_for(hits.size(), [&](std::size_t i) { ++hits[i]; });
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](int h) { return h == 1; }));
    // Zero items gives an empty vector.
    EXPECT_TRUE(pool.map<int>(0, [](std::size_t) { return 1; }).empty());
}

TEST(Pool, FoldReduceIsRepeatableForOnePoolSize) {
    std::vector<double> values(10007);
    // Harmonic terms vary widely in size, so a different grouping of partial sums would change the
    // rounded total; exact equality over 20 runs needs the same grouping every time.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = 1.0 / (1.0 + static_cast<double>(i));
    auto sum = [&](Pool& pool) {
        return pool.fold_reduce(
            values.size(), 0.0, [&](double& acc, std::size_t i) { acc += values[i]; },
            [](double a, double b) { return a + b; });
    };
    Pool pool(3);
    double first = sum(pool);
    for (int k = 0; k < 20; ++k) EXPECT_EQ(sum(pool), first);
    // The sequential sum groups terms differently, so only closeness is required here.
    EXPECT_NEAR(first, std::accumulate(values.begin(), values.end(), 0.0), 1e-10);
}

TEST(Pool, TaskExceptionReachesTheCaller) {
    Pool pool(2);
    EXPECT_THROW(pool.parallel_for(100,
                                   [](std::size_t i) {
                                       // Only index 57 throws; parallel_for must pass that same
                                       // exception type out to the caller.
                                       if (i == 57) throw std::runtime_error("boom");
                                   }),
                 std::runtime_error);
    // The pool still works afterwards, also for calls nested in a task.
    std::vector<std::size_t> out(8);
    // Each task calls fold_reduce on the same pool; out[i] sums 0 through i, for example out[3] =
    // 0+1+2+3 = 6.
    pool.parallel_for(8, [&](std::size_t i) {
        out[i] = pool.fold_reduce(
            i + 1, std::size_t{0}, [](std::size_t& a, std::size_t j) { a += j; },
            [](std::size_t a, std::size_t b) { return a + b; });
    });
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], i * (i + 1) / 2);
}

TEST(Pool, CallerWorksMeanwhileAndWaitsForTheJob) {
    // The caller takes each chunk's result as it is marked done, while the
    // workers go on; it also waits for the job when its own work fails.
    Pool pool(3);
    const std::size_t n = 64;
    // The release store and acquire load on each flag make the value[i] write visible to the
    // caller before it reads it.
    std::vector<std::atomic<bool>> done(n);
    std::vector<std::size_t> value(n, 0);
    std::size_t taken = 0;
    const std::thread::id caller = std::this_thread::get_id();
    bool on_caller = false;
    pool.for_chunks(
        n, 1,
        [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                value[i] = i * 3;
                done[i].store(true, std::memory_order_release);
            }
        },
        [&] {
            on_caller = std::this_thread::get_id() == caller;
            for (std::size_t i = 0; i < n; ++i) {
                while (!done[i].load(std::memory_order_acquire)) std::this_thread::yield();
                taken += value[i];
            }
        });
    EXPECT_TRUE(on_caller);
    // The sum of 3i for i below 64 is 3·64·63/2 = 6048.
    EXPECT_EQ(taken, 3 * n * (n - 1) / 2);

    std::atomic<std::size_t> finished{0};
    EXPECT_THROW(pool.for_chunks(
                     n, 1,
                     [&](std::size_t b, std::size_t e) {
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         finished += e - b;
                     },
                     [] { throw std::logic_error("caller failed"); }),
                 std::logic_error);
    // Although the caller throws at once, all 64 items are finished before the exception surfaces.
    EXPECT_EQ(finished.load(), n);
    // A task's failure comes before the caller's.
    EXPECT_THROW(pool.for_chunks(
                     n, 1,
                     [](std::size_t b, std::size_t e) {
                         // Only the chunk that holds index 7 throws.
                         if (b <= 7 && 7 < e) throw std::runtime_error("task failed");
                     },
                     [] { throw std::logic_error("caller failed"); }),
                 std::runtime_error);
}

TEST(Pool, DefaultSizeFromTheEnvironment) {
    // hardware_concurrency may return 0, so the fallback is at least 1.
    const std::size_t per_processor = std::max(1u, std::thread::hardware_concurrency());
    struct Case {
        const char* value;
        std::size_t size;
    } cases[] = {{"8", 8},
                 {"+8", 8},
                 {"0012", 12},
                 {"0", per_processor},
                 {"abc", per_processor},
                 {"-2", per_processor},
                 {" 8", per_processor},
                 {"8 ", per_processor},
                 {"", per_processor},
                 {"+", per_processor},
                 {"++8", per_processor},
                 {"18446744073709551616", per_processor}};
    // Only unsigned decimal text above zero is taken, with at most one plus sign and leading zeros
    // allowed. Zero, a minus, spaces, empty text, a second sign and 2^64 fall back to the
    // processor count.
    for (const auto& c : cases) {
        ::setenv("ZORQ_NUM_THREADS", c.value, 1);
        EXPECT_EQ(default_pool_size(), c.size) << '"' << c.value << '"';
    }
    ::unsetenv("ZORQ_NUM_THREADS");
    EXPECT_EQ(default_pool_size(), per_processor);
}

TEST(Pool, ForkedChildStartsWorkersOfTheParentsCount) {
    ASSERT_TRUE(init_global_pool(3));
    auto squares_sum = [] {
        auto squares = global_pool().map<std::size_t>(1000, [](std::size_t i) { return i * i; });
        return std::accumulate(squares.begin(), squares.end(), std::size_t{0});
    };
    // The sum of i² for i below 1000 is 999·1000·1999/6 = 332,833,500.
    const std::size_t expected = 999u * 1000u * 1999u / 6u;
    ASSERT_EQ(squares_sum(), expected);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A child that waits on workers it does not have ends by the alarm.
        ::alarm(30);
        ::setenv("ZORQ_NUM_THREADS", "5", 1);
        // In the child, init_global_pool(2) must fail because a pool already exists, and the value
        // 5 in the environment has no effect. The pool still reports size 3 and computes the same
        // sum.
        const bool ok = !init_global_pool(2) && squares_sum() == expected && global_pool().size() == 3;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child exits with 0 only if all three checks held.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    EXPECT_EQ(squares_sum(), expected);
}
