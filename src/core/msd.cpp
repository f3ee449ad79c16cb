#include "core/msd.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "support/periodic.hpp"
#include "support/pool.hpp"

namespace zorq {

namespace {

// The smallest whole m >= 1 for which excess - m * length is at most half a
// box; `excess` is beyond half a box.
double boxes_to_shift(double excess, double length) {
    if (excess <= 1.5 * length) return 1.0;
    double m = std::ceil((excess - 0.5 * length) / length);
    if (excess - m * length > 0.5 * length) m += 1.0;
    else if (m > 1.0 && excess - (m - 1.0) * length <= 0.5 * length) m -= 1.0;
    return m;
}

// x moved by whole box lengths to within half a box of the previous
// unwrapped coordinate p; exactly half a box is not moved. A box length of
// zero or not a number leaves x; the sign of a length plays no part.
double unwrap_coordinate(double x, double p, double box_length) {
    const double length = std::fabs(box_length);
    const double diff = x - p;
    if (!(length > 0.0) || !std::isfinite(diff) || std::fabs(diff) <= 0.5 * length) return x;
    if (diff > 0.0) return x - boxes_to_shift(diff, length) * length;
    return x + boxes_to_shift(-diff, length) * length;
}

// x moved by whole cell vectors to the nearest image of it from the
// previous unwrapped position p, for a cell whose vectors lean. A singular
// cell, whose images are not numbers, leaves x.
Vec3 unwrap_in_cell(const Vec3& x, const Vec3& p, const Mat3& vectors, const Mat3& inverse) {
    const Vec3 moved = p + minimum_image(vectors, inverse, x - p);
    return std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.z) ? moved : x;
}

// Frame t by the rule that needs no inverse of its own cell: x moved by
// whole box lengths (an upright cell) or cell vectors (any other) to the
// nearest image of the previous unwrapped position, in the cell of frame
// t - 1. Left as read where that cell has no images either.
void unwrap_by_previous_cell(const Array3& positions, const Array3& cells, const std::vector<std::size_t>& group,
                             std::size_t t, const double* prev, double* row) {
    const Mat3 h = frame_cell(cells, t - 1);
    const bool upright =
        h(0, 1) == 0.0 && h(0, 2) == 0.0 && h(1, 0) == 0.0 && h(1, 2) == 0.0 && h(2, 0) == 0.0 && h(2, 1) == 0.0;
    if (upright) {
        for (std::size_t k = 0; k < group.size(); ++k)
            for (std::size_t c = 0; c < 3; ++c)
                row[3 * k + c] = unwrap_coordinate(positions(t, group[k], c), prev[3 * k + c],
                                                   h(static_cast<int>(c), static_cast<int>(c)));
        return;
    }
    const Mat3 vectors = h.transposed();
    const Mat3 inverse = inverse_by_division(vectors);
    for (std::size_t k = 0; k < group.size(); ++k) {
        const Vec3 x{positions(t, group[k], 0), positions(t, group[k], 1), positions(t, group[k], 2)};
        const Vec3 moved = unwrap_in_cell(x, {prev[3 * k], prev[3 * k + 1], prev[3 * k + 2]}, vectors, inverse);
        for (int c = 0; c < 3; ++c) row[3 * k + static_cast<std::size_t>(c)] = moved[c];
    }
}

// Row t holds x, y, z of every group atom in frame t, continuous across the
// cell. Each step adds the minimum image, in frame t's own cell, of the
// move of the wrapped position since frame t - 1. Taking instead the image
// nearest the previous unwrapped position would, in a box that changes
// size, count every change of the box length once for each box the atom
// lies away from the origin, and measure a crossing in the wrong box.
std::vector<double> unwrapped_coordinates(const Array3& positions, const Array3& cells,
                                          const std::vector<std::size_t>& group, std::size_t frames) {
    const std::size_t width = 3 * group.size();
    std::vector<double> u(frames * width);
    // No atoms: no rows to point into.
    if (width == 0) return u;
    for (std::size_t k = 0; k < group.size(); ++k)
        for (std::size_t c = 0; c < 3; ++c) u[3 * k + c] = positions(0, group[k], c);
    for (std::size_t t = 1; t < frames; ++t) {
        const double* prev = &u[(t - 1) * width];
        double* row = &u[t * width];
        // A frame past the cells has none of its own.
        const Mat3 vectors = t < cells.d0 ? frame_cell(cells, t).transposed() : Mat3{};
        const Mat3 inverse = inverse_by_division(vectors);
        if (!has_finite_inverse(inverse)) {
            unwrap_by_previous_cell(positions, cells, group, t, prev, row);
            continue;
        }
        for (std::size_t k = 0; k < group.size(); ++k) {
            const Vec3 x{positions(t, group[k], 0), positions(t, group[k], 1), positions(t, group[k], 2)};
            const Vec3 before{positions(t - 1, group[k], 0), positions(t - 1, group[k], 1),
                              positions(t - 1, group[k], 2)};
            const Vec3 moved =
                Vec3{prev[3 * k], prev[3 * k + 1], prev[3 * k + 2]} + minimum_image(vectors, inverse, x - before);
            // A position that is not a number breaks the chain of steps;
            // the next frame starts it again from where that one was read.
            const bool finite = std::isfinite(moved.x) && std::isfinite(moved.y) && std::isfinite(moved.z);
            for (int c = 0; c < 3; ++c) row[3 * k + static_cast<std::size_t>(c)] = finite ? moved[c] : x[c];
        }
    }
    return u;
}

using LagRow = std::array<double, 4>;  // time, mean x², mean y², mean z²

LagRow lag_average(const std::vector<double>& u, std::size_t frames, std::size_t n, std::size_t lag, double dt) {
    if (lag == 0) return {0.0, 0.0, 0.0, 0.0};
    const double time = dt * static_cast<double>(lag);
    if (n == 0) return {time, 0.0, 0.0, 0.0};
    const std::size_t width = 3 * n;
    double sx = 0.0, sy = 0.0, sz = 0.0;
    for (std::size_t t = 0; t + lag < frames; ++t) {
        const double* from = &u[t * width];
        const double* to = &u[(t + lag) * width];
        for (std::size_t k = 0; k < width; k += 3) {
            const double dx = to[k] - from[k];
            const double dy = to[k + 1] - from[k + 1];
            const double dz = to[k + 2] - from[k + 2];
            sx += dx * dx;
            sy += dy * dy;
            sz += dz * dz;
        }
    }
    const double inv_count = 1.0 / static_cast<double>(n * (frames - lag));
    return {time, sx * inv_count, sy * inv_count, sz * inv_count};
}

}  // namespace

