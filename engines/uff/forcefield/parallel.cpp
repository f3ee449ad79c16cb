#include "engines/uff/forcefield/parallel.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "support/pool.hpp"

namespace zorq::uff {

namespace {

// Atoms below which a share costs more to hand out than to compute.
constexpr std::size_t kMinAtomsPerTask = 64;
// Shares per thread: enough to even out uneven shares, few enough that
// setting up and adding up the accumulators stays cheap.
constexpr std::size_t kTasksPerThread = 2;

TermShare share_of(std::size_t items, std::size_t task, std::size_t tasks) {
    return {items * task / tasks, items * (task + 1) / tasks};
}

}  // namespace

void TaskShare::run(const ForceFieldView& ff, const PairList& pairs, std::size_t task, std::size_t tasks) {
    acc_.clear();
    const Topology& top = ff.topology;
    add_bonded_terms(ff, pairs,
                     {share_of(top.bonds.size(), task, tasks), share_of(top.angles.size(), task, tasks),
                      share_of(top.torsions.size(), task, tasks), share_of(top.planarity.size(), task, tasks)},
                     acc_, energy_);
    const TermShare atoms = share_of(ff.n_atoms(), task, tasks);
    // By slot, so that a task takes the atoms of one region.
    by_slot_.clear();
    if (!pairs.positions_by_slot().empty()) {
        for (std::size_t s = atoms.begin; s < atoms.end; ++s) add_non_bonded_terms(pairs, pairs.atom_at(s), by_slot_);
    }
    energy_.non_bonded = by_slot_.energy;
}

EnergyTerms UffSystem::compute_forces_parallel(Pool& pool, double cutoff, ForceFieldCache& cache) {
    pool.for_chunks(atoms.size(), kAtomsPerCopy, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) atoms[k].force = Vec3{};
    });
    ForceFieldCache::State& state = cache.state_for(*this, cutoff);
    const ForceFieldView ff(*this, state, &pool);
    const std::size_t n = ff.n_atoms();
    state.pairs.update(ff.positions, &pool);

    const std::size_t tasks = std::clamp<std::size_t>(n / kMinAtomsPerTask, 1, kTasksPerThread * pool.size());
    // Each task sets up its own accumulator, so that its memory is first
    // touched by a worker, and keeps it for the evaluations that follow.
    std::vector<std::unique_ptr<TaskShare>>& shares = state.shares;
    if (shares.size() != tasks) {
        shares.clear();
        shares.resize(tasks);
    }
    pool.parallel_for(tasks, [&](std::size_t t) {
        if (!shares[t]) shares[t] = std::make_unique<TaskShare>(n);
        shares[t]->run(ff, state.pairs, t, tasks);
    });

    // Every atom takes the tasks' forces in task order, whichever worker adds them up.
    pool.for_chunks(n, kMinAtomsPerTask, [&](std::size_t begin, std::size_t end) {
        for (const auto& share : shares) share->add_forces_into(atoms, begin, end);
    });
    pool.for_chunks(n, kMinAtomsPerTask, [&](std::size_t begin, std::size_t end) {
        for (const auto& share : shares) share->add_pair_forces_into(atoms, state.pairs, begin, end);
    });
    EnergyTerms e;
    for (const auto& share : shares) {
        e.bond += share->energy().bond;
        e.angle += share->energy().angle;
        e.torsion += share->energy().torsion;
        e.non_bonded += share->energy().non_bonded;
    }
    e.total = e.bond + e.angle + e.torsion + e.non_bonded;
    return e;
}

}  // namespace zorq::uff
