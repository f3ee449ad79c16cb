/*
 * Assigns each atom a VSEPR geometry from its steric number, which is its bond count plus its lone
 * pairs. Also supplies the covalent radii and ideal angles that the constraint passes use. Lone
 * pairs come from the valence electrons left after subtracting the summed bond orders.
 */
#include "engines/vsepr/traits.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zorq::vsepr {

namespace {

// Electrons in the valence shell, capped at an octet.
std::uint32_t valence(std::uint32_t z) {
    // Atomic number 0 falls through to 8, as does any Z above 36.
    if (z == 1 || z == 2) return z;
    if (z >= 3 && z <= 10) return z - 2;
    if (z >= 11 && z <= 18) return z - 10;
    if (z >= 19 && z <= 36) return std::min<std::uint32_t>(z - 18, 8);
    return 8;
}

VseprGeometry geometry_for_steric_number(std::size_t steric) {
    switch (steric) {
        case 0:
        case 1:
        case 2: return VseprGeometry::Linear;
        case 3: return VseprGeometry::TrigonalPlanar;
        case 4: return VseprGeometry::Tetrahedral;
        case 5: return VseprGeometry::TrigonalBipyramidal;
        case 6: return VseprGeometry::Octahedral;
        // Every steric number above 6 maps here.
        default: return VseprGeometry::PentagonalBipyramidal;
    }
}

}  // namespace

// Radii are in picometres, and the bond pass divides them by 100 to get Å; unlisted elements get
// 150.
double get_covalent_radius(std::uint32_t atomic_number) {
    switch (atomic_number) {
        case 1: return 31.0;
        case 2: return 28.0;
        case 3: return 128.0;
        case 4: return 96.0;
        case 5: return 84.0;
        case 6: return 76.0;
        case 7: return 71.0;
        case 8: return 66.0;
        case 9: return 57.0;
        case 14: return 111.0;
        case 15: return 107.0;
        case 16: return 105.0;
        case 17: return 102.0;
        case 35: return 120.0;
        case 50: return 140.0;
        case 53: return 139.0;
        case 82: return 146.0;
        default: return 150.0;
    }
}

// Angles are in radians. This one angle is applied to every neighbour pair of a centre, so
// bipyramidal and octahedral centres both aim at 90° and pentagonal ones at 72°.
double ideal_angle(VseprGeometry geometry) {
    switch (geometry) {
        case VseprGeometry::Linear: return 3.141592653589793;
        case VseprGeometry::TrigonalPlanar: return 2.0943951023931953;
        // 109.4712 degrees, not acos(-1/3).
        case VseprGeometry::Tetrahedral: return 1.9106328761092164;
        case VseprGeometry::TrigonalBipyramidal:
        case VseprGeometry::Octahedral: return 1.5707963267948966;
        case VseprGeometry::PentagonalBipyramidal: return 1.2566370614359172;
    }
    return 3.141592653589793;
}

std::vector<VseprGeometry> assign_geometries(std::span<const std::uint32_t> atomic_numbers,
                                             std::span<const Bond> bonds) {
    const std::size_t n = atomic_numbers.size();
    std::vector<std::size_t> bond_count(n, 0);
    std::vector<float> order_sum(n, 0.0f);
    for (const Bond& bond : bonds) {
        // Bonds naming an atom beyond the list are skipped; a bond from an atom to itself counts
        // once.
        if (bond.i >= n || bond.j >= n) continue;
        const float order = static_cast<float>(bond.order);
        bond_count[bond.i] += 1;
        order_sum[bond.i] += order;
        if (bond.j != bond.i) {
            bond_count[bond.j] += 1;
            order_sum[bond.j] += order;
        }
    }
    std::vector<VseprGeometry> geometry(n);
    for (std::size_t k = 0; k < n; ++k) {
        // Example: oxygen (valence 6) with two single bonds keeps 4 electrons, giving 2 lone
        // pairs, steric number 4 and a tetrahedral geometry. Nitrogen with an order sum of 4 keeps
        // 1 electron, and 0.5 rounds away from zero to 1 lone pair.
        const float free_electrons = std::max(static_cast<float>(valence(atomic_numbers[k])) - order_sum[k], 0.0f);
        const auto lone_pairs = static_cast<std::size_t>(std::round(free_electrons * 0.5f));
        geometry[k] = geometry_for_steric_number(bond_count[k] + lone_pairs);
    }
    return geometry;
}

}  // namespace zorq::vsepr