MsdResult compute_msd_core(const Array3& positions, const Array3& cells, std::span<const std::size_t> group,
                           std::size_t max_lag, double dt) {
    // A frame past the cells is unwrapped in the box of the frame before,
    // so the last frame needs no cell of its own.
    std::size_t frames = 0;
    if (positions.matches_shape() && positions.d2 >= 3) {
        const bool cells_ok = cells.matches_shape() && cells.d1 >= 3 && cells.d2 >= 3;
        frames = std::min(positions.d0, cells_ok ? cells.d0 + 1 : std::size_t{1});
    }
    MsdResult result;
    if (frames == 0) return result;

    std::vector<std::size_t> atoms;
    atoms.reserve(group.size());
    for (std::size_t i : group) {
        if (i < positions.d1) atoms.push_back(i);
    }
    const std::vector<double> u = unwrapped_coordinates(positions, cells, atoms, frames);

    const std::size_t last_lag = max_lag == 0 ? frames - 1 : std::min(max_lag, frames - 1);
    const std::vector<LagRow> rows = global_pool().map<LagRow>(
        last_lag + 1, [&](std::size_t lag) { return lag_average(u, frames, atoms.size(), lag, dt); });

    for (const LagRow& row : rows) {
        result.time.push_back(row[0]);
        result.msd_x.push_back(row[1]);
        result.msd_y.push_back(row[2]);
        result.msd_z.push_back(row[3]);
        result.msd.push_back((row[1] + row[2]) + row[3]);
    }
    return result;
}

}  // namespace zorq
