// Preparation of large and crowded templates over seeded tries: how many
// come out sound, with faults left, or refused with a torn bond, and the
// preparation's time in units of one shaping of the same template from its
// straight-line start (the VSEPR optimiser and the UFF relaxation, whose
// costs grow with the atoms), measured in the same run. Templates shaped
// again from their bond graph take a few shapings' worth; the growth of
// the preparation time with the size of the ring is fitted as a power of
// the atom count.
//
//     bench_templates [seeds]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/builder/prepare.hpp"
#include "core/builder/relax.hpp"
#include "core/builder/smiles.hpp"
#include "engines/vsepr/optimizer.hpp"
#include "support/random.hpp"

using namespace zorq;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Case {
    std::string name;
    std::string smiles;
};

struct Outcome {
    std::size_t atoms = 0;
    unsigned sound = 0, faulty = 0, refused = 0;
    double shaping = 0.0, preparation = 0.0;  // seconds over all seeds
};

Outcome measure(const Case& c, unsigned seeds) {
    Outcome out;
    for (unsigned seed = 1; seed <= seeds; ++seed) {
        random::generator().seed(seed);
        auto start = parse_smiles_with_hydrogens(c.smiles);
        if (!start) {
            std::fprintf(stderr, "%s: %s\n", c.name.c_str(), start.error().message().c_str());
            std::exit(1);
        }
        out.atoms = start->atoms.size();
        MoleculeTemplate shaped = *start;
        auto t0 = Clock::now();
        vsepr::VseprOptimizer{}.optimize(shaped.atoms, shaped.bonds);
        relax_template(shaped);
        out.shaping += seconds_since(t0);

        t0 = Clock::now();
        const Status prepared = prepare_template(*start, c.name);
        out.preparation += seconds_since(t0);
        if (!prepared) ++out.refused;
        else if (find_template_faults(*start).total() == 0) ++out.sound;
        else ++out.faulty;
    }
    return out;
}

std::string repeated(const std::string& unit, int times) {
    std::string out;
    for (int k = 0; k < times; ++k) out += unit;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned seeds = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : 3;
    std::string dendrimer = "C";
    for (int generation = 0; generation < 7; ++generation) dendrimer = "C(" + dendrimer + ")(" + dendrimer + ")";
    std::vector<Case> cases;
    for (int size : {400, 600, 800, 1000})
        cases.push_back({"ring of " + std::to_string(size), "C1" + repeated("C", size - 2) + "C1"});
    cases.push_back({"C(C) x 1000", repeated("C(C)", 1000)});
    cases.push_back({"dendrimer", dendrimer});
    cases.push_back({"paclitaxel",
                     "CC1=C2[C@H](C(=O)[C@@]3([C@H](C[C@@H]4[C@]([C@H]3[C@@H]([C@@](C2(C)C)(C[C@@H]1OC(=O)[C@@H]([C@H]"
                     "(C5=CC=CC=C5)NC(=O)C6=CC=CC=C6)O)O)OC(=O)C7=CC=CC=C7)(CO4)OC(=O)C)O)C)OC(=O)C"});

    std::printf("%-14s %6s %6s %6s %8s  preparation / shaping\n", "template", "atoms", "sound", "faults", "refused");
    // Least-squares slope of log(time) against log(atoms) over the rings.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int rings = 0;
    for (const Case& c : cases) {
        const Outcome out = measure(c, seeds);
        std::printf("%-14s %6zu %6u %6u %8u  %6.2f\n", c.name.c_str(), out.atoms, out.sound, out.faulty, out.refused,
                    out.preparation / out.shaping);
        std::fflush(stdout);
        if (c.name.rfind("ring", 0) == 0) {
            const double x = std::log(static_cast<double>(out.atoms)), y = std::log(out.preparation);
            sx += x, sy += y, sxx += x * x, sxy += x * y;
            ++rings;
        }
    }
    std::printf("preparation time of the rings grows as atoms^%.2f\n",
                (rings * sxy - sx * sy) / (rings * sxx - sx * sx));
}
