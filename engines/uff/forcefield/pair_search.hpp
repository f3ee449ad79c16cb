// Which pairs lie within a reach: the grid search that builds the lists,
// and the test that picks the inner lists from them. Every partner comes
// with its constants (label pair and exclusion scale) looked up once; the
// bonded pairs are left out. In a cell the reach is tested in single
// precision, from fractional coordinates, and the lists may hold a few
// pairs just beyond it, which the evaluation's own test of the cutoff
// drops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engines/uff/forcefield/lennard_jones.hpp"
#include "engines/uff/forcefield/pair_image.hpp"
#include "engines/uff/forcefield/pair_layout.hpp"
#include "engines/uff/forcefield/topology.hpp"
#include "support/periodic_images.hpp"

namespace zorq {
class Pool;
class PairGrid;
}  // namespace zorq

namespace zorq::uff {

class PairSearch {
public:
    // Without `single_precision` a cell's reach is tested on the minimum
    // images in double precision (for measuring what the single-precision
    // test gains).
    // `lj_core` as ForceFieldCache takes it.
    PairSearch(const Topology& topology, const PairImage& image, const UnitCell& cell, bool single_precision,
               double lj_core);

    // The constants the entries' `constants` index.
    std::span<const LjConstants> constants() const { return table_; }

    // Readies the test of `reach` at the layout's positions by slot;
    // `magnitude` is the largest fractional coordinate of the positions,
    // in absolute value.
    void file(double reach, double magnitude, const PairLayout& layout, Pool* pool);
    // The partners j > i within the reach filed last of every atom i, in
    // ascending j, with those within `inner_reach` (when `with_inner`),
    // shared into parts by slot (one per task on `pool`).
    void find(const PairGrid& grid, const PairLayout& layout, double inner_reach, bool with_inner, Pool* pool,
              std::vector<FoundPairs>& parts) const;
    // The `count` entries of `list` within the reach filed last of the atom
    // in slot `own`, in their order, into `out`; returns how many.
    std::size_t keep_within(const PairLayout& layout, std::uint32_t own, const PairEntry* list, std::size_t count,
                            PairEntry* out) const;

private:
    void find_partners(const PairGrid& grid, const PairLayout& layout, double inner_reach, bool with_inner,
                       std::size_t begin, std::size_t end, FoundPairs& found) const;
    // The partners j > i an atom has within `reach` at the cell's mean
    // density, at most n.
    double partners_per_atom(std::size_t n, double reach) const;

    const Topology& topology_;
    const PairImage& image_;
    UnitCell cell_;
    bool single_precision_;
    std::vector<LjConstants> table_;  // by (row i, row j, exclusion class)
    double reach_ = 0.0;
    std::optional<CoarseImages> coarse_;  // the single-precision test, in a cell
    std::vector<float> fractional_;       // by slot, three each, wrapped into the cell
};

}  // namespace zorq::uff
