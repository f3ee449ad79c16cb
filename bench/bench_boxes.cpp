// Boxes with rings and chains, built and relaxed as the build command line
// relaxes them (threshold 1, cutoff 6, 1000 steps), 20 seeded builds each
// (or as many as the first argument says). Prints per box: the builds with
// bonds over 1.9 Å (minimum image) before and after relaxing and the most
// such bonds in one build, the closest contact between atoms of different
// molecules after packing (smallest and median over the builds) with the
// mean number of such pairs under 1 Å, the stop reasons, the mean and
// largest time of a build plus its relaxation, bonds through rings and
// linked pairs of rings (rings of every size, periodic images included)
// after packing and after relaxing, summed over the builds, and the peak
// resident memory of one build and relaxation. A second argument keeps
// only the boxes whose name contains it.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/builder/config.hpp"
#include "core/builder/model.hpp"
#include "core/builder/relax.hpp"
#include "core/builder/rings.hpp"
#include "core/cli/build.hpp"
#include "line_clock.hpp"
#include "support/random.hpp"

using namespace zorq;
using bench::Clock;
using bench::LineClock;

namespace {

struct Box {
    const char* name;
    std::string yaml;  // recipe text; empty for the example melt
};

std::string polymer(const char* smiles, unsigned degree, unsigned chains, double density) {
    return "system: {density: " + std::to_string(density) + "}\ncomponents:\n  - name: P\n    role: polymer\n" +
           "    input: {smiles: \"" + smiles + "\"}\n    polymer_params: {degree: " + std::to_string(degree) +
           ", n_chains: " + std::to_string(chains) + ", tacticity: atactic}\n";
}

std::string molecules(const std::vector<std::pair<const char*, unsigned>>& parts, double density) {
    std::string yaml = "system: {density: " + std::to_string(density) + "}\ncomponents:\n";
    unsigned k = 0;
    for (const auto& [smiles, count] : parts)
        yaml += "  - {name: M" + std::to_string(k++) + ", role: molecule, input: {smiles: \"" + smiles +
                "\"}, count: " + std::to_string(count) + "}\n";
    return yaml;
}

// The process's peak resident size since the last reset, MB; the reset
// lets each box report its own.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

double peak_memory_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

std::size_t long_bonds(const System& system) {
    std::size_t over = 0;
    for (const Bond& b : system.bonds)
        over += minimum_image(system, system.atoms[b.i].pos - system.atoms[b.j].pos).norm() > 1.9;
    return over;
}

struct Contacts {
    double closest = 99.0;
    std::size_t under_one = 0;  // pairs of different molecules under 1 Å
};

Contacts contacts(const System& system) {
    Contacts out;
    system.get_neighbor_list(3.0, [&](std::size_t i, std::span<const NeighborPartner> partners) {
        for (const NeighborPartner& p : partners) {
            if (system.atoms[i].res_id == system.atoms[p.j].res_id) continue;
            out.closest = std::min(out.closest, p.distance());
            out.under_one += p.r2 < 1.0;
        }
    });
    return out;
}

System build(const std::string& path) {
    auto recipe = Recipe::from_yaml(path);
    Builder builder;
    Status built = recipe ? cli::load_templates(builder, *recipe, std::filesystem::path(path).parent_path())
                          : Status(std::unexpected(recipe.error()));
    if (built) {
        builder.recipe = std::move(*recipe);
        built = builder.build();
    }
    if (!built) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), built.error().message().c_str());
        std::exit(1);
    }
    return std::move(*builder.system);
}

