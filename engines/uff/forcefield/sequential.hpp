// One force evaluation, step by step. Each step handles one item (a bond,
// an angle centre, an atom) and adds its energy and forces into an
// accumulator, so the serial form and the parallel folds share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engines/uff/forcefield.hpp"
#include "engines/uff/params.hpp"

namespace zorq::uff {

// What every step reads, fixed for the whole evaluation.
struct ForceFieldView {
    const UnitCell& cell;
    std::span<const UffBond> bonds;
    std::vector<Vec3> positions;
    // The parameter row of every atom's label (nullptr without one).
    std::vector<const UffParams*> params;
    // Labels that take the planarity term.
    std::vector<std::uint8_t> trigonal;
    NeighborLists neighbors;
    double rc2;

    ForceFieldView(const UffSystem& system, double cutoff);
    std::size_t n_atoms() const { return positions.size(); }
};

struct Accumulator {
    double energy = 0.0;
    std::vector<Vec3> forces;

    explicit Accumulator(std::size_t n_atoms) : forces(n_atoms) {}
    Accumulator& operator+=(const Accumulator& other);
};

// Scratch space of one non-bonded worker: the candidate list and the
// exclusion class of every atom relative to the current one.
struct PairScratch {
    std::vector<std::size_t> candidates;
    std::vector<std::uint8_t> relation;

    explicit PairScratch(std::size_t n_atoms) : relation(n_atoms, 0) {}
};

void add_bond_term(const ForceFieldView& ff, std::size_t bond, Accumulator& acc);
void add_angle_terms(const ForceFieldView& ff, std::size_t centre, Accumulator& acc);
void add_torsion_terms(const ForceFieldView& ff, std::size_t bond, Accumulator& acc);
void add_out_of_plane_term(const ForceFieldView& ff, std::size_t centre, Accumulator& acc);
// Pairs (i, j) with j > i among the grid candidates of i.
void add_non_bonded_terms(const ForceFieldView& ff, const CellList& grid, std::size_t i, PairScratch& scratch,
                          Accumulator& acc);

// Adds the accumulated forces into the atoms' force fields.
void apply_forces(std::vector<UffAtom>& atoms, const Accumulator& acc);
void clear_forces(std::vector<UffAtom>& atoms);

}  // namespace zorq::uff
