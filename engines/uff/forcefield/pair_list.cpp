/*
 * Keeps the non-bonded pair lists current across evaluations. Each update asks the reuse policy
 * whether atoms have moved enough to need a rebuild or a new pick of the inner list; otherwise it
 * only refiles positions by slot. A rebuild grids the atoms, sets slots from the grid's order,
 * files positions, readies the search and lays out the found parts. A pick readies the search at
 * the inner reach and filters every full list. Both refresh whether all atoms lie near the cell.
 */
#include "engines/uff/forcefield/pair_list.hpp"

#include <algorithm>
#include <cmath>

#include "support/pair_grid.hpp"
#include "support/pool.hpp"

namespace zorq::uff {

namespace {

// Atoms per share of a pick of the inner list, each with its pairs.
constexpr std::size_t kAtomsPerPick = 256;

}  // namespace

PairList::PairList(const Topology& topology, const UnitCell& cell, double rc2, double lj_core, const PairLayers& layers)
    : cell_(cell),
      image_(cell),
      cutoff_(rc2),
      any_pairs_(rc2 > 1e-12),
      reuse_(cell, image_, cutoff_.r_c, layers.reuse, layers.inner_list),
      search_(topology, image_, cell, layers.single_precision, lj_core),
      layout_(topology.n_atoms()) {
    // The near path is allowed only if the widest difference near atoms can have, grown by the
    // drift between a search and an evaluation, stays under the limit with a rounding margin.
    near_allowed_ =
        layers.near_cell && 1.0 + 2.0 * kNearCell + reuse_.drift() < kRoundNearLimit * (1.0 - kRoundingSafety);
}

void PairList::update(std::span<const Vec3> positions, Pool* pool) {
    if (!any_pairs_ || positions.empty()) return;
    // The first update always builds, and a list that is not reusable is built anew at every
    // update.
    if (builds_ == 0 || !reuse_.reusable()) return rebuild(positions, pool);
    const PairReuse::Verdict verdict = reuse_.check(positions, pool);
    // A far image turns the near path off until the next build or pick checks it again.
    if (verdict.left_cell) near_cell_ = false;
    if (verdict.rebuild) return rebuild(positions, pool);
    // Refiled even when the list is kept, since the evaluation reads positions by slot.
    layout_.file_positions(positions, pool);
    if (verdict.pick) pick_inner(positions, pool);
}

void PairList::file_for_search(double reach, std::span<const Vec3> positions, Pool* pool) {
    double magnitude = 0.0;
    if (image_.periodic()) {
        bool near = true;
        for (const Vec3& p : positions) {
            const Vec3 f = cell_.h_inv * p;
            // The largest fractional coordinate of any atom is passed on to the search.
            magnitude = std::max({magnitude, std::abs(f.x), std::abs(f.y), std::abs(f.z)});
            near = near && within_near_cell(f);
        }
        near_cell_ = near_allowed_ && near;
    }
    search_.file(reach, magnitude, layout_, pool);
}

void PairList::pick_inner(std::span<const Vec3> positions, Pool* pool) {
    // Noted first, so that later checks measure movement from these positions.
    reuse_.picked(positions);
    file_for_search(reuse_.inner_reach(), positions, pool);
    layout_.pick_inner(pool, kAtomsPerPick,
                       [&](std::uint32_t own, const PairEntry* list, std::size_t count, PairEntry* out) {
                           return search_.keep_within(layout_, own, list, count, out);
                       });
}

void PairList::rebuild(std::span<const Vec3> positions, Pool* pool) {
    ++builds_;
    reuse_.built(positions);
    const double reach = reuse_.reach();
    const PairGrid grid = cell_.kind == CellKind::NonPeriodic ? PairGrid::open(positions, reach)
                                                              : PairGrid::periodic(positions, cell_.h_inv, reach);
    layout_.set_slots(grid.filed());
    layout_.file_positions(positions, pool);
    file_for_search(reach, positions, pool);
    search_.find(grid, layout_, reuse_.inner_reach(), reuse_.inner(), pool, parts_);
    // The parts' memory may be taken over here, yet parts_ is kept for the next build.
    layout_.lay_out(parts_, reuse_.inner(), pool);
}

}  // namespace zorq::uff
