// The per-thread random generator, seeded from the operating system.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

namespace zorq::random {

std::mt19937_64& generator();

// Uniform in [lo, hi).
double uniform(double lo, double hi);

// Uniform in [0, 1): the top 53 bits of one 64-bit word times 2^-53.
double unit();

// Uniform integer in [lo, hi] (inclusive).
std::size_t uniform_index(std::size_t lo, std::size_t hi);

bool coin();

template <class T>
void shuffle(std::span<T> items) {
    std::shuffle(items.begin(), items.end(), generator());
}

}  // namespace zorq::random
