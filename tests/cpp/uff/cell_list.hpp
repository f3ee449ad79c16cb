// The uniform grid the engine's non-bonded search once used, kept as a
// reference search for the tests: a grid over the positions (or the
// upright cell), cells at least a cutoff wide.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engines/uff/unit_cell.hpp"
#include "support/vec.hpp"

namespace zorq::uff {

struct CellList {
    Vec3 cell_size;
    Vec3 origin;
    std::size_t nx = 1, ny = 1, nz = 1;
    // Entry (ix * ny + iy) * nz + iz; atoms filed in index order.
    std::vector<std::vector<std::size_t>> cells;

    // The grid spans the positions without periodicity and the whole cell
    // with it; cells are at least `cutoff` wide unless one spans an axis.
    // Axes of a periodic cell that other cell vectors reach into, which the
    // grid cannot wrap, get a single cell.
    static CellList build(std::span<const Vec3> positions, const UnitCell& cell, double cutoff);

    // Entries of the distinct grid cells among the 27 around p (each axis
    // index offset by -1, 0, +1 and wrapped once), ascending.
    void neighbor_cells(const Vec3& p, std::vector<std::size_t>& out) const;
};

// Sorted, distinct atom indices filed in the up to 27 grid cells around p.
std::vector<std::size_t> get_cell_neighbors(const CellList& list, const Vec3& p);

}  // namespace zorq::uff
