/*
 * Shapes rough coordinates by repeated constraint passes. Elements become atomic numbers, the
 * topology is built once, and start positions are jittered apart. Each iteration clears the pushes
 * and runs all five passes against the same positions. It then moves every atom by its push times
 * the step size and a decaying factor. The atoms receive the results only after the last
 * iteration.
 */
#include "engines/vsepr/optimizer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/vsepr/forcefield.hpp"

namespace zorq::vsepr {

namespace {

// A small fixed offset per atom and axis, so that atoms given the same
// rough position do not stay on top of each other.
double start_offset(std::size_t k, std::uint32_t multiplier) {
    // The 32-bit product wraps, so the result stays deterministic; k = 1 with 1337 gives 37, an
    // offset of (0.37 - 0.5) * 0.01 = -0.0013.
    const std::uint32_t product = static_cast<std::uint32_t>(k) * multiplier;
    return (static_cast<double>(product % 100) / 100.0 - 0.5) * 0.01;
}

std::vector<Vec3> start_positions(std::span<const Atom> atoms) {
    std::vector<Vec3> pos(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const Vec3& p = atoms[k].pos;
        pos[k] = {p.x + start_offset(k, 1337), p.y + start_offset(k, 7331), p.z + start_offset(k, 9973)};
    }
    // Atoms left at the origin would all start from one point.
    for (std::size_t k = 0; k < pos.size(); ++k) {
        // Tests for a point within about 0.03 of the origin after the offset; k = 0 moves to (1,
        // 0, 1).
        if (pos[k].norm_squared() < 0.001) {
            const double t = static_cast<double>(k);
            pos[k] = {std::cos(1.1 * t), std::sin(1.3 * t), std::cos(1.7 * t)};
        }
    }
    return pos;
}

}  // namespace

void VseprOptimizer::optimize(std::span<Atom> atoms, std::span<const Bond> bonds) const {
    const std::size_t n = atoms.size();
    if (n == 0) return;

    std::vector<std::uint32_t> atomic_numbers(n);
    for (std::size_t k = 0; k < n; ++k) atomic_numbers[k] = lookup_element(atoms[k].element).atomic_number;
    const Topology topo = build_topology(atomic_numbers, bonds);

    std::vector<Vec3> pos = start_positions(atoms);
    std::vector<Vec3> push(n);
    for (std::size_t it = 1; it <= max_iter; ++it) {
        std::fill(push.begin(), push.end(), Vec3{});
        // Falls from 1 at the first iteration to about e^-3 at the last; with max_iter 0 the loop
        // never runs, so there is no division by zero.
        const double damping = std::exp(-3.0 * static_cast<double>(it - 1) / static_cast<double>(max_iter));
        apply_bond_constraints(topo, pos, push);
        apply_angle_constraints(topo, pos, push);
        apply_planarity_constraints(topo, pos, push);
        apply_torsion_constraints(topo, pos, push);
        apply_repulsion_constraints(topo, pos, push);
        const double scale = step_size * damping;
        for (std::size_t k = 0; k < n; ++k) pos[k] += scale * push[k];
    }

    for (std::size_t k = 0; k < n; ++k) atoms[k].pos = pos[k];
}

}  // namespace zorq::vsepr
