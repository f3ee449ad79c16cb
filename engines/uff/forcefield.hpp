// The engine system: atoms, bonds and cell, typed once when it is built,
// and the force evaluation entry points.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "engines/uff/atom.hpp"
#include "engines/uff/forcefield/pair_layers.hpp"
#include "engines/uff/unit_cell.hpp"

namespace zorq {
class Pool;
}

namespace zorq::uff {

struct EnergyTerms {
    double bond = 0.0;
    double angle = 0.0;
    double torsion = 0.0;  // torsions and out-of-plane terms
    double non_bonded = 0.0;
    double total = 0.0;
};

// Bonded partners of every atom, in the order the bond list names them
// (atom2 appended to atom1's list, then atom1 to atom2's).
class NeighborLists {
public:
    // A bond naming an atom beyond `n_atoms` is a broken invariant.
    NeighborLists(std::size_t n_atoms, std::span<const UffBond> bonds);

    std::span<const std::size_t> of(std::size_t atom) const {
        return {items_.data() + offsets_[atom], offsets_[atom + 1] - offsets_[atom]};
    }
    std::size_t size() const { return offsets_.size() - 1; }

private:
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> items_;
};

struct UffSystem;

// The distance, as a fraction of a pair's well distance, below which the
// Lennard-Jones term stays as it is there.
inline constexpr double kLjCore = 0.1;

// What the evaluations of one system keep from one to the next while only
// positions change: the parameter rows, the bonded partners and the
// non-bonded pair list. Meant for one system whose labels and bonds stay as
// they are (the FIRE optimiser keeps one for a run); another cutoff, atom
// count or cell starts it afresh.
class ForceFieldCache {
public:
    struct State;

    // `lj_core`: the fraction of each pair's well distance below which the
    // Lennard-Jones term stays as it is there; a larger core than kLjCore
    // bounds the push between atoms that overlap. `layers` turns parts of
    // the pair list off, for measuring what they gain.
    explicit ForceFieldCache(double lj_core = kLjCore, const PairLayers& layers = {});
    ~ForceFieldCache();
    ForceFieldCache(const ForceFieldCache&) = delete;
    ForceFieldCache& operator=(const ForceFieldCache&) = delete;

    State& state_for(const UffSystem& system, double cutoff);
    // A pool of `threads` workers, started on the first call for that count
    // (throwing ThreadStartError when the system cannot start them) and
    // kept for the evaluations that follow.
    Pool& pool_for(std::size_t threads);
    // The pool that compute_forces_with_threads(num_threads, ...) evaluates
    // `n_atoms` atoms on, or none where it evaluates serially.
    Pool* pool_for_evaluation(std::size_t num_threads, std::size_t n_atoms);
    // How often the non-bonded pair list has been built.
    std::size_t pair_list_builds() const;

private:
    double lj_core_;
    PairLayers layers_;
    std::unique_ptr<State> state_;
    std::unique_ptr<Pool> pool_;
};

struct UffSystem {
    UnitCell cell;
    std::vector<UffAtom> atoms;
    std::vector<UffBond> bonds;

    // Takes the records and assigns every atom its UFF label.
    UffSystem(std::vector<UffAtom> atoms, std::vector<UffBond> bonds, UnitCell cell);

    // Overwrites every atom's label from its element and bonds.
    void auto_assign_uff_types();

    // Clears and fills every atom's force. Serial for one thread, or in
    // automatic mode (0) below 1000 atoms; otherwise on the cache's pool
    // (4 threads in automatic mode).
    EnergyTerms compute_forces_with_threads(std::size_t num_threads, double cutoff, ForceFieldCache& cache);
    EnergyTerms compute_forces_serial(double cutoff, ForceFieldCache& cache);
    EnergyTerms compute_forces_parallel(Pool& pool, double cutoff, ForceFieldCache& cache);
};

}  // namespace zorq::uff
