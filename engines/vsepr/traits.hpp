// Per-element data of the VSEPR optimiser and the geometry each centre is
// given from its element, bonds and lone pairs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/builder/types.hpp"

namespace zorq::vsepr {

enum class VseprGeometry : std::uint8_t {
    Linear = 0,
    TrigonalPlanar = 1,
    Tetrahedral = 2,
    TrigonalBipyramidal = 3,
    Octahedral = 4,
    PentagonalBipyramidal = 5,
};

// Covalent radius in picometres by atomic number; 150 for unlisted elements.
double get_covalent_radius(std::uint32_t atomic_number);

// Ideal angle between two bonds at a centre of this geometry, in radians.
double ideal_angle(VseprGeometry geometry);

// One geometry per atom from its valence shell, the number of its bonds and
// the sum of their orders (narrowed to 32 bits). Bonds naming an atom
// beyond the list are ignored.
std::vector<VseprGeometry> assign_geometries(std::span<const std::uint32_t> atomic_numbers,
                                             std::span<const Bond> bonds);

}  // namespace zorq::vsepr
