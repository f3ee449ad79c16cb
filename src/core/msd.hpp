// Mean squared displacement of an atom group as a function of the lag
// between frames, averaged over every time origin and atom of the group.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "core/selection.hpp"

namespace zorq {

// One entry per lag, in lag order.
struct MsdResult {
    std::vector<double> time;   // dt * lag
    std::vector<double> msd;    // (msd_x + msd_y) + msd_z
    std::vector<double> msd_x;
    std::vector<double> msd_y;
    std::vector<double> msd_z;
};

// positions: frames x atoms x (3 or more); cells: frames x 3 x 3, one cell
// vector per row. The group's coordinates are first made continuous across
// the cell, then every lag from 0 to max_lag
// (0: every lag) is averaged in parallel on the process-wide pool. Never
// fails: an index past the atom rows, and a frame without a cell, take no
// part.
MsdResult compute_msd_core(const Array3& positions, const Array3& cells, std::span<const std::size_t> group,
                           std::size_t max_lag, double dt);

}  // namespace zorq
