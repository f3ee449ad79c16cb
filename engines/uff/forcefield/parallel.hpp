// The parallel force evaluation: each family of terms is a fold over its
// items, split into contiguous shares, each folded into a private
// accumulator; the accumulators are then added into the atoms' forces.
#pragma once

#include <cstddef>
#include <vector>

#include "engines/uff/forcefield/sequential.hpp"
#include "support/pool.hpp"

namespace zorq::uff {

// The private accumulators of one evaluation, reused by all its passes.
class TaskBuffers {
public:
    TaskBuffers(Pool& pool, std::size_t n_atoms);

    std::size_t task_count(std::size_t items) const;

    // Runs step(item, accumulator, task) for every item, each task over a
    // contiguous share; then, on the calling thread, adds the tasks'
    // forces into the atoms and returns the sum of their energies.
    template <class Step>
    double fold(std::size_t items, std::vector<UffAtom>& atoms, Step&& step) {
        const std::size_t tasks = task_count(items);
        pool_.parallel_for(tasks, [&](std::size_t t) {
            Accumulator& acc = parts_[t];
            acc.clear();
            const std::size_t begin = items * t / tasks, end = items * (t + 1) / tasks;
            for (std::size_t item = begin; item < end; ++item) step(item, acc, t);
        });
        double energy = 0.0;
        for (std::size_t t = 0; t < tasks; ++t) {
            parts_[t].add_into(atoms);
            energy += parts_[t].energy;
        }
        return energy;
    }

private:
    Pool& pool_;
    std::vector<Accumulator> parts_;
};

// Each pass adds its forces into the atoms and returns its energy.
double compute_bond_forces_parallel(TaskBuffers& buffers, const ForceFieldView& ff, std::vector<UffAtom>& atoms);
double compute_angle_forces_parallel(TaskBuffers& buffers, const ForceFieldView& ff, std::vector<UffAtom>& atoms);
// Torsions over the bond list, then planarity terms over the atoms.
double compute_torsion_forces_parallel(TaskBuffers& buffers, const ForceFieldView& ff, std::vector<UffAtom>& atoms);
// The grid is built once on the calling thread.
double compute_non_bonded_forces_parallel_cell_list(TaskBuffers& buffers, const ForceFieldView& ff, double cutoff,
                                                    std::vector<UffAtom>& atoms);

}  // namespace zorq::uff
