// All-pairs distances and the neighbour list of a System on one worker and
// on the full process-wide pool, for 2,000 and 10,000 atoms. The pool size
// is fixed at its first use, so the program runs itself again with
// ZORQ_NUM_THREADS=1 for the one-worker times.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/self_measure.hpp"
#include "core/builder/system.hpp"
#include "support/pool.hpp"

namespace {

using namespace zorq;

constexpr std::size_t kSizes[] = {2000, 10000};
constexpr double kDensity = 0.1;  // atoms per Å³, about a liquid
constexpr double kCutoff = 5.0;

System random_box(std::size_t n) {
    const double l = std::cbrt(static_cast<double>(n) / kDensity);
    System s({l, 0, 0, 0, l, 0, 0, 0, l});
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(0.0, l);
    s.atoms.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        s.atoms[k].pos = {u(gen), u(gen), u(gen)};
        s.atoms[k].id = k;
        s.atoms[k].element = "O";
    }
    return s;
}

template <class F>
double seconds(F&& run) {
    const auto t0 = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Best of three, so that a moment of load elsewhere counts less.
template <class F>
double best_seconds(F&& run) {
    double best = 1e300;
    for (int k = 0; k < 3; ++k) best = std::min(best, seconds(run));
    return best;
}

void print_measurements() {
    for (std::size_t n : kSizes) {
        const System s = random_box(n);
        std::size_t sink = 0;
        const double distances = best_seconds([&] { sink += s.get_all_distances(true).size(); });
        const double neighbors = best_seconds([&] { sink += s.get_neighbor_list(kCutoff).size(); });
        std::printf("%.17g %.17g %zu\n", distances, neighbors, sink > 0 ? global_pool().size() : 0);
    }
}

struct Times {
    double distances = 0.0, neighbors = 0.0;
    std::size_t workers = 0;
};

// Runs the measuring command to its end, so that the two runs never overlap.
bool measure(const std::string& command, std::vector<Times>& out) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    Times t;
    while (std::fscanf(pipe, "%lf %lf %zu", &t.distances, &t.neighbors, &t.workers) == 3) out.push_back(t);
    return pclose(pipe) == 0 && out.size() == std::size(kSizes);
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::is_measuring_run(argc, argv)) {
        print_measurements();
        return 0;
    }
    std::vector<Times> one, full;
    if (!measure(bench::measuring_command(argv[0], true), one) ||
        !measure(bench::measuring_command(argv[0], false), full)) {
        std::fprintf(stderr, "bench_geometry: a measuring run failed\n");
        return 1;
    }
    std::printf("%-28s %9s %9s %9s\n", "", "1 worker", "full pool", "speed-up");
    for (std::size_t k = 0; k < std::size(kSizes); ++k) {
        const std::string d = "distances, " + std::to_string(kSizes[k]) + " atoms";
        const std::string nl = "neighbour list, " + std::to_string(kSizes[k]) + " atoms";
        std::printf("%-28s %8.3fs %8.3fs %8.2fx\n", d.c_str(), one[k].distances, full[k].distances,
                    one[k].distances / full[k].distances);
        std::printf("%-28s %8.3fs %8.3fs %8.2fx\n", nl.c_str(), one[k].neighbors, full[k].neighbors,
                    one[k].neighbors / full[k].neighbors);
    }
    std::printf("full pool: %zu workers\n", full.front().workers);
    return 0;
}
