// What a force evaluation reads besides the positions, fixed while the
// labels and the bonds stay as they are: every atom's parameter row, the
// bonded terms with their constants, and the bonded partners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engines/uff/forcefield.hpp"
#include "engines/uff/forcefield/interactions.hpp"
#include "engines/uff/params.hpp"

namespace zorq::uff {

// The bonded terms that can be formed, in the order of the bond list (bonds
// and torsions) or of the centres (angles and planarity terms); a term
// whose labels have no parameters, or whose barrier is zero, is left out.
struct BondItem {
    std::uint32_t i, j;
    BondConstants c;
};

struct AngleItem {
    std::uint32_t i, j, k;  // j is the centre
    AngleConstants c;
};

struct TorsionItem {
    std::uint32_t i, j, k, l;  // about the bond j-k
    TorsionConstants c;
};

struct PlanarityItem {
    std::uint32_t centre, p, q, r;
};

struct Topology {
    // The parameter row of every atom's label (nullptr without one).
    std::vector<const UffParams*> params;
    NeighborLists neighbors;
    std::vector<BondItem> bonds;
    std::vector<AngleItem> angles;
    std::vector<TorsionItem> torsions;
    std::vector<PlanarityItem> planarity;
    // The distinct rows among `params` in the order they first appear, and
    // every atom's position in that list (kNoRow without a row).
    std::vector<const UffParams*> rows;
    std::vector<std::uint32_t> row_of;

    static constexpr std::uint32_t kNoRow = UINT32_MAX;

    explicit Topology(const UffSystem& system);
    std::size_t n_atoms() const { return params.size(); }
};

}  // namespace zorq::uff
