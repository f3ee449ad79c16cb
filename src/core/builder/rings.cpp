#include "core/builder/rings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace zorq::rings {

namespace {

// Shortest cycles kept per bond: a bond of a cage face lies in two or
// three, and more only in graphs this search is not meant for.
constexpr std::size_t kCyclesPerBond = 4;

constexpr std::size_t kUnreached = std::numeric_limits<std::size_t>::max();

// The ring turned to start at its lowest atom and to go on towards the
// lower of that atom's two neighbours, so that each ring has one form.
Ring canonical(Ring ring) {
    auto lowest = std::min_element(ring.begin(), ring.end());
    std::rotate(ring.begin(), lowest, ring.end());
    if (ring.size() > 2 && ring.back() < ring[1]) std::reverse(ring.begin() + 1, ring.end());
    return ring;
}

bool hits_triangle(const Vec3& p, const Vec3& dir, const Vec3& a, const Vec3& b, const Vec3& c) {
    const Vec3 e1 = b - a, e2 = c - a;
    const Vec3 h = dir.cross(e2);
    const double det = e1.dot(h);
    // Parallel to the triangle's plane, to rounding.
    if (std::abs(det) <= 1e-12 * dir.norm() * e1.norm() * e2.norm()) return false;
    const double f = 1.0 / det;
    const Vec3 s = p - a;
    const double u = f * s.dot(h);
    if (u < 0.0 || u > 1.0) return false;
    const Vec3 sq = s.cross(e1);
    const double v = f * dir.dot(sq);
    if (v < 0.0 || u + v > 1.0) return false;
    const double t = f * e2.dot(sq);
    return t >= 0.0 && t <= 1.0;
}

}  // namespace

std::vector<Ring> find_rings(std::size_t atom_count, std::span<const Bond> bonds, std::size_t max_size) {
    const std::vector<std::vector<std::size_t>> neighbors = bond_partners(atom_count, bonds);

    std::vector<Ring> found;
    std::set<Ring> seen;
    std::vector<std::size_t> depth(atom_count, kUnreached);
    std::vector<std::size_t> reached, frontier, next;
    for (const Bond& bond : bonds) {
        const std::size_t u = bond.i, v = bond.j;
        if (u >= atom_count || v >= atom_count || u == v) continue;
        if (neighbors[u].size() < 2 || neighbors[v].size() < 2) continue;

        // Breadth-first from u without the bond itself, level by level,
        // until v is reached or the ring would grow too large.
        depth[u] = 0;
        reached.assign(1, u);
        frontier.assign(1, u);
        for (std::size_t level = 1; level < max_size && depth[v] == kUnreached && !frontier.empty(); ++level) {
            next.clear();
            for (std::size_t w : frontier)
                for (std::size_t x : neighbors[w]) {
                    if (depth[x] != kUnreached || (w == u && x == v)) continue;
                    depth[x] = level;
                    reached.push_back(x);
                    next.push_back(x);
                }
            frontier.swap(next);
        }

        if (depth[v] != kUnreached && depth[v] >= 2) {
            // Every shortest path back from v to u, one step down in depth
            // at a time, closes a smallest ring through the bond.
            std::size_t kept = 0;
            Ring path{v};
            auto walk = [&](auto&& self, std::size_t w) -> void {
                if (kept == kCyclesPerBond) return;
                if (w == u) {
                    Ring ring(path.rbegin(), path.rend());
                    if (seen.insert(canonical(ring)).second) found.push_back(canonical(ring));
                    ++kept;
                    return;
                }
                for (std::size_t x : neighbors[w]) {
                    if (depth[x] == kUnreached || depth[x] + 1 != depth[w]) continue;
                    path.push_back(x);
                    self(self, x);
                    path.pop_back();
                }
            };
            walk(walk, v);
        }
        for (std::size_t w : reached) depth[w] = kUnreached;
    }
    return found;
}

Vec3 open_space(const Vec3& d) { return d; }

bool segment_pierces(const Vec3& p, const Vec3& q, std::span<const Vec3> polygon) {
    if (polygon.size() < 3) return false;
    Vec3 centre{};
    for (const Vec3& corner : polygon) centre += corner;
    centre /= static_cast<double>(polygon.size());
    const Vec3 dir = q - p;
    for (std::size_t k = 0; k < polygon.size(); ++k)
        if (hits_triangle(p, dir, centre, polygon[k], polygon[(k + 1) % polygon.size()])) return true;
    return false;
}

std::vector<Piercing> find_piercings(std::span<const Vec3> positions, std::span<const Bond> bonds,
                                     std::span<const Ring> rings, const Separation& separation) {
    std::vector<Piercing> piercings;
    std::vector<Vec3> corners;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const Ring& ring = rings[r];
        if (ring.size() < 3 ||
            std::any_of(ring.begin(), ring.end(), [&](std::size_t a) { return a >= positions.size(); }))
            continue;
        // Corners about the ring's centre, the ring made whole.
        const Vec3 first = positions[ring[0]];
        corners.clear();
        Vec3 mean{};
        for (std::size_t a : ring) {
            corners.push_back(separation(positions[a] - first));
            mean += corners.back();
        }
        mean /= static_cast<double>(ring.size());
        double radius = 0.0;
        for (Vec3& corner : corners) {
            corner -= mean;
            radius = std::max(radius, corner.norm());
        }
        const Vec3 centre = first + mean;

        for (std::size_t b = 0; b < bonds.size(); ++b) {
            const Bond& bond = bonds[b];
            if (bond.i >= positions.size() || bond.j >= positions.size()) continue;
            if (std::find(ring.begin(), ring.end(), bond.i) != ring.end() ||
                std::find(ring.begin(), ring.end(), bond.j) != ring.end())
                continue;
            const Vec3 p = separation(positions[bond.i] - centre);
            const Vec3 along = separation(positions[bond.j] - positions[bond.i]);
            // A segment whose sphere misses the ring's sphere cannot cross it.
            if ((p + along * 0.5).norm() > radius + 0.5 * along.norm()) continue;
            if (segment_pierces(p, p + along, corners)) piercings.push_back({b, r});
        }
    }
    return piercings;
}

std::vector<Piercing> find_piercings(const System& system, std::span<const Ring> rings) {
    std::vector<Vec3> positions;
    positions.reserve(system.atoms.size());
    for (const Atom& atom : system.atoms) positions.push_back(atom.pos);
    return find_piercings(positions, system.bonds, rings, [&](const Vec3& d) { return minimum_image(system, d); });
}

}  // namespace zorq::rings
