// Orbital electronegativity parameters chi(q) = a + b q + c q^2 by element
// and hybridisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zorq::gasteiger {

enum class Hybridization : std::uint8_t { Sp3 = 0, Sp2 = 1, Sp = 2, Unknown = 3 };

struct GasteigerParams {
    double a;
    double b;
    double c;
};

// Hybridisation guessed from the element and the number of bonds alone.
Hybridization guess_hybridization(std::uint32_t atomic_number, std::size_t degree);

// None when the element has no parameters for that hybridisation.
std::optional<GasteigerParams> get_params(std::uint32_t atomic_number, Hybridization hybridization);

}  // namespace zorq::gasteiger
