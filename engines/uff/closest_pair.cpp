#include "engines/uff/closest_pair.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engines/uff/forcefield/pair_list.hpp"
#include "support/pair_grid.hpp"

namespace zorq::uff {

namespace {

// A first reach at which most atoms have a partner: the edge of a cube
// holding one atom, in the cell or in the atoms' bounding box.
double typical_spacing(const UffSystem& system, std::span<const Vec3> positions) {
    double volume = cell_volume(system.cell.h);
    if (system.cell.kind == CellKind::NonPeriodic) {
        Vec3 lo = positions[0], hi = positions[0];
        for (const Vec3& p : positions)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], p[k]);
                hi[k] = std::max(hi[k], p[k]);
            }
        volume = (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z);
    }
    const double spacing = std::cbrt(volume / static_cast<double>(positions.size()));
    // Flat or collinear atoms, and coincident ones, span no volume.
    return spacing > 0.0 ? spacing : 1.0;
}

}  // namespace

ClosestPair closest_pair(const UffSystem& system) {
    const std::size_t n = system.atoms.size();
    if (n < 2) return {};
    std::vector<Vec3> positions(n);
    for (std::size_t k = 0; k < n; ++k) positions[k] = system.atoms[k].position;

    const PairImage images(system.cell);
    std::vector<std::uint32_t> candidates;
    std::vector<double> dx, dy, dz, ix, iy, iz;
    // The grid visits every pair within its reach, so once the best pair
    // lies within the reach, no pair it missed is shorter or ties earlier.
    // Otherwise the reach doubles, until the grid is one cell and visits
    // every pair.
    for (double reach = typical_spacing(system, positions);; reach *= 2.0) {
        const PairGrid grid = system.cell.kind == CellKind::NonPeriodic
                                  ? PairGrid::open(positions, reach)
                                  : PairGrid::periodic(positions, system.cell.h_inv, reach);
        ClosestPair best;
        for (std::size_t i = 0; i < n; ++i) {
            // The candidates' distances side by side, then compared in
            // the grid's order.
            candidates.clear();
            grid.for_each_candidate(i, [&](std::uint32_t j) { candidates.push_back(j); });
            const std::size_t m = candidates.size();
            for (std::vector<double>* v : {&dx, &dy, &dz, &ix, &iy, &iz}) v->resize(m);
            for (std::size_t q = 0; q < m; ++q) {
                const Vec3 d = positions[i] - positions[candidates[q]];
                dx[q] = d.x;
                dy[q] = d.y;
                dz[q] = d.z;
            }
            images.to_images(dx.data(), dy.data(), dz.data(), m, ix.data(), iy.data(), iz.data());
            for (std::size_t q = 0; q < m; ++q) dx[q] = std::sqrt(ix[q] * ix[q] + iy[q] * iy[q] + iz[q] * iz[q]);
            for (std::size_t q = 0; q < m; ++q) {
                const std::size_t j = candidates[q];
                const double d = dx[q];
                const bool earlier = i < best.i || (i == best.i && j < best.j);
                if (d < best.distance || (d == best.distance && earlier)) best = {d, i, j};
            }
        }
        const std::array<std::size_t, 3>& counts = grid.counts();
        if (best.distance <= reach || (counts[0] == 1 && counts[1] == 1 && counts[2] == 1)) return best;
    }
}

}  // namespace zorq::uff
