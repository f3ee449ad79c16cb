// Partial charges by iterative partial equalisation of orbital
// electronegativity over the bond graph.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/builder/types.hpp"

namespace zorq::gasteiger {

// Settings of one charge computation; callers fill both fields inline.
struct GasteigerSolver {
    std::size_t max_iter = 6;
    double damping = 0.5;

    // One charge per atom, in atom order, starting from the formal charges
    // and conserving their sum. Reads each atom's element and formal charge
    // and each bond's indices; bonds naming an atom beyond the list move
    // nothing.
    std::vector<double> compute_charges(std::span<const Atom> atoms, std::span<const Bond> bonds) const;
};

}  // namespace zorq::gasteiger
