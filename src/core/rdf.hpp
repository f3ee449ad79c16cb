// Radial distribution function g(r) between two atom groups over the frames
// of a trajectory, histogrammed in parallel on the process-wide pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/selection.hpp"
#include "support/error.hpp"

namespace zorq {

struct RdfResult {
    std::vector<double> r;    // bin centres
    std::vector<double> g_r;  // g(r) of each bin
};

using RdfCounts = std::vector<std::uint64_t>;

// positions: frames x atoms x (3 or more); cells: frames x 3 x 3, one cell
// vector per row. Every ordered pair (i from A, j from B, j != i) closer than
// r_max under the minimum image is counted in one of n_bins bins of width
// r_max / n_bins, then normalised by the ideal-gas count of each shell at the
// mean cell volume. Never fails: an index past the atom rows, and a frame
// without a cell, take no part.
// Refuses, before anything is allocated, a bin count whose memory this
// machine does not have: the counts, bin centres and g(r) that
// compute_rdf_core holds at its peak, and a caller's copy of the last two.
// `option` names the bin count in the message.
Status check_rdf_bins(std::size_t n_bins, std::string_view option);

// Refuses a trajectory with a frame whose cell has no finite, non-zero
// volume (no cell, a flat one, a bound or tilt that is not a number):
// g(r) is normalised by the mean volume and would be 0 or not a number in
// every bin. The message names the first such frame.
Status check_rdf_cells(const Array3& cells);

RdfResult compute_rdf_core(const Array3& positions, const Array3& cells, std::span<const std::size_t> group_a,
                           std::span<const std::size_t> group_b, double r_max, std::size_t n_bins);

// The pair counts of frame f: through a cell list when the cell is
// orthogonal and at least r_max wide on every axis, else directly.
RdfCounts frame_histogram(const Array3& positions, const Array3& cells, std::span<const std::size_t> group_a,
                          std::span<const std::size_t> group_b, double r_max, std::size_t n_bins, std::size_t f);

// The pair counts of frame f through the direct loop over all pairs with the
// triclinic minimum image, whatever the cell.
RdfCounts direct_histogram(const Array3& positions, const Array3& cells, std::span<const std::size_t> group_a,
                           std::span<const std::size_t> group_b, double r_max, std::size_t n_bins, std::size_t f);

}  // namespace zorq
