#include "support/random.hpp"

#include <algorithm>

namespace zorq::random {

std::mt19937_64& generator() {
    thread_local std::mt19937_64 gen = [] {
        std::random_device dev;
        std::seed_seq seq{dev(), dev(), dev(), dev(), dev(), dev(), dev(), dev()};
        return std::mt19937_64(seq);
    }();
    return gen;
}

double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(generator()); }

double unit() { return static_cast<double>(generator()() >> 11) * 0x1.0p-53; }

std::size_t uniform_index(std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(generator());
}

bool coin() { return std::bernoulli_distribution(0.5)(generator()); }

}  // namespace zorq::random
