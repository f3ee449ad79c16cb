// Packed molecules pushed apart as rigid bodies. Random orientations at grid
// points leave dense boxes with atoms of different molecules almost on top
// of each other and bonds through the rings of neighbours; a relaxation
// cannot pull a bond back out of a ring without tearing something.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "core/builder/types.hpp"
#include "support/vec.hpp"

namespace zorq::packing {

// One placed copy of a prepared template: which one, and its atoms'
// positions, not wrapped, so that the molecule stays whole.
struct Placed {
    std::size_t item;
    std::vector<Vec3> pos;
};

// Moves molecules that touch or thread others by small random translations
// and turns about their centres, keeping a move only when it lessens that
// molecule's overlap and threads no more rings, with shrinking steps over a
// bounded number of sweeps. A box that has no overlap is left exactly as it
// is and draws nothing from the generator; one too dense to clear keeps what
// was gained.
void separate(std::span<const MoleculeTemplate> items, std::vector<Placed>& molecules,
              const std::array<double, 3>& box);

}  // namespace zorq::packing
