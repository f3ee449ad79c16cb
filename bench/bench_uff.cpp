// Serial against parallel UFF force evaluation and relaxation on a periodic
// box of about 5,000 atoms. Prints speed-up ratios measured in this run.
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "engines/uff/optimizer.hpp"
#include "tests/cpp/uff/fixtures.hpp"

using namespace zorq::uff;

namespace {

double seconds(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `repeats` runs, each on a fresh copy of the system.
double best_time(const UffSystem& original, std::size_t repeats, const std::function<void(UffSystem&)>& work) {
    double best = 1e300;
    for (std::size_t r = 0; r < repeats; ++r) {
        UffSystem s = original;
        best = std::min(best, seconds([&] { work(s); }));
    }
    return best;
}

}  // namespace

int main() {
    // 8 x 8 x 8 grid sites holding butane, ethylene and methanol in turn.
    const UffSystem box = fixtures::molecule_box(8, 7.5, 1);
    std::printf("atoms: %zu, bonds: %zu\n", box.atoms.size(), box.bonds.size());
    const std::vector<std::size_t> thread_counts = {1, 2, 4};

    std::vector<double> eval, relax;
    for (std::size_t threads : thread_counts) {
        eval.push_back(best_time(box, 15, [&](UffSystem& s) { s.compute_forces_with_threads(threads, 6.0); }));
    }
    // A threshold of 0 runs every iteration, so all thread counts do the same work.
    const UffOptimizer base{.threshold = 0.0, .cutoff = 6.0, .max_step = 0.5, .max_iter = 200,
                            .num_threads = 1, .history_size = 10, .verbose = false};
    for (std::size_t threads : thread_counts) {
        UffOptimizer opt = base;
        opt.num_threads = threads;
        relax.push_back(best_time(box, 3, [&](UffSystem& s) { opt.optimize(s); }));
    }
    std::printf("%-28s %10s %10s %10s\n", "", "serial", "2 threads", "4 threads");
    std::printf("%-28s %10.2f %9.2fx %9.2fx\n", "force evaluation (ms, x)", eval[0] * 1e3, eval[0] / eval[1],
                eval[0] / eval[2]);
    std::printf("%-28s %10.2f %9.2fx %9.2fx\n", "relaxation, 200 steps (ms, x)", relax[0] * 1e3,
                relax[0] / relax[1], relax[0] / relax[2]);
    return 0;
}
