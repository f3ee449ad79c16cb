// UFF per-atom parameters, keyed by atom-type label, and element symbols.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zorq::uff {

struct UffParams {
    std::string_view label;
    double r1;      // bond radius, Å
    double theta0;  // natural angle, degrees
    double x1;      // van der Waals distance, Å
    double D1;      // van der Waals well depth, kcal/mol
    double zeta;
    double Z1;      // effective charge
    double Xi;      // GMP electronegativity
    double Vi;      // sp3 torsional barrier, kcal/mol
};

extern const std::array<UffParams, 129> UFF_PARAMS;

// The first row whose label matches loosely (equal, either a prefix of the
// other, or with trailing underscores dropped); nullptr when none does.
const UffParams* get_uff_params(std::string_view label);

// Mixed-case symbol for Z = 1..103, "X" otherwise.
std::string element_symbol(std::size_t atomic_number);

}  // namespace zorq::uff
