#include "engines/uff/forcefield/pair_reuse.hpp"

#include "support/pool.hpp"

namespace zorq::uff {

namespace {

// Margin beyond the cutoff. A wider skin lets atoms move further before a
// rebuild but puts more pairs in the list: early in a relaxation, when
// atoms take full steps, 1.5 Å rebuilds far less often than 1 Å, and late
// in it, when rebuilds are rare, costs a few per cent.
constexpr double kSkin = 1.5;

// The margin of the list the evaluation takes, picked from the one built
// with the skin above whenever atoms have moved by it: most evaluations
// then test far fewer pairs, and picking costs about two of them.
constexpr double kInnerSkin = 0.3;

// Half the smallest distance between opposite faces of the cell. Minimum
// images shorter than this are the shortest images, so distances and
// displacements below it behave as in open space.
double half_width(const UnitCell& cell) {
    double widest_row = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double row = cell.h_inv.row(k).norm();
        if (!(row <= widest_row)) widest_row = row;  // a NaN row stays, and no width passes
    }
    return 0.5 / widest_row;
}

}  // namespace

PairReuse::PairReuse(const UnitCell& cell, const PairImage& image, double r_c, bool keep, bool inner)
    : cell_(cell), image_(image) {
    const double with_skin = r_c + kSkin;
    reusable_ = keep && (cell.kind == CellKind::NonPeriodic || with_skin < half_width(cell) * (1.0 - kRoundingSafety));
    inner_ = reusable_ && inner;
    reach_ = reusable_ ? with_skin : r_c;
    inner_reach_ = r_c + kInnerSkin;
    skin_limit_ = kSkin * (1.0 - kRoundingSafety);
    inner_limit_ = kInnerSkin * (1.0 - kRoundingSafety);
    // Two atoms each moving by less than the margin of the list taken.
    drift_ = reusable_ && cell.kind != CellKind::NonPeriodic ? (inner_ ? kInnerSkin : kSkin) / half_width(cell) : 0.0;
}

void PairReuse::built(std::span<const Vec3> positions) {
    if (!reusable_) return;
    reference_.assign(positions.begin(), positions.end());
    picked(positions);
}

void PairReuse::picked(std::span<const Vec3> positions) { picked_at_.assign(positions.begin(), positions.end()); }

PairReuse::Verdict PairReuse::check(std::span<const Vec3> positions, Pool* pool) const {
    // A pair's distance has changed by at most the two atoms' displacements
    // together, so the two largest displacements bound every pair. Each
    // share finds its own two, and the shares' are put together in order.
    // Any image of a displacement bounds it; the plain difference is the
    // shortest but for atoms given as another image (wrapped back into the
    // cell, say), whose minimum image is taken when the difference is
    // beyond the skin, and which may have left the cell.
    const std::size_t shares = pool ? pool->size() : 1;
    std::vector<Moved> moved(shares);
    auto displacement2 = [&](const Vec3& now, const Vec3& then, Moved& into) {
        const double plain = (now - then).norm_squared();
        if (plain < kSkin * kSkin) return plain;
        into.left_cell = into.left_cell || !within_near_cell(cell_.h_inv * now);
        return image_(now, then).norm_squared();
    };
    auto scan = [&](std::size_t t) {
        const std::size_t n = positions.size();
        for (std::size_t k = n * t / shares; k < n * (t + 1) / shares; ++k) {
            moved[t].since_build.add(displacement2(positions[k], reference_[k], moved[t]));
            moved[t].since_pick.add(displacement2(positions[k], picked_at_[k], moved[t]));
        }
    };
    if (pool) {
        pool->parallel_for(shares, scan);
    } else {
        scan(0);
    }
    for (std::size_t t = 1; t < shares; ++t) {
        moved[0].since_build.add(moved[t].since_build);
        moved[0].since_pick.add(moved[t].since_pick);
        moved[0].left_cell = moved[0].left_cell || moved[t].left_cell;
    }
    return {!moved[0].since_build.lengths_below(skin_limit_),
            inner_ && !moved[0].since_pick.lengths_below(inner_limit_), moved[0].left_cell};
}

}  // namespace zorq::uff
