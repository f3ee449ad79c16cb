#include "support/pair_grid.hpp"

#include <cmath>
#include <limits>
#include <utility>

#include "support/error.hpp"

namespace zorq {

namespace {

// Points within the reach must never land two cells apart, whatever the
// rounding of their coordinates: cells are made wider than the reach by a
// relative margin, and by an absolute one that grows with the coordinates.
constexpr double kRelativeMargin = 1e-9;
constexpr double kAbsoluteMargin = 1e-12;

// Per-axis counts stay far below the index type's range.
constexpr double kMaxAxisCount = 1 << 30;

// Cells per point at most: beyond a few, empty cells cost more to visit
// than the candidates they spare.
constexpr double kCellsPerPoint = 4.0;

double cell_budget(std::size_t n_points) { return kCellsPerPoint * static_cast<double>(n_points) + 64.0; }

// Points per cell as wide as the reach above which cells of half the
// reach, two of them visited on either side, leave fewer candidates for
// about the same number of cells.
constexpr double kCrowdedCell = 16.0;

double widened(double reach, double magnitude) {
    return reach * (1.0 + kRelativeMargin) + kAbsoluteMargin * (1.0 + magnitude);
}

// Whole cells of at least `width` that fit in `extent`; at least one. NaN
// and non-positive quotients give one cell.
std::size_t cells_across(double extent, double width) {
    const double q = std::floor(extent / width);
    if (!(q >= 1.0)) return 1;
    return static_cast<std::size_t>(std::min(q, kMaxAxisCount));
}

// The cell coordinate of a grid coordinate g (in cells), kept in range;
// NaN goes to cell 0.
std::uint32_t cell_coordinate(double g, std::size_t count) {
    if (!(g > 0.0)) return 0;
    if (g >= static_cast<double>(count - 1)) return static_cast<std::uint32_t>(count - 1);
    return static_cast<std::uint32_t>(g);
}

void check_size(std::size_t n_points) {
    if (n_points >= std::numeric_limits<std::uint32_t>::max()) {
        invariant_failed("a pair grid holds fewer than 2^32 points");
    }
}

}  // namespace

void limit_cell_counts(std::array<std::size_t, 3>& counts, double max_cells) {
    const double total =
        static_cast<double>(counts[0]) * static_cast<double>(counts[1]) * static_cast<double>(counts[2]);
    if (total <= max_cells) return;
    const double shrink = std::cbrt(max_cells / total);
    for (std::size_t& count : counts) {
        count = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(static_cast<double>(count) * shrink)));
    }
}

PairGrid PairGrid::open(std::span<const Vec3> points, double reach) {
    check_size(points.size());
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    for (const Vec3& p : points) {
        for (int k = 0; k < 3; ++k) {
            if (p[k] < lo[k]) lo[k] = p[k];
            if (p[k] > hi[k]) hi[k] = p[k];
        }
    }
    PairGrid grid;
    grid.divide(points.size(), [&](int k) {
        const double magnitude = std::max(std::abs(lo[k]), std::abs(hi[k]));
        return std::pair{hi[k] - lo[k], widened(std::abs(reach), magnitude)};
    });
    Vec3 size;
    for (int k = 0; k < 3; ++k) size[k] = (hi[k] - lo[k]) / static_cast<double>(grid.counts_[k]);

    std::vector<std::array<std::uint32_t, 3>> coords(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (int k = 0; k < 3; ++k) coords[i][k] = cell_coordinate((points[i][k] - lo[k]) / size[k], grid.counts_[k]);
    }
    grid.file(std::move(coords));
    return grid;
}

PairGrid PairGrid::periodic(std::span<const Vec3> points, const Mat3& inverse, double reach) {
    check_size(points.size());
    // Fractional coordinates wrapped into [0, 1], and how far out they were.
    std::vector<Vec3> fractional(points.size());
    Vec3 magnitude;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3 s = inverse * points[i];
        for (int k = 0; k < 3; ++k) {
            magnitude[k] = std::max(magnitude[k], std::abs(s[k]));
            fractional[i][k] = s[k] - std::floor(s[k]);
        }
    }
    PairGrid grid;
    grid.wraps_ = true;
    grid.divide(points.size(), [&](int k) {
        // A minimum-image vector of length r has fractional component at
        // most r |row k of the inverse| along axis k.
        const double reach_k = std::abs(reach) * inverse.row(k).norm();
        return std::pair{1.0, widened(reach_k, magnitude[k])};
    });

    std::vector<std::array<std::uint32_t, 3>> coords(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (int k = 0; k < 3; ++k) {
            coords[i][k] = cell_coordinate(fractional[i][k] * static_cast<double>(grid.counts_[k]), grid.counts_[k]);
        }
    }
    grid.file(std::move(coords));
    return grid;
}

template <class Axis>
void PairGrid::divide(std::size_t n_points, Axis&& axis) {
    auto count_for = [&](std::uint32_t span) {
        std::array<std::size_t, 3> counts{};
        for (int k = 0; k < 3; ++k) {
            const auto [extent, reach] = axis(k);
            counts[k] = cells_across(extent, reach / static_cast<double>(span));
        }
        limit_cell_counts(counts, cell_budget(n_points));
        return counts;
    };
    counts_ = count_for(1);
    const double cells =
        static_cast<double>(counts_[0]) * static_cast<double>(counts_[1]) * static_cast<double>(counts_[2]);
    if (static_cast<double>(n_points) >= kCrowdedCell * cells) {
        span_ = kMaxSpan;
        counts_ = count_for(kMaxSpan);
    }
}

void PairGrid::file(std::vector<std::array<std::uint32_t, 3>> coords) {
    coords_ = std::move(coords);
    const std::size_t n_cells = counts_[0] * counts_[1] * counts_[2];
    auto cell_of = [&](const std::array<std::uint32_t, 3>& c) {
        return (c[0] * counts_[1] + c[1]) * counts_[2] + c[2];
    };
    start_.assign(n_cells + 1, 0);
    for (const auto& c : coords_) ++start_[cell_of(c) + 1];
    for (std::size_t k = 0; k < n_cells; ++k) start_[k + 1] += start_[k];
    items_.resize(coords_.size());
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t i = 0; i < coords_.size(); ++i)
        items_[fill[cell_of(coords_[i])]++] = static_cast<std::uint32_t>(i);
}

std::size_t PairGrid::axis_neighbours(std::uint32_t c, std::size_t count,
                                      std::array<std::uint32_t, kAround>& out) const {
    const auto n = static_cast<std::int64_t>(count);
    const auto span = static_cast<std::int64_t>(span_);
    std::size_t m = 0;
    for (std::int64_t k = std::int64_t{c} - span; k <= std::int64_t{c} + span; ++k) {
        std::int64_t wrapped = k;
        if (wraps_) {
            while (wrapped < 0) wrapped += n;
            while (wrapped >= n) wrapped -= n;
        } else if (k < 0 || k >= n) {
            continue;
        }
        // Around a periodic axis of few cells the same cell comes up again.
        const auto cell = static_cast<std::uint32_t>(wrapped);
        const auto seen = out.begin() + static_cast<std::ptrdiff_t>(m);
        if (std::find(out.begin(), seen, cell) == seen) out[m++] = cell;
    }
    return m;
}

}  // namespace zorq
