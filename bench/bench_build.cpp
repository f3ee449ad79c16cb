// Packing benchmark: builds each example recipe and splits the time between
// template preparation and placement, timed from the builder's own progress
// lines. Each recipe is built again with 4 and 16 times as many copies: the
// placement time should grow with the atom count and the preparation time
// should not grow beyond the grid set-up, since each template is prepared
// once per build whatever the number of copies.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/builder/config.hpp"
#include "core/builder/model.hpp"
#include "core/cli/build.hpp"
#include "line_clock.hpp"

using namespace zorq;
using bench::Clock;
using bench::LineClock;

namespace {

struct Timing {
    double smiles = 0;       // seconds spent making templates from the recipe's inputs
    double preparation = 0;  // build start to "Starting molecule placement..."
    double placement = 0;    // that line to "Finished placement ..."
    std::size_t atoms = 0;
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Clock::time_point arrival(const std::vector<std::pair<Clock::time_point, std::string>>& lines,
                          const std::string& prefix) {
    for (const auto& [when, text] : lines)
        if (text.rfind(prefix, 0) == 0) return when;
    std::fprintf(stderr, "progress line \"%s\" not seen\n", prefix.c_str());
    std::exit(1);
}

Timing build_once(const std::string& path, std::size_t scale) {
    auto recipe = Recipe::from_yaml(path);
    if (!recipe) {
        std::fprintf(stderr, "%s\n", recipe.error().message().c_str());
        std::exit(1);
    }
    for (ComponentConfig& c : recipe->components) {
        if (c.polymer_params) c.polymer_params->n_chains *= scale;
        c.count = c.count.value_or(1) * scale;
    }
    Builder builder;
    Timing timing;
    LineClock clock;
    const auto t0 = Clock::now();
    auto loaded = cli::load_templates(builder, *recipe, std::filesystem::path(path).parent_path());
    const auto t1 = Clock::now();
    builder.recipe = std::move(*recipe);
    auto built = loaded ? builder.build() : Status(std::unexpected(loaded.error()));
    const auto lines = clock.stop();
    if (!built) {
        std::fprintf(stderr, "%s\n", built.error().message().c_str());
        std::exit(1);
    }
    const auto start = arrival(lines, "Starting molecule placement");
    timing.smiles = seconds(t1 - t0);
    timing.preparation = seconds(start - t1);
    timing.placement = seconds(arrival(lines, "Finished placement") - start);
    timing.atoms = builder.system->atoms.size();
    return timing;
}

// The fastest of a few runs, phase by phase.
Timing best_of(const std::string& path, std::size_t scale, int runs) {
    Timing best = build_once(path, scale);
    for (int r = 1; r < runs; ++r) {
        Timing t = build_once(path, scale);
        best.smiles = std::min(best.smiles, t.smiles);
        best.preparation = std::min(best.preparation, t.preparation);
        best.placement = std::min(best.placement, t.placement);
    }
    return best;
}

}  // namespace

int main() {
    const std::string examples = ZORQ_EXAMPLES;
    std::printf("%-20s %5s %8s %10s %12s %12s %8s %14s %12s %12s\n", "recipe", "scale", "atoms", "smiles ms",
                "prepare ms", "place ms", "prep %", "place atoms/s", "place ratio", "prep ratio");
    for (const char* name : {"water_nacl.yaml", "polymer_melt.yaml"}) {
        const std::string path = examples + "/" + name;
        Timing base;
        for (std::size_t scale : {1u, 4u, 16u}) {
            Timing t = best_of(path, scale, 3);
            if (scale == 1) base = t;
            const double total = t.preparation + t.placement;
            std::printf("%-20s %5zu %8zu %10.2f %12.2f %12.3f %7.1f%% %14.0f %12.2f %12.2f\n", name, scale, t.atoms,
                        t.smiles * 1e3, t.preparation * 1e3, t.placement * 1e3, 100.0 * t.preparation / total,
                        static_cast<double>(t.atoms) / t.placement, t.placement / base.placement,
                        t.preparation / base.preparation);
        }
    }
    std::printf(
        "\nplace ratio: placement time against the scale-1 build of the same recipe (linear: close to the\n"
        "atom ratio, 4 and 16); prep ratio: preparation time against scale 1 (close to 1).\n");
    return 0;
}
