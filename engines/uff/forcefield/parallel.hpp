// The parallel force evaluation: each family of terms is a fold over its
// items into private accumulators, combined by addition.
#pragma once

#include "engines/uff/forcefield/sequential.hpp"
#include "support/pool.hpp"

namespace zorq::uff {

Accumulator compute_bond_forces_parallel(Pool& pool, const ForceFieldView& ff);
Accumulator compute_angle_forces_parallel(Pool& pool, const ForceFieldView& ff);
// Torsions over the bond list, then planarity terms over the atoms.
Accumulator compute_torsion_forces_parallel(Pool& pool, const ForceFieldView& ff);
// The grid is built once on the calling thread.
Accumulator compute_non_bonded_forces_parallel_cell_list(Pool& pool, const ForceFieldView& ff, double cutoff);

}  // namespace zorq::uff