// Relaxes with the report on, for its stop reason.
std::string relax_quietly(System& system) {
    RelaxParams params;
    params.verbose = true;
    LineClock clock;
    relax::minimize(system, params);
    std::string reason;
    for (const auto& [when, text] : clock.stop())
        if (text.rfind("Reason: ", 0) == 0) reason = text.substr(8, text.find(' ', 8) - 8);
    return reason;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned builds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 20;
    const std::vector<Box> boxes = {
        {"polystyrene melt", polymer("*CC(c1ccccc1)*", 20, 10, 1.0)},
        {"300 benzene", molecules({{"c1ccccc1", 300}}, 0.876)},
        {"300 toluene", molecules({{"Cc1ccccc1", 300}}, 0.867)},
        {"polyethylene melt", polymer("*CC*", 20, 10, 0.85)},
        {"example melt", ""},
        {"ethanol + water", molecules({{"CCO", 200}, {"O", 200}}, 0.9)},
        {"60 18-crown-6", molecules({{"C1COCCOCCOCCOCCOCCO1", 60}}, 1.1)},
        {"50 cyclohexadecane", molecules({{"C1CCCCCCCCCCCCCCC1", 50}}, 0.8)},
        {"PET melt", polymer("*OC(=O)c1ccc(cc1)C(=O)OCC*", 20, 3, 1.38)},
        {"polycarbonate melt", polymer("*Oc1ccc(cc1)C(C)(C)c1ccc(cc1)OC(=O)*", 12, 4, 1.2)},
    };
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("zorq-bench-boxes-" + std::to_string(::getpid()) + ".yaml"))
            .string();
    std::printf("%-18s %6s %13s %13s %8s %9s %9s  %-40s %7s %7s %7s %6s %6s %6s %6s %7s\n", "box", "atoms",
                "broken before", "broken after", "most", "closest", "median", "stop reasons", "mean s", "max s",
                "< 1 A", "thr b", "thr a", "lnk b", "lnk a", "peak MB");
    const std::string only = argc > 2 ? argv[2] : "";
    for (const Box& box : boxes) {
        if (std::string(box.name).find(only) == std::string::npos) continue;
        std::string path = std::string(ZORQ_EXAMPLES) + "/polymer_melt.yaml";
        if (!box.yaml.empty()) {
            std::ofstream(scratch) << box.yaml;
            path = scratch;
        }
        std::size_t atoms = 0, threaded_before = 0, threaded_after = 0, linked_before = 0, linked_after = 0,
                    broken_before = 0, broken_after = 0, most = 0, under_one = 0;
        double peak = 0.0;
        std::vector<double> closest;
        std::string broken_seeds;
        std::map<std::string, unsigned> reasons;
        double total = 0.0, longest = 0.0;
        for (unsigned seed = 1; seed <= builds; ++seed) {
            random::generator().seed(seed);
            reset_peak_memory();
            LineClock quiet;  // takes the progress lines
            const auto start = Clock::now();
            System system = build(path);
            quiet.stop();
            const std::size_t before = long_bonds(system);
            const Contacts packed = contacts(system);
            const auto rings = rings::find_rings(system.atoms.size(), system.bonds);
            const auto measured = Clock::now();
            threaded_before += rings::find_piercings(system, rings).size();
            linked_before += rings::count_linked_pairs(system, rings);
            const auto relaxing = Clock::now();
            const std::string reason = relax_quietly(system);
            const double seconds = std::chrono::duration<double>(Clock::now() - relaxing + measured - start).count();
            peak = std::max(peak, peak_memory_mb());
            const std::size_t after = long_bonds(system);
            threaded_after += rings::find_piercings(system, rings).size();
            linked_after += rings::count_linked_pairs(system, rings);
            atoms = system.atoms.size();
            broken_before += before > 0;
            broken_after += after > 0;
            if (after > 0) broken_seeds += " " + std::to_string(seed);
            most = std::max(most, after);
            closest.push_back(packed.closest);
            under_one += packed.under_one;
            ++reasons[reason];
            total += seconds;
            longest = std::max(longest, seconds);
        }
        std::sort(closest.begin(), closest.end());
        std::string stops;
        for (const auto& [reason, count] : reasons) stops += reason + " " + std::to_string(count) + "  ";
        std::printf(
            "%-18s %6zu %7zu of %-3u %7zu of %-3u %8zu %9.3f %9.3f  %-40s %7.2f %7.2f %7.1f %6zu %6zu %6zu %6zu "
            "%7.0f\n",
            box.name, atoms, broken_before, builds, broken_after, builds, most, closest.front(),
            closest[closest.size() / 2], stops.c_str(), total / builds, longest,
            static_cast<double>(under_one) / builds, threaded_before, threaded_after, linked_before, linked_after,
            peak);
        if (!broken_seeds.empty())
            std::printf("    seeds with bonds over 1.9 A after relaxing:%s\n", broken_seeds.c_str());
        std::fflush(stdout);
    }
    std::filesystem::remove(scratch);
    return 0;
}
