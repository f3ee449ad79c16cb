// One force evaluation, step by step. Each step handles one item (a bond,
// an angle centre, an atom) and adds its energy and forces into an
// accumulator, so the serial form and the parallel folds share them.
#pragma once

#include <algorithm>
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

// Tasks of a parallel pass keep their accumulators and scratch side by side;
// each starts on its own cache line so that tasks do not slow each other.
inline constexpr std::size_t kCacheLine = 64;

// Energy and per-atom forces of one family of terms, or of one task's share
// of it. Tracks the range of atoms it touched, so that adding it up costs
// only that range.
class alignas(kCacheLine) Accumulator {
public:
    double energy = 0.0;

    explicit Accumulator(std::size_t n_atoms) : forces_(n_atoms) {}

    void add(std::size_t atom, const Vec3& f) {
        forces_[atom] += f;
        lo_ = std::min(lo_, atom);
        hi_ = std::max(hi_, atom + 1);
    }

    // Adds the forces into the atoms' force fields.
    void add_into(std::vector<UffAtom>& atoms) const;

private:
    std::vector<Vec3> forces_;
    std::size_t lo_ = SIZE_MAX;
    std::size_t hi_ = 0;
};

// A partner j of the current atom within the cutoff: the difference
// vector and the share of the interaction the exclusion rule leaves it.
struct PairPartner {
    std::size_t j;
    double scale;
    Vec3 d;
};

// Scratch space of one non-bonded worker: the grid cells around the
// current atom, its partners, and the exclusion class of every atom
// relative to it.
struct alignas(kCacheLine) PairScratch {
    std::vector<std::size_t> cells;
    std::vector<PairPartner> partners;
    std::vector<std::uint8_t> relation;

    explicit PairScratch(std::size_t n_atoms) : relation(n_atoms, 0) {}
};

void add_bond_term(const ForceFieldView& ff, std::size_t bond, Accumulator& acc);
void add_angle_terms(const ForceFieldView& ff, std::size_t centre, Accumulator& acc);
void add_torsion_terms(const ForceFieldView& ff, std::size_t bond, Accumulator& acc);
void add_out_of_plane_term(const ForceFieldView& ff, std::size_t centre, Accumulator& acc);
// Pairs (i, j) with j > i among the grid candidates of i, in ascending j.
void add_non_bonded_terms(const ForceFieldView& ff, const CellList& grid, std::size_t i, PairScratch& scratch,
                          Accumulator& acc);

void clear_forces(std::vector<UffAtom>& atoms);

}  // namespace zorq::uff
