// The five constraint passes of the VSEPR optimiser. Each reads the working
// positions as they stood at the start of the iteration and adds its pushes
// into the constraint vectors; none moves an atom.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/builder/types.hpp"
#include "engines/vsepr/traits.hpp"
#include "support/vec.hpp"

namespace zorq::vsepr {

// What stays fixed during one optimisation. Bonds naming an atom beyond the
// atom count are kept in `bonds` and skipped by every pass.
struct Topology {
    std::span<const Bond> bonds;
    std::vector<std::uint32_t> atomic_numbers;
    std::vector<std::vector<std::size_t>> neighbors;  // bond-list order
    std::vector<VseprGeometry> geometry;

    bool has_atoms_of(const Bond& bond) const {
        return bond.i < atomic_numbers.size() && bond.j < atomic_numbers.size();
    }
};

Topology build_topology(std::span<const std::uint32_t> atomic_numbers, std::span<const Bond> bonds);

void apply_bond_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push);
void apply_angle_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push);
void apply_planarity_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push);
void apply_torsion_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push);
void apply_repulsion_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push);

}  // namespace zorq::vsepr
