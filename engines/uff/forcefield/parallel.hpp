// The parallel force evaluation. The term lists and the pair list's slots
// are each split into contiguous shares, one of each per task, so that a
// task's pairs lie in one region of space; a task runs every step of the
// serial form over its shares into private accumulators (the pairs' by
// slot), and the accumulators are added up atom by atom in task order, the
// atoms shared out over the workers. The families of terms do not depend
// on one another, so one parallel region serves them all.
#pragma once

#include <cstddef>

#include "engines/uff/forcefield/evaluation_core.hpp"

namespace zorq::uff {

class alignas(kCacheLine) TaskShare {
public:
    explicit TaskShare(std::size_t n_atoms) : acc_(n_atoms), by_slot_(n_atoms) {}

    // Runs share `task` of `tasks`.
    void run(const ForceFieldView& ff, const PairList& pairs, std::size_t task, std::size_t tasks);

    const EnergyTerms& energy() const { return energy_; }
    void add_forces_into(std::vector<UffAtom>& atoms, std::size_t begin, std::size_t end) const {
        acc_.add_into(atoms, begin, end);
    }
    // The pairs' forces of the slots [begin, end).
    void add_pair_forces_into(std::vector<UffAtom>& atoms, const PairList& pairs, std::size_t begin,
                              std::size_t end) const {
        by_slot_.add_into(atoms, begin, end, [&](std::size_t s) { return pairs.atom_at(s); });
    }

private:
    Accumulator acc_;
    Accumulator by_slot_;
    EnergyTerms energy_;
};

}  // namespace zorq::uff
