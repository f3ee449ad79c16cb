// Per-element data of the VSEPR optimiser.
#pragma once

#include <cstdint>

namespace zorq::vsepr {

// Covalent radius in picometres by atomic number; 150 for unlisted elements.
double get_covalent_radius(std::uint32_t atomic_number);

}  // namespace zorq::vsepr
