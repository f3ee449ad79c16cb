// One force evaluation, step by step. Each step handles one item (a bonded
// term of the topology, an atom's non-bonded pairs) and adds its energy and forces into an
// accumulator, so the serial form and the parallel folds share them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engines/uff/forcefield.hpp"
#include "engines/uff/forcefield/pair_list.hpp"
#include "engines/uff/forcefield/topology.hpp"
#include "engines/uff/params.hpp"

namespace zorq {
class Pool;
}

namespace zorq::uff {

class TaskShare;

// What every step reads, fixed for the whole evaluation.
struct ForceFieldView {
    const UnitCell& cell;
    std::vector<Vec3> positions;
    const Topology& topology;
    double rc2;

    // The positions are copied on `pool`, when one is given.
    ForceFieldView(const UffSystem& system, const ForceFieldCache::State& state, Pool* pool = nullptr);
    std::size_t n_atoms() const { return positions.size(); }
};

// The terms of one family a step takes: [begin, end) of the topology's list.
struct TermShare {
    std::size_t begin, end;
};
struct BondedShare {
    TermShare bonds, angles, torsions, planarity;
};

// Tasks of a parallel pass keep their accumulators side by side; each
// starts on its own cache line so that tasks do not slow each other.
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
        touch(atom, atom + 1);
    }

    // For loops that keep running sums in registers and write the forces
    // themselves: the forces, and the range [lo, hi) of atoms written.
    Vec3* forces() { return forces_.data(); }
    void touch(std::size_t lo, std::size_t hi) {
        lo_ = std::min(lo_, lo);
        hi_ = std::max(hi_, hi);
    }

    // Back to no energy and no forces, zeroing only the atoms touched.
    void clear();

    // Adds the forces of the atoms [begin, end) into their force fields.
    void add_into(std::vector<UffAtom>& atoms, std::size_t begin, std::size_t end) const {
        add_into(atoms, begin, end, [](std::size_t k) { return k; });
    }
    // The same for forces held by slot: those of slots [begin, end), each
    // into the field of atom_of(slot).
    template <class AtomOf>
    void add_into(std::vector<UffAtom>& atoms, std::size_t begin, std::size_t end, AtomOf atom_of) const {
        for (std::size_t k = std::max(lo_, begin); k < std::min(hi_, end); ++k) atoms[atom_of(k)].force += forces_[k];
    }

private:
    std::vector<Vec3> forces_;
    std::size_t lo_ = SIZE_MAX;
    std::size_t hi_ = 0;
};

// What a cache keeps for its system.
struct ForceFieldCache::State {
    double cutoff;
    UnitCell cell;
    Topology topology;
    PairList pairs;
    // The parallel form's tasks, kept so that their accumulators are not
    // allocated and first touched again on every evaluation.
    std::vector<std::unique_ptr<TaskShare>> shares;
    // The serial form's forces by slot while it adds the pairs.
    Accumulator by_slot;

    State(const UffSystem& system, double cutoff_in, double lj_core, const PairLayers& layers);
    bool serves(const UffSystem& system, double cutoff_in) const;
};

// The bonded terms of `share`, family by family in list order, into `acc`,
// with the minimum images of the pair list after its update; their
// energies into energy.bond, .angle and .torsion (the out-of-plane terms
// with the torsions).
void add_bonded_terms(const ForceFieldView& ff, const PairList& pairs, const BondedShare& share, Accumulator& acc,
                      EnergyTerms& energy);
// The pairs (i, j) of the pair list, in ascending j, at the positions of
// its last update; forces are added by slot.
void add_non_bonded_terms(const PairList& pairs, std::size_t i, Accumulator& by_slot);

void clear_forces(std::vector<UffAtom>& atoms);

}  // namespace zorq::uff
