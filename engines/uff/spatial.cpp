/*
 * Files atom indices into a uniform grid over a bounding box, for neighbour searches at a cutoff.
 * The box spans the atoms when non-periodic and the eight corners of the cell otherwise. Each axis
 * gets floor(extent / cutoff) cells, at least one, so a cell is at least the cutoff wide unless
 * its axis has only one. Cells are stored flat with z varying fastest, and each lists its atom
 * indices in ascending order.
 */
#include "engines/uff/spatial.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace zorq::uff {

namespace {

// floor(extent / cutoff) as a count of at least 1; NaN and negative
// quotients count as 0 before that.
std::size_t cell_count(double extent, double cutoff) {
    // Example: extent 10 and cutoff 3 give 3 cells of 3.33 Å; extent 2 gives 1 cell of 2 Å.
    const double q = std::floor(extent / cutoff);
    std::size_t count = 0;
    // Saturates quotients too large for size_t before the conversion, such as the infinite one a
    // zero cutoff gives.
    if (q >= static_cast<double>(std::numeric_limits<std::size_t>::max())) {
        count = std::numeric_limits<std::size_t>::max();
    } else if (q > 0.0) {
        count = static_cast<std::size_t>(q);
    }
    return std::max<std::size_t>(count, 1);
}

// Integer part of the grid coordinate, 0 when negative, at most count - 1.
std::size_t filing_index(double coordinate, double origin, double size, std::size_t count) {
    const double g = (coordinate - origin) / size;
    // The negated test also catches NaN, such as 0/0 on a flat axis whose cell size is zero, and
    // files those atoms in cell 0.
    if (!(g > 0.0)) return 0;
    if (g >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<std::size_t>(g);
}

}  // namespace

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
        const double extent = hi[k] - lo[k];
        counts[k] = cell_count(extent, cutoff);
        list.cell_size[k] = extent / static_cast<double>(counts[k]);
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

}  // namespace zorq::uff
