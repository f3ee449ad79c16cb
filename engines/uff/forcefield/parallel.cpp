#include "engines/uff/forcefield/parallel.hpp"

#include <algorithm>

namespace zorq::uff {

namespace {

// Items below which a share costs more to hand out than to compute.
constexpr std::size_t kMinItemsPerTask = 64;
// Shares per thread: enough to even out uneven items, few enough that
// clearing and adding up the accumulators stays cheap.
constexpr std::size_t kTasksPerThread = 2;

}  // namespace

TaskBuffers::TaskBuffers(Pool& pool, std::size_t n_atoms) : pool_(pool) {
    parts_.assign(kTasksPerThread * pool.size(), Accumulator(n_atoms));
}

std::size_t TaskBuffers::task_count(std::size_t items) const {
    return std::clamp<std::size_t>(items / kMinItemsPerTask, 1, parts_.size());
}

double compute_bond_forces_parallel(TaskBuffers& buffers, const ForceFieldView& ff, std::vector<UffAtom>& atoms) {
    return buffers.fold(ff.bonds.size(), atoms,
                        [&](std::size_t b, Accumulator& acc, std::size_t) { add_bond_term(ff, b, acc); });
}

double compute_angle_forces_parallel(TaskBuffers& buffers, const ForceFieldView& ff, std::vector<UffAtom>& atoms) {
    return buffers.fold(ff.n_atoms(), atoms,
                        [&](std::size_t j, Accumulator& acc, std::size_t) { add_angle_terms(ff, j, acc); });
}

double compute_torsion_forces_parallel(TaskBuffers& buffers, const ForceFieldView& ff, std::vector<UffAtom>& atoms) {
    const double torsions = buffers.fold(
        ff.bonds.size(), atoms, [&](std::size_t b, Accumulator& acc, std::size_t) { add_torsion_terms(ff, b, acc); });
    const double planarity = buffers.fold(ff.n_atoms(), atoms, [&](std::size_t c, Accumulator& acc, std::size_t) {
        add_out_of_plane_term(ff, c, acc);
    });
    return torsions + planarity;
}

double compute_non_bonded_forces_parallel_cell_list(TaskBuffers& buffers, const ForceFieldView& ff, double cutoff,
                                                    std::vector<UffAtom>& atoms) {
    const std::size_t n = ff.n_atoms();
    if (n == 0) return 0.0;
    const CellList grid = CellList::build(ff.positions, ff.cell, cutoff);
    std::vector<PairScratch> scratch(buffers.task_count(n), PairScratch(n));
    return buffers.fold(n, atoms, [&](std::size_t i, Accumulator& acc, std::size_t task) {
        add_non_bonded_terms(ff, grid, i, scratch[task], acc);
    });
}

EnergyTerms UffSystem::compute_forces_parallel(Pool& pool, double cutoff) {
    EnergyTerms e;
    clear_forces(atoms);
    const ForceFieldView ff(*this, cutoff);
    TaskBuffers buffers(pool, ff.n_atoms());
    e.bond = compute_bond_forces_parallel(buffers, ff, atoms);
    e.angle = compute_angle_forces_parallel(buffers, ff, atoms);
    e.torsion = compute_torsion_forces_parallel(buffers, ff, atoms);
    e.non_bonded = compute_non_bonded_forces_parallel_cell_list(buffers, ff, cutoff, atoms);
    e.total = e.bond + e.angle + e.torsion + e.non_bonded;
    return e;
}

}  // namespace zorq::uff
