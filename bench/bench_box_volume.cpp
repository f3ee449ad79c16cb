// Builds of a few waters in boxes from 20 Å to the longest edge a box may
// have, and of 50 waters at a gas density, each box in a process of its own
// so that its peak memory is its own. Prints per box the best time of a few
// builds (template preparation, placement and packing) and the peak
// resident memory of the process, and both as ratios to the 20 Å box of as
// many waters measured in the same run: a build costs what its atoms do,
// whatever the box's volume.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/builder/model.hpp"
#include "core/builder/smiles.hpp"
#include "line_clock.hpp"
#include "self_measure.hpp"
#include "support/random.hpp"

using namespace zorq;

namespace {

struct Box {
    const char* name;
    std::size_t waters;
    double edge;     // Å, or 0 for a box sized from the density
    double density;  // g/cm³
};

// Builds per box: this many, or as many as take a second.
constexpr int kRepeats = 20;
constexpr double kBudget = 1.0;  // s

constexpr Box kBoxes[] = {
    {"10 waters, 20 A cube", 10, 20.0, 0.0},     {"10 waters, 600 A cube", 10, 600.0, 0.0},
    {"10 waters, 1000 A cube", 10, 1000.0, 0.0}, {"10 waters, 1e5 A cube", 10, 1e5, 0.0},
    {"10 waters, 1e9 A cube", 10, 1e9, 0.0},     {"50 waters, 20 A cube", 50, 20.0, 0.0},
    {"50 waters, 1e-6 g/cm3", 50, 0.0, 1e-6},
};

// Builds box k a few times; prints its atoms, the best time in seconds and
// the peak MiB.
int measure_one(std::size_t k) {
    const Box& box = kBoxes[k];
    random::generator().seed(1);
    auto water = parse_smiles("O");
    if (!water) return 1;
    ComponentConfig component;
    component.name = "W";
    component.count = box.waters;
    Recipe recipe;
    recipe.system.density = box.density;
    if (box.edge > 0.0) recipe.system.cell_shape = std::array<double, 3>{box.edge, box.edge, box.edge};
    recipe.components = {component};
    double best = 1e300, spent = 0.0;
    std::size_t atoms = 0;
    for (int r = 0; r < kRepeats && spent < kBudget; ++r) {
        Builder builder;
        builder.add_template("W", *water);
        builder.recipe = recipe;
        bench::LineClock quiet;  // takes the progress lines
        const auto start = bench::Clock::now();
        const Status built = builder.build();
        const double seconds = std::chrono::duration<double>(bench::Clock::now() - start).count();
        best = std::min(best, seconds);
        spent += seconds;
        quiet.stop();
        if (!built) {
            std::fprintf(stderr, "%s: %s\n", box.name, built.error().message().c_str());
            return 1;
        }
        atoms = builder.system->atoms.size();
    }
    std::printf("%zu %.6f %.3f\n", atoms, best, bench::peak_memory_mib());
    return 0;
}

struct Measured {
    std::size_t atoms = 0;
    double seconds = 0.0, mib = 0.0;
};

std::optional<Measured> measure(const char* self, std::size_t k) {
    const std::string command = bench::measuring_command(self, false) + " " + std::to_string(k);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    Measured m;
    const bool read = std::fscanf(pipe, "%zu %lf %lf", &m.atoms, &m.seconds, &m.mib) == 3;
    if (pclose(pipe) != 0 || !read) return std::nullopt;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (bench::is_measuring_run(argc, argv)) return argc > 2 ? measure_one(std::strtoul(argv[2], nullptr, 10)) : 1;
    std::printf("%-24s %6s %10s %10s %12s %12s\n", "box", "atoms", "build s", "peak MiB", "time / 20 A",
                "memory / 20 A");
    std::optional<Measured> base;  // the 20 Å box of as many waters
    for (std::size_t k = 0; k < std::size(kBoxes); ++k) {
        const auto m = measure(argv[0], k);
        if (!m) {
            std::printf("%-24s failed\n", kBoxes[k].name);
            continue;
        }
        if (kBoxes[k].edge == 20.0) base = m;
        std::printf("%-24s %6zu %10.4f %10.1f %12.2f %12.2f\n", kBoxes[k].name, m->atoms, m->seconds, m->mib,
                    base ? m->seconds / base->seconds : 0.0, base ? m->mib / base->mib : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
