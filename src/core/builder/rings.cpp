#include "core/builder/rings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

#include "support/pair_grid.hpp"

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

// Which bonds lie on no cycle at all (bridges), by the low-link numbers of
// a depth-first search, walked with an explicit stack so that a chain of
// thousands of atoms needs no deep recursion. A bridge needs no search for
// its rings, which for a bond of a long chain would cover the whole chain.
std::vector<bool> bridges(std::size_t atom_count, std::span<const Bond> bonds) {
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> incident(atom_count);  // (partner, bond)
    for (std::size_t b = 0; b < bonds.size(); ++b) {
        const Bond& bond = bonds[b];
        if (bond.i >= atom_count || bond.j >= atom_count || bond.i == bond.j) continue;
        incident[bond.i].push_back({bond.j, b});
        incident[bond.j].push_back({bond.i, b});
    }
    std::vector<bool> bridge(bonds.size(), false);
    std::vector<std::size_t> order(atom_count, kUnreached), low(atom_count, 0);
    struct Visit {
        std::size_t atom, via, next;  // via: the bond it was reached by
    };
    std::vector<Visit> stack;
    std::size_t counter = 0;
    for (std::size_t root = 0; root < atom_count; ++root) {
        if (order[root] != kUnreached) continue;
        order[root] = low[root] = counter++;
        stack.push_back({root, kUnreached, 0});
        while (!stack.empty()) {
            Visit& top = stack.back();
            if (top.next < incident[top.atom].size()) {
                const auto [x, b] = incident[top.atom][top.next++];
                if (b == top.via) continue;
                if (order[x] == kUnreached) {
                    order[x] = low[x] = counter++;
                    stack.push_back({x, b, 0});
                } else {
                    low[top.atom] = std::min(low[top.atom], order[x]);
                }
                continue;
            }
            const Visit done = top;
            stack.pop_back();
            if (stack.empty()) continue;
            const std::size_t parent = stack.back().atom;
            low[parent] = std::min(low[parent], low[done.atom]);
            if (low[done.atom] > order[parent]) bridge[done.via] = true;
        }
    }
    return bridge;
}

// The solid angle, over 4π, that the edge c-d subtends as seen moving
// along a-b, signed by their handedness: the share of the linking number
// one pair of straight edges contributes.
double edge_pair_linking(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
    const Vec3 r[4] = {c - a, d - a, d - b, c - b};
    Vec3 n[4];
    for (int k = 0; k < 4; ++k) {
        n[k] = r[k].cross(r[(k + 1) % 4]);
        const double length = n[k].norm();
        // Edges that meet or lie in one line add nothing.
        if (length < 1e-12) return 0.0;
        n[k] /= length;
    }
    double omega = 0.0;
    for (int k = 0; k < 4; ++k) omega += std::asin(std::clamp(n[k].dot(n[(k + 1) % 4]), -1.0, 1.0));
    const double handedness = (d - c).cross(b - a).dot(c - a);
    return (handedness > 0.0 ? omega : -omega) / (4.0 * std::numbers::pi);
}

}  // namespace

