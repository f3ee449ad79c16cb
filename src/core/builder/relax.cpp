#include "core/builder/relax.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "core/builder/contacts.hpp"
#include "core/builder/rings.hpp"
#include "engines/uff/forcefield.hpp"
#include "engines/uff/optimizer.hpp"

namespace zorq {

namespace {

// The settings of every template relaxation.
constexpr uff::UffOptimizer kTemplateSettings{
    .threshold = 0.1,
    .cutoff = 6.0,
    .max_step = 0.5,
    .max_iter = 500,
    .num_threads = 0,
    .history_size = 10,
    .verbose = false,
};

// Atoms that overlap meet the full Lennard-Jones wall, thousands of
// kcal/mol/Å, and the steps it drives tear bonds or thread one molecule
// through another's ring, where the two stay locked. A first run whose
// term stays as it is below this share of each pair's well distance
// pushes them apart with a bounded force (tens of kcal/mol/Å between two
// carbons), too weak to stretch a bond far, and lets bonds slide out of
// rings. Measured on dense boxes of polystyrene, benzene and toluene:
// 0.5 still tears bonds, 0.65 to 0.8 with 200 iterations mends them all.
constexpr double kSoftCore = 0.7;
constexpr std::size_t kSoftIterations = 200;

// Whether two atoms more than two bonds apart lie closer than the packing's
// contact distance. Pairs within two bonds feel no Lennard-Jones term.
bool has_overlaps(const System& system) {
    const std::vector<std::vector<std::size_t>> bonded = bond_partners(system.atoms.size(), system.bonds);
    auto within_two_bonds = [&](std::size_t i, std::size_t j) {
        for (std::size_t k : bonded[i])
            if (k == j || std::find(bonded[j].begin(), bonded[j].end(), k) != bonded[j].end()) return true;
        return false;
    };
    bool found = false;
    system.get_neighbor_list(kContactDistance, [&](std::size_t i, std::span<const NeighborPartner> partners) {
        for (const NeighborPartner& p : partners)
            if (!found && !within_two_bonds(i, p.j)) found = true;
    });
    return found;
}

// With the core that soft, two bonds feel nothing of each other until
// their atoms are nearer than about 2.7 Å, and a bond can slide across
// another: through a ring, or linking two rings, which no later run can
// undo. The full run that follows starts from atoms still a little close
// and takes steps of up to half an ångström, which can carry a bond across
// another too. A run from overlapping atoms that threads a bond where none
// was is therefore taken back and run again in short stretches, each
// checked and, when it threads, taken back and run again more cautiously:
// the softened run with firmer cores (a core of 0.5 for the whole run
// tears bonds, so only for that stretch), the full run with shorter steps.
constexpr std::size_t kCheckedStretch = 20;
constexpr std::array<double, 3> kFirmerCores = {0.5, 0.3, uff::kLjCore};
constexpr std::array<double, 2> kShorterSteps = {0.1, 0.02};

void copy_positions_back(const uff::UffSystem& engine, std::vector<Atom>& atoms) {
    for (std::size_t k = 0; k < engine.atoms.size(); ++k) atoms[k].pos = engine.atoms[k].position;
}

std::vector<Vec3> positions_of(const uff::UffSystem& engine) {
    std::vector<Vec3> out;
    out.reserve(engine.atoms.size());
    for (const uff::UffAtom& atom : engine.atoms) out.push_back(atom.position);
    return out;
}

void restore(uff::UffSystem& engine, const std::vector<Vec3>& positions) {
    for (std::size_t k = 0; k < positions.size(); ++k) engine.atoms[k].position = positions[k];
}

// Bonds through rings of every size, under the minimum image, as sorted
// (bond, ring) pairs.
class Threads {
public:
    explicit Threads(const System& system)
        : view_(system), rings_(rings::find_rings(system.atoms.size(), system.bonds)), start_(of(system)) {}

    // Whether the engine's positions thread a bond that did not thread at
    // the start.
    bool added(const uff::UffSystem& engine) {
        if (rings_.empty()) return false;
        copy_positions_back(engine, view_.atoms);
        const std::vector<std::pair<std::size_t, std::size_t>> now = of(view_);
        return !std::includes(start_.begin(), start_.end(), now.begin(), now.end());
    }

private:
    std::vector<std::pair<std::size_t, std::size_t>> of(const System& system) const {
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        for (const rings::Piercing& p : rings::find_piercings(system, rings_)) pairs.push_back({p.bond, p.ring});
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }

