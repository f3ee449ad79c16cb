// Serial against parallel UFF force evaluation and relaxation on a periodic
// box of about 5,000 atoms, and what each part of the pair list that only
// makes it faster gains along a relaxation path. Prints ratios measured in
// this run. `bench_uff layer NAME THREADS` runs that path once with the part
// NAME turned off ("none": all on), for instruction counts under callgrind.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

struct Layer {
    const char* name;
    bool PairLayers::* flag;
};
const Layer kLayers[] = {{"reuse", &PairLayers::reuse},
                         {"inner_list", &PairLayers::inner_list},
                         {"single_precision", &PairLayers::single_precision},
                         {"near_cell", &PairLayers::near_cell}};

PairLayers without(const char* name) {
    PairLayers layers;
    for (const Layer& layer : kLayers)
        if (std::strcmp(layer.name, name) == 0) layers.*layer.flag = false;
    return layers;
}

// Evaluations along a relaxation path: after each, every atom moves along
// its force, the strongest by 0.05 Å, as late in a relaxation.
void relaxation_path(UffSystem& s, const PairLayers& layers, std::size_t threads) {
    ForceFieldCache cache(kLjCore, layers);
    for (int step = 0; step < 100; ++step) {
        s.compute_forces_with_threads(threads, 6.0, cache);
        double strongest = 0.0;
        for (const UffAtom& a : s.atoms) strongest = std::max(strongest, a.force.norm());
        if (strongest == 0.0) return;
        for (UffAtom& a : s.atoms) a.position += a.force * (0.05 / strongest);
    }
}

// Time along the path with each part turned off, over time with all on;
// best of `repeats` rounds, each running every variant once.
void print_layers(const UffSystem& box, std::size_t threads, std::size_t repeats) {
    constexpr std::size_t kVariants = std::size(kLayers) + 1;
    std::vector<double> best(kVariants, 1e300);
    for (std::size_t r = 0; r < repeats; ++r) {
        for (std::size_t v = 0; v < kVariants; ++v) {
            UffSystem s = box;
            const PairLayers layers = v == 0 ? PairLayers{} : without(kLayers[v - 1].name);
            const auto start = std::chrono::steady_clock::now();
            relaxation_path(s, layers, threads);
            best[v] =
                std::min(best[v], std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    std::printf("\npair list parts, %zu thread(s): all on %.1f ms for 100 steps; time without each, over all on\n",
                threads, best[0] * 1e3);
    for (std::size_t v = 1; v < kVariants; ++v) std::printf("  %-18s %6.2fx\n", kLayers[v - 1].name, best[v] / best[0]);
}

}  // namespace

int main(int argc, char** argv) {
    // 8 x 8 x 9 grid sites holding butane, ethylene and methanol in turn.
    const UffSystem box = fixtures::molecule_box(8, 8, 9, 7.5, 1);
    if (argc == 4 && std::strcmp(argv[1], "layer") == 0) {
        UffSystem s = box;
        relaxation_path(s, without(argv[2]), std::strtoul(argv[3], nullptr, 10));
        return 0;
    }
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
    print_layers(box, 1, 5);
    print_layers(box, 4, 5);
    return 0;
}
