// What a force evaluation reads besides the positions, fixed while the
// labels and the bonds stay as they are: every atom's parameter row, the
// atoms that take the planarity term, and the bonded partners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/uff/forcefield.hpp"
#include "engines/uff/params.hpp"

namespace zorq::uff {

struct Topology {
    // The parameter row of every atom's label (nullptr without one).
    std::vector<const UffParams*> params;
    // Labels that take the planarity term.
    std::vector<std::uint8_t> trigonal;
    NeighborLists neighbors;
    // The distinct rows among `params` in the order they first appear, and
    // every atom's position in that list (kNoRow without a row).
    std::vector<const UffParams*> rows;
    std::vector<std::uint32_t> row_of;

    static constexpr std::uint32_t kNoRow = UINT32_MAX;

    explicit Topology(const UffSystem& system);
    std::size_t n_atoms() const { return params.size(); }
};

}  // namespace zorq::uff