    System view_;
    std::vector<rings::Ring> rings_;
    std::vector<std::pair<std::size_t, std::size_t>> start_;
};

// Runs `settings` on the engine. When that threads a bond, the run is
// taken back and made again in checked stretches; a stretch that threads
// is run again with each of the cautious settings in turn, and when all of
// them thread the run ends before that stretch.
template <class Cautious>
uff::StopReason run_without_threading(uff::UffSystem& engine, const uff::UffOptimizer& settings, Threads& threads,
                                      std::span<const Cautious> cautious, void (*apply)(uff::UffOptimizer&, Cautious)) {
    const std::vector<Vec3> start = positions_of(engine);
    uff::StopReason reason = settings.optimize(engine);
    if (!threads.added(engine)) return reason;

    restore(engine, start);
    uff::UffOptimizer stretch = settings;
    stretch.verbose = false;
    for (std::size_t done = 0; done < settings.max_iter; done += stretch.max_iter) {
        stretch.max_iter = std::min(kCheckedStretch, settings.max_iter - done);
        const std::vector<Vec3> before = positions_of(engine);
        reason = stretch.optimize(engine);
        for (std::size_t k = 0; threads.added(engine) && k < cautious.size(); ++k) {
            restore(engine, before);
            uff::UffOptimizer careful = stretch;
            apply(careful, cautious[k]);
            reason = careful.optimize(engine);
        }
        if (threads.added(engine)) {
            restore(engine, before);
            return reason;
        }
    }
    return reason;
}

// The softened first run, quiet and at most kSoftIterations long (never
// longer than the caller's own run).
void pull_apart(uff::UffSystem& engine, const uff::UffOptimizer& settings, Threads& threads) {
    uff::UffOptimizer soft = settings;
    soft.lj_core = kSoftCore;
    soft.max_iter = std::min(settings.max_iter, kSoftIterations);
    soft.verbose = false;
    run_without_threading<double>(engine, soft, threads, kFirmerCores,
                                  [](uff::UffOptimizer& o, double core) { o.lj_core = core; });
}

}  // namespace

namespace relax {

std::pair<std::vector<uff::UffAtom>, std::vector<uff::UffBond>> convert_to_uff_data(std::span<const Atom> atoms,
                                                                                    std::span<const Bond> bonds) {
    std::vector<uff::UffAtom> engine_atoms;
    engine_atoms.reserve(atoms.size());
    for (const Atom& atom : atoms) engine_atoms.emplace_back(lookup_element(atom.element).atomic_number, atom.pos);
    std::vector<uff::UffBond> engine_bonds;
    engine_bonds.reserve(bonds.size());
    for (const Bond& bond : bonds) engine_bonds.push_back({bond.i, bond.j, static_cast<float>(bond.order)});
    return {std::move(engine_atoms), std::move(engine_bonds)};
}

uff::StopReason minimize(System& system, const RelaxParams& params) {
    if (system.atoms.empty()) return uff::StopReason::max_iter;
    uff::UffSystem engine = system.as_uff_system();
    const uff::UffOptimizer optimizer{
        .threshold = params.threshold,
        .cutoff = params.cutoff,
        .max_step = 0.5,
        .max_iter = params.steps,
        .num_threads = params.num_threads,
        .history_size = params.history_size,
        .verbose = params.verbose,
    };
    uff::StopReason reason;
    if (has_overlaps(system)) {
        Threads threads(system);
        pull_apart(engine, optimizer, threads);
        reason = run_without_threading<double>(engine, optimizer, threads, kShorterSteps,
                                               [](uff::UffOptimizer& o, double step) { o.max_step = step; });
    } else {
        reason = optimizer.optimize(engine);
    }
    copy_positions_back(engine, system.atoms);
    return reason;
}

}  // namespace relax

uff::UffSystem MoleculeTemplate::as_uff_system() const {
    auto [engine_atoms, engine_bonds] = relax::convert_to_uff_data(atoms, bonds);
    return uff::UffSystem(std::move(engine_atoms), std::move(engine_bonds), uff::UnitCell::new_non_periodic());
}

uff::UffSystem System::as_uff_system() const {
    auto [engine_atoms, engine_bonds] = relax::convert_to_uff_data(atoms, bonds);
    // A cell without an inverse has no fractional coordinates to wrap or
    // take images in: its atoms are relaxed in open space.
    return uff::UffSystem(std::move(engine_atoms), std::move(engine_bonds),
                          is_periodic() ? uff::UnitCell::new_triclinic(cell) : uff::UnitCell::new_non_periodic());
}

void relax_template(MoleculeTemplate& tmpl) {
    if (tmpl.atoms.empty()) return;
    uff::UffSystem engine = tmpl.as_uff_system();
    kTemplateSettings.optimize(engine);
    copy_positions_back(engine, tmpl.atoms);
}

}  // namespace zorq
