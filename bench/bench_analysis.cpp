// Times the RDF and MSD kernels on one worker and on the full process-wide
// pool. The pool size is fixed when the pool is first used, so the program
// runs itself a second time with ZORQ_NUM_THREADS=1 for the one-worker
// figures. The calling thread only waits while the workers compute, so a
// pool of n workers keeps n cores busy and the process's CPU time is the
// workers' time: pairs per CPU second is the rate of one core.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>

#include <sys/resource.h>

#include "bench/self_measure.hpp"
#include "core/msd.hpp"
#include "core/rdf.hpp"
#include "support/pool.hpp"

namespace {

using namespace zorq;

constexpr std::size_t kRdfAtoms = 10000, kRdfFrames = 100, kRdfBins = 200;
constexpr double kRdfCutoff = 10.0, kDensity = 0.1;  // atoms per Å³, about a liquid
constexpr std::size_t kMsdAtoms = 1000, kMsdFrames = 1000;

struct Timing {
    double wall = 0.0;  // s
    double cpu = 0.0;   // s, all threads of the process (the waiting caller adds next to nothing)
};

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    return sec(u.ru_utime) + sec(u.ru_stime);
}

template <class F>
Timing timed(F&& run) {
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    run();
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - t0;
    return {wall.count(), cpu_seconds() - cpu0};
}

std::vector<std::size_t> all_rows(std::size_t n) {
    std::vector<std::size_t> rows(n);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    return rows;
}

Array3 cubic_cells(std::size_t frames, double l) {
    Array3 c(frames, 3, 3);
    for (std::size_t f = 0; f < frames; ++f) c(f, 0, 0) = c(f, 1, 1) = c(f, 2, 2) = l;
    return c;
}

struct RdfRun {
    Timing time;
    double pairs = 0.0;  // ordered pairs within the cut-off, all frames
};

RdfRun run_rdf() {
    const double l = std::cbrt(static_cast<double>(kRdfAtoms) / kDensity);
    std::mt19937_64 gen(42);
    std::uniform_real_distribution<double> u(0.0, l);
    Array3 positions(kRdfFrames, kRdfAtoms, 3);
    for (double& v : positions.data) v = u(gen);
    const Array3 cells = cubic_cells(kRdfFrames, l);
    const auto rows = all_rows(kRdfAtoms);

    RdfResult res;
    RdfRun run;
    run.time = timed([&] { res = compute_rdf_core(positions, cells, rows, rows, kRdfCutoff, kRdfBins); });
    // The counts back from g(r) and the ideal-gas norm of each shell.
    const double dr = kRdfCutoff / kRdfBins, n = static_cast<double>(kRdfAtoms);
    for (std::size_t i = 0; i < kRdfBins; ++i) {
        const double lo = dr * static_cast<double>(i), hi = lo + dr;
        const double shell = 4.0 / 3.0 * M_PI * (hi * hi * hi - lo * lo * lo);
        run.pairs += std::round(res.g_r[i] * n / (l * l * l) * shell * n * static_cast<double>(kRdfFrames));
    }
    return run;
}

Timing run_msd() {
    const double l = 30.0;
    std::mt19937_64 gen(7);
    std::normal_distribution<double> step(0.0, 0.5);
    std::uniform_real_distribution<double> start(0.0, l);
    Array3 positions(kMsdFrames, kMsdAtoms, 3);
    for (std::size_t i = 0; i < kMsdAtoms; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            double x = start(gen);
            for (std::size_t f = 0; f < kMsdFrames; ++f, x += step(gen)) positions(f, i, c) = x - l * std::floor(x / l);
        }
    }
    const Array3 cells = cubic_cells(kMsdFrames, l);
    const auto rows = all_rows(kMsdAtoms);
    MsdResult res;
    return timed([&] { res = compute_msd_core(positions, cells, rows, 0, 1.0); });
}

void print_measurements() {
    const RdfRun rdf = run_rdf();
    const Timing msd = run_msd();
    std::printf("%.17g %.17g %.17g %.17g %.17g %zu\n", rdf.time.wall, rdf.time.cpu, rdf.pairs, msd.wall, msd.cpu,
                global_pool().size());
}

struct Measurements {
    Timing rdf, msd;
    double pairs = 0.0;
    std::size_t workers = 0;
};

bool read_measurements(const std::string& command, Measurements& m) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    const int got = std::fscanf(pipe, "%lf %lf %lf %lf %lf %zu", &m.rdf.wall, &m.rdf.cpu, &m.pairs, &m.msd.wall,
                                &m.msd.cpu, &m.workers);
    return pclose(pipe) == 0 && got == 6;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::is_measuring_run(argc, argv)) {
        print_measurements();
        return 0;
    }
    Measurements one, full;
    if (!read_measurements(bench::measuring_command(argv[0], true), one) ||
        !read_measurements(bench::measuring_command(argv[0], false), full)) {
        std::fprintf(stderr, "bench_analysis: a measuring run failed\n");
        return 1;
    }

    std::printf("RDF: %zu atoms x %zu frames, orthogonal box, r_max %.0f A, %zu bins\n", kRdfAtoms, kRdfFrames,
                kRdfCutoff, kRdfBins);
    std::printf("  1 worker: %.3f s   full pool (%zu workers): %.3f s   speed-up %.2fx\n", one.rdf.wall, full.workers,
                full.rdf.wall, one.rdf.wall / full.rdf.wall);
    std::printf(
        "  pairs within the cut-off: %.3g; per second per core: %.3g (1 worker), %.3g (full pool); target 2e7\n",
        one.pairs, one.pairs / one.rdf.cpu, full.pairs / full.rdf.cpu);
    std::printf("MSD: %zu atoms x %zu frames, every lag\n", kMsdAtoms, kMsdFrames);
    std::printf("  1 worker: %.3f s   full pool (%zu workers): %.3f s   speed-up %.2fx\n", one.msd.wall, full.workers,
                full.msd.wall, one.msd.wall / full.msd.wall);
    return 0;
}
