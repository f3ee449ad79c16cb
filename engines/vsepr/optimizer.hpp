// Constraint-based shaping of rough template coordinates into VSEPR
// geometries, before the force-field relaxation refines them.
#pragma once

#include <cstddef>
#include <span>

#include "core/builder/types.hpp"

namespace zorq::vsepr {

// Settings of one optimisation; the defaults are those every template is
// shaped with.
struct VseprOptimizer {
    double step_size = 0.15;
    std::size_t max_iter = 1500;

    // Moves every atom's `pos` in place; reads only the element text and the
    // position of each atom, and the indices and order of each bond. Bonds
    // naming an atom beyond the list are ignored. Deterministic.
    void optimize(std::span<Atom> atoms, std::span<const Bond> bonds) const;
};

}  // namespace zorq::vsepr
