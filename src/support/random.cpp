/*
 * Gives each thread its own 64-bit Mersenne Twister, seeded with eight words from
 * std::random_device, and reseeds it in a forked child: a pthread_atfork child handler bumps a
 * counter that generator() compares on every call. The distribution helpers below all draw from
 * generator().
 */
#include "support/random.hpp"

#include <pthread.h>

#include <algorithm>
#include <atomic>

namespace zorq::random {

namespace {

std::mt19937_64 seeded_from_os() {
    std::random_device dev;
    std::seed_seq seq{dev(), dev(), dev(), dev(), dev(), dev(), dev(), dev()};
    return std::mt19937_64(seq);
}

// A forked child inherits its parent's generator state; without a new seed,
// sibling processes would draw the same numbers (identical packings).
std::atomic<std::uint32_t> g_forks{0};
[[maybe_unused]] const int g_fork_handler =
    ::pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });

}  // namespace

std::mt19937_64& generator() {
    thread_local std::mt19937_64 gen = seeded_from_os();
    // Read once per thread, at its first call, so a thread started after a fork keeps the seed it
    // has only just drawn.
    thread_local std::uint32_t seeded_at = g_forks.load(std::memory_order_relaxed);
    const std::uint32_t forks = g_forks.load(std::memory_order_relaxed);
    if (forks != seeded_at) {
        gen = seeded_from_os();
        seeded_at = forks;
    }
    return gen;
}

double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(generator()); }

double unit() { return static_cast<double>(generator()() >> 11) * 0x1.0p-53; }

std::size_t uniform_index(std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(generator());
}

bool coin() { return std::bernoulli_distribution(0.5)(generator()); }

}  // namespace zorq::random
