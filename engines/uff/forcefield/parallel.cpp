#include "engines/uff/forcefield/parallel.hpp"

namespace zorq::uff {

namespace {

// Items per task below which splitting costs more than it saves.
constexpr std::size_t kMinChunk = 64;

template <class Step>
Accumulator fold_terms(Pool& pool, std::size_t items, std::size_t n_atoms, Step&& step) {
    return pool.fold_reduce(
        items, Accumulator(n_atoms), [&](Accumulator& acc, std::size_t item) { step(item, acc); },
        [](Accumulator total, Accumulator part) { return std::move(total += part); }, kMinChunk);
}

struct PairAccumulator {
    Accumulator acc;
    PairScratch scratch;
};

}  // namespace

Accumulator compute_bond_forces_parallel(Pool& pool, const ForceFieldView& ff) {
    return fold_terms(pool, ff.bonds.size(), ff.n_atoms(),
                      [&](std::size_t b, Accumulator& acc) { add_bond_term(ff, b, acc); });
}

Accumulator compute_angle_forces_parallel(Pool& pool, const ForceFieldView& ff) {
    return fold_terms(pool, ff.n_atoms(), ff.n_atoms(),
                      [&](std::size_t j, Accumulator& acc) { add_angle_terms(ff, j, acc); });
}

Accumulator compute_torsion_forces_parallel(Pool& pool, const ForceFieldView& ff) {
    Accumulator torsions = fold_terms(pool, ff.bonds.size(), ff.n_atoms(),
                                      [&](std::size_t b, Accumulator& acc) { add_torsion_terms(ff, b, acc); });
    const Accumulator planarity = fold_terms(
        pool, ff.n_atoms(), ff.n_atoms(), [&](std::size_t c, Accumulator& acc) { add_out_of_plane_term(ff, c, acc); });
    return std::move(torsions += planarity);
}

Accumulator compute_non_bonded_forces_parallel_cell_list(Pool& pool, const ForceFieldView& ff, double cutoff) {
    const std::size_t n = ff.n_atoms();
    if (n == 0) return Accumulator(0);
    const CellList grid = CellList::build(ff.positions, ff.cell, cutoff);
    PairAccumulator result = pool.fold_reduce(
        n, PairAccumulator{Accumulator(n), PairScratch(n)},
        [&](PairAccumulator& a, std::size_t i) { add_non_bonded_terms(ff, grid, i, a.scratch, a.acc); },
        [](PairAccumulator total, PairAccumulator part) {
            total.acc += part.acc;
            return total;
        },
        kMinChunk);
    return std::move(result.acc);
}

EnergyTerms UffSystem::compute_forces_parallel(Pool& pool, double cutoff) {
    EnergyTerms e;
    clear_forces(atoms);
    const ForceFieldView ff(*this, cutoff);

    const Accumulator bond_part = compute_bond_forces_parallel(pool, ff);
    apply_forces(atoms, bond_part);
    e.bond = bond_part.energy;

    const Accumulator angle_part = compute_angle_forces_parallel(pool, ff);
    apply_forces(atoms, angle_part);
    e.angle = angle_part.energy;

    const Accumulator torsion_part = compute_torsion_forces_parallel(pool, ff);
    apply_forces(atoms, torsion_part);
    e.torsion = torsion_part.energy;

    const Accumulator pair_part = compute_non_bonded_forces_parallel_cell_list(pool, ff, cutoff);
    if (ff.n_atoms() > 0) apply_forces(atoms, pair_part);
    e.non_bonded = pair_part.energy;

    e.total = e.bond + e.angle + e.torsion + e.non_bonded;
    return e;
}

}  // namespace zorq::uff
