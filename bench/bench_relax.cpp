// Relaxation benchmark: the example polymer melt, built and relaxed as the
// build command line relaxes it (threshold 1, cutoff 6, 1000 steps), once
// for each of a few fixed seeds of the thread's generator. Prints, per
// build, the stop reason, the steps taken, the relaxation time, and the
// longest C-C bond and the number of C-C bonds over 1.7 Å before and after;
// then the means. A build whose bonds stretch during relaxation ends with
// C-C bonds far over 1.7 Å.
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
#include "core/builder/relax.hpp"
#include "core/cli/build.hpp"
#include "line_clock.hpp"
#include "support/random.hpp"

using namespace zorq;
using bench::Clock;
using bench::LineClock;

namespace {

struct Bonds {
    double longest = 0.0;
    std::size_t over = 0;  // C-C bonds longer than 1.7 Å
};

Bonds carbon_bonds(const System& system) {
    Bonds out;
    for (const Bond& b : system.bonds) {
        if (system.atoms[b.i].element != "C" || system.atoms[b.j].element != "C") continue;
        const double length = minimum_image(system, system.atoms[b.i].pos - system.atoms[b.j].pos).norm();
        out.longest = std::max(out.longest, length);
        out.over += length > 1.7;
    }
    return out;
}

System build_melt(const std::string& path) {
    auto recipe = Recipe::from_yaml(path);
    Builder builder;
    LineClock quiet;  // takes the progress lines
    Status built = recipe ? cli::load_templates(builder, *recipe, std::filesystem::path(path).parent_path())
                          : Status(std::unexpected(recipe.error()));
    if (built) {
        builder.recipe = std::move(*recipe);
        built = builder.build();
    }
    quiet.stop();
    if (!built) {
        std::fprintf(stderr, "%s\n", built.error().message().c_str());
        std::exit(1);
    }
    return std::move(*builder.system);
}

struct Run {
    std::string reason;
    std::size_t steps = 0;
    double seconds = 0.0;
};

// Relaxes with the report on and reads the stop reason and the last
// iteration from it.
Run relax_melt(System& system, const RelaxParams& params) {
    LineClock clock;
    const auto start = Clock::now();
    relax::minimize(system, params);
    const auto stop = Clock::now();
    const auto lines = clock.stop();
    Run run;
    run.seconds = std::chrono::duration<double>(stop - start).count();
    run.steps = params.steps;
    for (const auto& [when, text] : lines)
        if (text.rfind("Reason: ", 0) == 0) run.reason = text.substr(8, text.find(' ', 8) - 8);
    // A converged run's last row shows the reason in its status column.
    for (const auto& [when, text] : lines)
        if (text.find(" | " + run.reason) != std::string::npos) run.steps = std::stoul(text.substr(0, 6)) + 1;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = std::string(ZORQ_EXAMPLES) + "/polymer_melt.yaml";
    const unsigned builds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 10;
    RelaxParams params;
    params.verbose = true;
    std::printf("%5s %6s %7s %10s %9s %9s %10s %9s %9s\n", "seed", "atoms", "before", "over 1.7", "reason", "steps",
                "relax s", "after", "over 1.7");
    double total_seconds = 0.0, total_steps = 0.0;
    std::size_t stretched = 0;
    for (unsigned seed = 1; seed <= builds; ++seed) {
        random::generator().seed(seed);
        System system = build_melt(path);
        const Bonds before = carbon_bonds(system);
        const Run run = relax_melt(system, params);
        const Bonds after = carbon_bonds(system);
        total_seconds += run.seconds;
        total_steps += static_cast<double>(run.steps);
        stretched += after.over > 0;
        std::printf("%5u %6zu %7.3f %10zu %9s %9zu %10.2f %9.3f %9zu\n", seed, system.atoms.size(), before.longest,
                    before.over, run.reason.c_str(), run.steps, run.seconds, after.longest, after.over);
    }
    std::printf("\nmean relaxation %.2f s, mean steps %.0f, builds with C-C bonds over 1.7 A after: %zu of %u\n",
                total_seconds / builds, total_steps / builds, stretched, builds);
    return 0;
}
