// The closest pair of atoms of the relaxation report.
#pragma once

#include <cstddef>
#include <limits>

#include "engines/uff/forcefield.hpp"

namespace zorq::uff {

struct ClosestPair {
    double distance = std::numeric_limits<double>::max();
    std::size_t i = 0, j = 0;
};

// The pair the all-pairs search finds: i outer, j > i inner, distances by
// distance_vector, and a distance replaces the best only when strictly
// shorter, so the first minimum in (i, j) order wins. With fewer than two
// atoms, the largest finite double and the pair (0, 0).
ClosestPair closest_pair(const UffSystem& system);

}  // namespace zorq::uff
