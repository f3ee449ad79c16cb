// Serial against parallel UFF force evaluation and relaxation on a periodic
// box of about 5,000 atoms. Prints speed-up ratios measured in this run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "engines/uff/optimizer.hpp"
#include "tests/cpp/uff/fixtures.hpp"

using namespace zorq::uff;

namespace {

const std::vector<std::size_t> kThreadCounts = {1, 2, 4};

// Best time per thread count over `repeats` rounds, each round running every
// thread count once on a fresh copy, so that a change in machine load
// affects all of them alike.
std::vector<double> best_times(const UffSystem& original, std::size_t repeats,
                               const std::function<void(UffSystem&, std::size_t)>& work) {
    std::vector<double> best(kThreadCounts.size(), 1e300);
    for (std::size_t r = 0; r < repeats; ++r) {
        for (std::size_t k = 0; k < kThreadCounts.size(); ++k) {
            UffSystem s = original;
            const auto start = std::chrono::steady_clock::now();
            work(s, kThreadCounts[k]);
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            best[k] = std::min(best[k], t);
        }
    }
    return best;
}

void print_row(const char* name, const std::vector<double>& t) {
    std::printf("%-30s %10.2f %9.2fx %9.2fx\n", name, t[0] * 1e3, t[0] / t[1], t[0] / t[2]);
}

}  // namespace

int main() {
    // 8 x 8 x 9 grid sites holding butane, ethylene and methanol in turn.
    const UffSystem box = fixtures::molecule_box(8, 8, 9, 7.5, 1);
    std::printf("atoms: %zu, bonds: %zu\n", box.atoms.size(), box.bonds.size());

    const auto eval = best_times(
        box, 30, [](UffSystem& s, std::size_t threads) { fixtures::compute_forces_with_threads(s, threads, 6.0); });
    // A threshold of 0 runs every iteration, so all thread counts do the same work.
    const auto relax = best_times(box, 3, [](UffSystem& s, std::size_t threads) {
        const UffOptimizer opt{.threshold = 0.0,
                               .cutoff = 6.0,
                               .max_step = 0.5,
                               .max_iter = 200,
                               .num_threads = threads,
                               .history_size = 10,
                               .verbose = false};
        opt.optimize(s);
    });

    std::printf("%-30s %10s %10s %10s\n", "", "serial ms", "2 threads", "4 threads");
    print_row("force evaluation", eval);
    print_row("relaxation, 200 FIRE steps", relax);
    return 0;
}