std::vector<Ring> find_rings(std::size_t atom_count, std::span<const Bond> bonds) {
    const std::vector<std::vector<std::size_t>> neighbors = bond_partners(atom_count, bonds);
    const std::vector<bool> bridge = bridges(atom_count, bonds);

    std::vector<Ring> found;
    std::set<Ring> seen;
    std::vector<std::size_t> depth(atom_count, kUnreached);
    std::vector<std::size_t> reached, frontier, next;
    for (std::size_t b = 0; b < bonds.size(); ++b) {
        const Bond& bond = bonds[b];
        const std::size_t u = bond.i, v = bond.j;
        if (u >= atom_count || v >= atom_count || u == v || bridge[b]) continue;
        if (neighbors[u].size() < 2 || neighbors[v].size() < 2) continue;

        // Breadth-first from u without the bond itself, level by level,
        // until v is reached.
        depth[u] = 0;
        reached.assign(1, u);
        frontier.assign(1, u);
        for (std::size_t level = 1; depth[v] == kUnreached && !frontier.empty(); ++level) {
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

namespace {

// A ring made whole about its first atom, as corners about its centre.
struct RingFrame {
    std::vector<Vec3> corners;
    Vec3 centre;
    double radius = 0.0;
};

std::optional<RingFrame> frame_of(const Ring& ring, std::span<const Vec3> positions, const Separation& separation) {
    if (ring.size() < 3 || std::any_of(ring.begin(), ring.end(), [&](std::size_t a) { return a >= positions.size(); }))
        return std::nullopt;
    RingFrame frame;
    const Vec3 first = positions[ring[0]];
    Vec3 mean{};
    for (std::size_t a : ring) {
        frame.corners.push_back(separation(positions[a] - first));
        mean += frame.corners.back();
    }
    mean /= static_cast<double>(ring.size());
    for (Vec3& corner : frame.corners) {
        corner -= mean;
        frame.radius = std::max(frame.radius, corner.norm());
    }
    frame.centre = first + mean;
    return frame;
}

bool bond_pierces(const Bond& bond, const Ring& ring, const RingFrame& frame, std::span<const Vec3> positions,
                  const Separation& separation) {
    if (bond.i >= positions.size() || bond.j >= positions.size()) return false;
    if (std::find(ring.begin(), ring.end(), bond.i) != ring.end() ||
        std::find(ring.begin(), ring.end(), bond.j) != ring.end())
        return false;
    const Vec3 p = separation(positions[bond.i] - frame.centre);
    const Vec3 along = separation(positions[bond.j] - positions[bond.i]);
    // A segment whose sphere misses the ring's sphere cannot cross it.
    if ((p + along * 0.5).norm() > frame.radius + 0.5 * along.norm()) return false;
    return segment_pierces(p, p + along, frame.corners);
}

}  // namespace

std::vector<Piercing> find_piercings(std::span<const Vec3> positions, std::span<const Bond> bonds,
                                     std::span<const Ring> rings, const Separation& separation) {
    std::vector<Piercing> piercings;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        const auto frame = frame_of(rings[r], positions, separation);
        if (!frame) continue;
        for (std::size_t b = 0; b < bonds.size(); ++b)
            if (bond_pierces(bonds[b], rings[r], *frame, positions, separation)) piercings.push_back({b, r});
    }
    return piercings;
}

std::vector<Piercing> find_piercings(const System& system, std::span<const Ring> rings) {
    std::vector<Vec3> positions;
    positions.reserve(system.atoms.size());
    for (const Atom& atom : system.atoms) positions.push_back(atom.pos);
    const Separation separation = [&](const Vec3& d) { return minimum_image(system, d); };

    // Ring centres, then bond midpoints, in one grid: only bonds whose
    // midpoint lies within a ring's radius plus half the longest bond of
    // its centre can pass through it, so a box of thousands of rings is
    // not tested ring against every bond.
    std::vector<std::optional<RingFrame>> frames;
    std::vector<Vec3> points;
    double reach = 0.0, longest = 0.0;
    for (const Ring& ring : rings) {
        frames.push_back(frame_of(ring, positions, separation));
        points.push_back(frames.back() ? frames.back()->centre : Vec3{});
        if (frames.back()) reach = std::max(reach, frames.back()->radius);
    }
    for (const Bond& bond : system.bonds) {
        if (bond.i >= positions.size() || bond.j >= positions.size()) {
            points.push_back({});
            continue;
        }
        const Vec3 along = separation(positions[bond.j] - positions[bond.i]);
        longest = std::max(longest, along.norm());
        points.push_back(positions[bond.i] + 0.5 * along);
    }
    reach += 0.5 * longest;
    if (!std::isfinite(reach)) return find_piercings(positions, system.bonds, rings, separation);
    const PairGrid grid =
        system.is_periodic() ? PairGrid::periodic(points, system.inv_cell, reach) : PairGrid::open(points, reach);
    std::vector<Piercing> piercings;
    std::vector<std::size_t> near;
    for (std::size_t r = 0; r < rings.size(); ++r) {
        if (!frames[r]) continue;
        near.clear();
        grid.for_each_candidate(r, [&](std::uint32_t j) {
            if (j >= rings.size()) near.push_back(j - rings.size());
        });
        std::sort(near.begin(), near.end());
        for (std::size_t b : near)
            if (bond_pierces(system.bonds[b], rings[r], *frames[r], positions, separation)) piercings.push_back({b, r});
    }
    return piercings;
}

int linking_number(std::span<const Vec3> a, std::span<const Vec3> b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j)
            sum += edge_pair_linking(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()]);
    return static_cast<int>(std::lround(sum));
}

std::size_t count_linked_pairs(const System& system, std::span<const Ring> rings) {
    std::vector<Vec3> positions;
    positions.reserve(system.atoms.size());
    for (const Atom& atom : system.atoms) positions.push_back(atom.pos);
    const Separation separation = [&](const Vec3& d) { return minimum_image(system, d); };
    std::vector<std::optional<RingFrame>> whole;
    for (const Ring& ring : rings) whole.push_back(frame_of(ring, positions, separation));
    const bool periodic = system.is_periodic();
    std::size_t linked = 0;
    std::vector<Vec3> moved;
    for (std::size_t x = 0; x < whole.size(); ++x)
        for (std::size_t y = x; y < whole.size(); ++y) {
            if (!whole[x] || !whole[y]) continue;
            // The image of y nearest to x, and the images around it.
            const Vec3 nearest = x == y ? Vec3{}
                                        : minimum_image(system, whole[y]->centre - whole[x]->centre) -
                                              (whole[y]->centre - whole[x]->centre);
            const int span = periodic ? 1 : 0;
            for (int i = -span; i <= span; ++i)
                for (int j = -span; j <= span; ++j)
                    for (int k = -span; k <= span; ++k) {
                        if (x == y && i == 0 && j == 0 && k == 0) continue;
                        // Each image pair of one ring with itself once.
                        if (x == y && std::tuple(i, j, k) < std::tuple(0, 0, 0)) continue;
                        const Vec3 shift =
                            nearest + (periodic ? system.cell * Vec3{double(i), double(j), double(k)} : Vec3{});
                        // y's corners about x's centre, its image shifted.
                        const Vec3 offset = whole[y]->centre + shift - whole[x]->centre;
                        if (offset.norm() > whole[x]->radius + whole[y]->radius) continue;
                        // Fused rings meet; meeting curves have no linking number.
                        if (shift.norm() < 1e-9 && std::any_of(rings[y].begin(), rings[y].end(), [&](std::size_t a) {
                                return std::find(rings[x].begin(), rings[x].end(), a) != rings[x].end();
                            }))
                            continue;
                        moved = whole[y]->corners;
                        for (Vec3& c : moved) c += offset;
                        linked += linking_number(whole[x]->corners, moved) != 0;
                    }
        }
    return linked;
}

}  // namespace zorq::rings
