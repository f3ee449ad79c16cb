#include "cell_list.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "support/pair_grid.hpp"

namespace zorq::uff {

namespace {

// floor(extent / cutoff) as a count of at least 1; NaN and negative
// quotients count as 0 before that.
std::size_t cell_count(double extent, double cutoff) {
    const double q = std::floor(extent / cutoff);
    std::size_t count = 0;
    if (q >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
        count = std::numeric_limits<std::size_t>::max();
    } else if (q > 0.0) {
        count = static_cast<std::size_t>(q);
    }
    return std::max<std::size_t>(count, 1);
}

// A grid wraps an axis onto itself only when crossing a cell face moves
// atoms along that axis by the whole extent, that is when no other cell
// vector reaches into it. In a tilted cell such an axis gets one cell.
bool axis_wraps_cleanly(const Mat3& vectors, int axis) {
    for (int v = 0; v < 3; ++v) {
        if (v != axis && vectors(axis, v) != 0.0) return false;
    }
    return true;
}

// Few atoms in a huge box, or a cutoff near zero, would ask for more grid
// cells than memory holds (a zero cutoff asks for endlessly many).
constexpr double kCellBudget = 1 << 20;

// Integer part of the grid coordinate, 0 when negative, at most count - 1.
std::size_t filing_index(double coordinate, double origin, double size, std::size_t count) {
    const double g = (coordinate - origin) / size;
    if (!(g > 0.0)) return 0;
    if (g >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<std::size_t>(g);
}

// Per-axis grid index of a coordinate, truncated towards zero and
// saturated like a float-to-integer conversion (NaN gives 0).
std::int64_t grid_index(double coordinate, double origin, double size) {
    const double g = (coordinate - origin) / size;
    if (std::isnan(g)) return 0;
    if (g <= static_cast<double>(std::numeric_limits<std::int64_t>::min()))
        return std::numeric_limits<std::int64_t>::min();
    if (g >= static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(g);
}

// Offset index wrapped once into [0, count); -1 when still outside.
std::int64_t wrapped(std::int64_t index, std::int64_t offset, std::int64_t count) {
    if ((offset < 0 && index == std::numeric_limits<std::int64_t>::min()) ||
        (offset > 0 && index == std::numeric_limits<std::int64_t>::max())) {
        return -1;
    }
    std::int64_t k = index + offset;
    if (k < 0) {
        k += count;
    } else if (k >= count) {
        k -= count;
    }
    return (k < 0 || k >= count) ? -1 : k;
}

std::int64_t as_count(std::size_t n) {
    return n > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(n);
}

}  // namespace

void CellList::neighbor_cells(const Vec3& p, std::vector<std::size_t>& out) const {
    out.clear();
    const std::int64_t n[3] = {as_count(nx), as_count(ny), as_count(nz)};
    std::int64_t idx[3];
    for (int k = 0; k < 3; ++k) idx[k] = grid_index(p[k], origin[k], cell_size[k]);
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
        const std::int64_t x = wrapped(idx[0], dx, n[0]);
        if (x < 0) continue;
        for (std::int64_t dy = -1; dy <= 1; ++dy) {
            const std::int64_t y = wrapped(idx[1], dy, n[1]);
            if (y < 0) continue;
            for (std::int64_t dz = -1; dz <= 1; ++dz) {
                const std::int64_t z = wrapped(idx[2], dz, n[2]);
                if (z >= 0) out.push_back(static_cast<std::size_t>((x * n[1] + y) * n[2] + z));
            }
        }
    }
    // With fewer than three cells along an axis the same cell comes up again.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

CellList CellList::build(std::span<const Vec3> positions, const UnitCell& cell, double cutoff) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf}, hi{-inf, -inf, -inf};
    auto include = [&](const Vec3& p) {
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    };
    if (cell.kind == CellKind::NonPeriodic) {
        for (const Vec3& p : positions) include(p);
    } else {
        const Vec3 a = cell.vectors.column(0), b = cell.vectors.column(1), c = cell.vectors.column(2);
        for (const Vec3& corner : {Vec3{}, a, b, c, a + b, a + c, b + c, a + b + c}) include(corner);
    }

    CellList list;
    std::array<std::size_t, 3> counts{};
    for (int k = 0; k < 3; ++k) {
        const bool periodic_tilt = cell.kind == CellKind::Triclinic && !axis_wraps_cleanly(cell.vectors, k);
        counts[k] = periodic_tilt ? 1 : cell_count(hi[k] - lo[k], cutoff);
    }
    limit_cell_counts(counts, kCellBudget + 8.0 * static_cast<double>(positions.size()));
    for (int k = 0; k < 3; ++k) {
        list.cell_size[k] = (hi[k] - lo[k]) / static_cast<double>(counts[k]);
        list.origin[k] = lo[k];
    }
    list.nx = counts[0];
    list.ny = counts[1];
    list.nz = counts[2];
    list.cells.assign(list.nx * list.ny * list.nz, {});
    for (std::size_t i = 0; i < positions.size(); ++i) {
        std::array<std::size_t, 3> idx{};
        for (int k = 0; k < 3; ++k) {
            idx[k] = filing_index(positions[i][k], list.origin[k], list.cell_size[k], counts[k]);
        }
        list.cells[(idx[0] * list.ny + idx[1]) * list.nz + idx[2]].push_back(i);
    }
    return list;
}

std::vector<std::size_t> get_cell_neighbors(const CellList& list, const Vec3& p) {
    std::vector<std::size_t> cells, out;
    list.neighbor_cells(p, cells);
    for (std::size_t c : cells) out.insert(out.end(), list.cells[c].begin(), list.cells[c].end());
    // Every atom is filed in one cell only, so distinct cells give distinct atoms.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace zorq::uff
