// A uniform grid that yields every pair of points within a reach of each
// other (and some farther ones), in open space or in a periodic cell. The
// relaxation engine's pair list, the relaxation report's closest pair and
// the model's neighbour list all search with it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "support/vec.hpp"

namespace zorq {

class PairGrid {
public:
    // Open space: the grid spans the points' bounding box.
    static PairGrid open(std::span<const Vec3> points, double reach);

    // A periodic cell, given by the inverse of its matrix (whose columns
    // are the cell vectors): the grid divides the cell along its own axes
    // and wraps around, so a tilted cell is divided as finely as an upright
    // one. Points outside the cell are filed by their image inside. A reach
    // near the cell's width along an axis, or an inverse that is not
    // finite, gives that axis so few cells that all of them are visited.
    static PairGrid periodic(std::span<const Vec3> points, const Mat3& inverse, double reach);

    std::size_t size() const { return coords_.size(); }
    const std::array<std::size_t, 3>& counts() const { return counts_; }

    // Every point once, cell by cell, in ascending index within a cell.
    std::span<const std::uint32_t> filed() const { return items_; }
    bool same_cell(std::size_t i, std::size_t j) const { return coords_[i] == coords_[j]; }

    // Calls visit(j) for every point j > i filed in the grid cells around
    // point i's own. Cells are at least as wide as the reach, or half as
    // wide where a cell that size would hold many points; the cells up to
    // one (or two) away along every axis are visited, each once, in the
    // order of the offsets -1 to +1 (or -2 to +2) along the first axis
    // (outermost), then the second, then the third (wrapped around in a
    // periodic cell, left out beyond the edge of an open one); the points
    // of a cell come in ascending index. Every j whose distance from i (the minimum-image
    // distance, fractional difference minus its nearest integer, in a
    // periodic cell) is at most the reach is visited; farther ones may be.
    template <class Visit>
    void for_each_candidate(std::size_t i, Visit&& visit) const {
        const auto first_after = static_cast<std::uint32_t>(i);
        for_each_cell_around(i, [&](const std::uint32_t* begin, const std::uint32_t* end) {
            for (const std::uint32_t* p = std::upper_bound(begin, end, first_after); p != end; ++p) visit(*p);
        });
    }

    // Calls visit(begin, end) with the points, in ascending index, of each
    // of the cells that for_each_candidate visits, in the same order, i
    // and the points below it included.
    template <class Visit>
    void for_each_cell_around(std::size_t i, Visit&& visit) const {
        std::array<std::array<std::uint32_t, kAround>, 3> around{};
        std::array<std::size_t, 3> n_around{};
        for (int k = 0; k < 3; ++k) n_around[k] = axis_neighbours(coords_[i][k], counts_[k], around[k]);
        for (std::size_t a = 0; a < n_around[0]; ++a)
            for (std::size_t b = 0; b < n_around[1]; ++b)
                for (std::size_t c = 0; c < n_around[2]; ++c) {
                    const std::size_t cell = (around[0][a] * counts_[1] + around[1][b]) * counts_[2] + around[2][c];
                    visit(items_.data() + start_[cell], items_.data() + start_[cell + 1]);
                }
    }

private:
    // Cells per reach at most, and so the farthest offset visited.
    static constexpr std::uint32_t kMaxSpan = 2;
    static constexpr std::size_t kAround = 2 * kMaxSpan + 1;

    PairGrid() = default;

    // Sets the per-axis counts; axis(k) gives the extent of axis k and
    // the reach along it, in the same units.
    template <class Axis>
    void divide(std::size_t n_points, Axis&& axis);
    // The distinct cell coordinates within span_ of `c` along an axis of
    // `count` cells; returns how many.
    std::size_t axis_neighbours(std::uint32_t c, std::size_t count, std::array<std::uint32_t, kAround>& out) const;
    // Files the points by their per-axis cell coordinates.
    void file(std::vector<std::array<std::uint32_t, 3>> coords);

    std::array<std::size_t, 3> counts_{1, 1, 1};
    std::uint32_t span_ = 1;  // cells per reach
    bool wraps_ = false;
    std::vector<std::array<std::uint32_t, 3>> coords_;  // cell coordinates of every point
    std::vector<std::uint32_t> start_;                   // first slot of each cell in items_, and the end
    std::vector<std::uint32_t> items_;                   // point indices, cell by cell, ascending
};

// Grids over few points in a huge space, or with a reach near zero, would
// ask for more cells than memory holds or than the points fill; the
// per-axis counts are scaled down alike until the total is at most
// `max_cells`. Fewer, larger cells still hold every pair within the reach.
void limit_cell_counts(std::array<std::size_t, 3>& counts, double max_cells);

}  // namespace zorq
