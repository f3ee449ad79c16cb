#include "engines/vsepr/forcefield.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace zorq::vsepr {

namespace {

constexpr double kRepulsionRange = 1.2;
constexpr std::size_t kGridFrom = 100;

// Push of length `force` along d/r on a, the opposite on b.
void push_apart(std::span<Vec3> push, std::size_t a, std::size_t b, const Vec3& d, double r, double force) {
    const Vec3 along = force * d / r;
    push[a] += along;
    push[b] -= along;
}

double bond_length_factor(float order) {
    if (order >= 3.0f) return 0.82;
    if (order >= 2.0f) return 0.88;
    if (order >= 1.5f) return 0.92;
    return 1.0;
}

bool is_bonded_or_1_3(const Topology& topo, std::size_t a, std::size_t b) {
    const auto& around_a = topo.neighbors[a];
    if (std::find(around_a.begin(), around_a.end(), b) != around_a.end()) return true;
    for (std::size_t x : around_a) {
        const auto& around_x = topo.neighbors[x];
        if (std::find(around_x.begin(), around_x.end(), b) != around_x.end()) return true;
    }
    return false;
}

void repel_pair(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push, std::size_t a, std::size_t b) {
    if (is_bonded_or_1_3(topo, a, b)) return;
    const Vec3 d = pos[a] - pos[b];
    const double r2 = d.norm_squared();
    if (!(r2 > 1e-4 && r2 < kRepulsionRange * kRepulsionRange)) return;
    const double r = std::sqrt(r2);
    const double gap = kRepulsionRange - r;
    push_apart(push, a, b, d, r, 0.8 * (gap * gap));
}

void repel_all_pairs(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push) {
    for (std::size_t a = 0; a < pos.size(); ++a)
        for (std::size_t b = a + 1; b < pos.size(); ++b) repel_pair(topo, pos, push, a, b);
}

bool is_finite(const Vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Not the shared pair grid: the pushes are summed in a fixed cell-by-cell
// order with fixed cell counts, which the results depend on to the last bit.
// Cells of kRepulsionRange over the bounding box, atoms filed in index order.
// An atom with a non-finite coordinate is within range of nothing and is
// left out.
struct CellGrid {
    Vec3 lo;
    double side = kRepulsionRange;
    std::array<std::size_t, 3> dims{};
    std::vector<std::size_t> start;  // atoms of cell c: filed[start[c] .. start[c+1])
    std::vector<std::size_t> filed;

    std::size_t flat(std::size_t ix, std::size_t iy, std::size_t iz) const {
        return (ix * dims[1] + iy) * dims[2] + iz;
    }
};

// The grid, or nothing when the box's extent overflows (pieces of a
// template flung apart beyond any distance); every pair is then tested
// directly, which considers the same pairs. Where cells of kRepulsionRange
// would far outnumber the atoms (a large ring laid out open, pieces of a
// template far apart), they are widened until they do not: each then holds
// more atoms, and the cost stays with the atoms, not the box.
std::optional<CellGrid> build_grid(std::span<const Vec3> pos) {
    CellGrid grid;
    Vec3 hi;
    bool any = false;
    for (const Vec3& p : pos) {
        if (!is_finite(p)) continue;
        for (int k = 0; k < 3; ++k) {
            grid.lo[k] = any ? std::min(grid.lo[k], p[k]) : p[k];
            hi[k] = any ? std::max(hi[k], p[k]) : p[k];
        }
        any = true;
    }
    if (!any) return std::nullopt;
    const Vec3 extent = hi - grid.lo;
    if (!is_finite(extent)) return std::nullopt;
    const double cell_limit = 64.0 * static_cast<double>(pos.size()) + 4096.0;
    for (;;) {
        double cells = 1.0;
        for (int k = 0; k < 3; ++k) cells *= std::ceil(extent[k] / grid.side) + 1.0;
        if (cells <= cell_limit) break;
        grid.side *= std::max(std::cbrt(cells / cell_limit), 1.25);
    }
    for (int k = 0; k < 3; ++k)
        grid.dims[static_cast<std::size_t>(k)] = static_cast<std::size_t>(std::ceil(extent[k] / grid.side) + 1.0);
    const auto cell_of = [&](const Vec3& p) {
        std::array<std::size_t, 3> c{};
        for (int k = 0; k < 3; ++k) {
            c[static_cast<std::size_t>(k)] = static_cast<std::size_t>((p[k] - grid.lo[k]) / grid.side);
        }
        return grid.flat(c[0], c[1], c[2]);
    };
    const std::size_t n_cells = grid.dims[0] * grid.dims[1] * grid.dims[2];
    std::vector<std::size_t> cell(pos.size(), n_cells);
    grid.start.assign(n_cells + 1, 0);
    for (std::size_t a = 0; a < pos.size(); ++a) {
        if (!is_finite(pos[a])) continue;
        cell[a] = cell_of(pos[a]);
        grid.start[cell[a] + 1] += 1;
    }
    for (std::size_t c = 0; c < n_cells; ++c) grid.start[c + 1] += grid.start[c];
    grid.filed.resize(grid.start[n_cells]);
    std::vector<std::size_t> next(grid.start.begin(), grid.start.end() - 1);
    for (std::size_t a = 0; a < pos.size(); ++a)
        if (cell[a] < n_cells) grid.filed[next[cell[a]]++] = a;
    return grid;
}

void repel_by_grid(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push, const CellGrid& grid) {
    const auto [nx, ny, nz] = grid.dims;
    // Neighbour cell range along one axis, clipped to the grid.
    const auto span_of = [](std::size_t i, std::size_t count) {
        return std::array<std::size_t, 2>{i == 0 ? 0 : i - 1, std::min(i + 1, count - 1)};
    };
    for (std::size_t ix = 0; ix < nx; ++ix) {
        for (std::size_t iy = 0; iy < ny; ++iy) {
            for (std::size_t iz = 0; iz < nz; ++iz) {
                const std::size_t here = grid.flat(ix, iy, iz);
                if (grid.start[here] == grid.start[here + 1]) continue;
                const auto [x0, x1] = span_of(ix, nx);
                const auto [y0, y1] = span_of(iy, ny);
                const auto [z0, z1] = span_of(iz, nz);
                for (std::size_t jx = x0; jx <= x1; ++jx)
                    for (std::size_t jy = y0; jy <= y1; ++jy)
                        for (std::size_t jz = z0; jz <= z1; ++jz) {
                            const std::size_t there = grid.flat(jx, jy, jz);
                            for (std::size_t p = grid.start[here]; p < grid.start[here + 1]; ++p)
                                for (std::size_t q = grid.start[there]; q < grid.start[there + 1]; ++q) {
                                    const std::size_t a = grid.filed[p], b = grid.filed[q];
                                    if (a < b) repel_pair(topo, pos, push, a, b);
                                }
                        }
            }
        }
    }
}

}  // namespace

Topology build_topology(std::span<const std::uint32_t> atomic_numbers, std::span<const Bond> bonds) {
    Topology topo;
    topo.bonds = bonds;
    topo.atomic_numbers.assign(atomic_numbers.begin(), atomic_numbers.end());
    topo.neighbors.resize(atomic_numbers.size());
    for (const Bond& bond : bonds) {
        if (!topo.has_atoms_of(bond)) continue;
        topo.neighbors[bond.i].push_back(bond.j);
        topo.neighbors[bond.j].push_back(bond.i);
    }
    topo.geometry = assign_geometries(atomic_numbers, bonds);
    return topo;
}

void apply_bond_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push) {
    for (const Bond& bond : topo.bonds) {
        if (!topo.has_atoms_of(bond)) continue;
        const Vec3 d = pos[bond.i] - pos[bond.j];
        const double r = d.norm();
        const double radii =
            get_covalent_radius(topo.atomic_numbers[bond.i]) + get_covalent_radius(topo.atomic_numbers[bond.j]);
        const double target = radii / 100.0 * bond_length_factor(static_cast<float>(bond.order));
        if (r > 0.001) push_apart(push, bond.i, bond.j, d, r, 1.2 * (target - r));
    }
}

// Holds every 1-3 distance at the length the ideal angle gives with the
// current bond lengths (law of cosines).
void apply_angle_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push) {
    for (std::size_t c = 0; c < pos.size(); ++c) {
        const auto& around = topo.neighbors[c];
        if (around.size() < 2) continue;
        const double cos_theta = std::cos(ideal_angle(topo.geometry[c]));
        for (std::size_t ia = 0; ia < around.size(); ++ia) {
            for (std::size_t ib = ia + 1; ib < around.size(); ++ib) {
                const std::size_t a = around[ia], b = around[ib];
                const Vec3 d = pos[a] - pos[b];
                const double r = d.norm();
                if (r <= 0.001) continue;
                const double l_a = (pos[a] - pos[c]).norm();
                const double l_b = (pos[b] - pos[c]).norm();
                const double target = std::sqrt(std::max(l_b * l_b + l_a * l_a - 2.0 * l_a * l_b * cos_theta, 0.0));
                push_apart(push, a, b, d, r, 0.2 * (target - r));
            }
        }
    }
}

// Moves a trigonal centre towards the plane of its three neighbours.
void apply_planarity_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push) {
    for (std::size_t c = 0; c < pos.size(); ++c) {
        const auto& around = topo.neighbors[c];
        if (topo.geometry[c] != VseprGeometry::TrigonalPlanar || around.size() != 3) continue;
        const std::size_t a = around[0], b = around[1], e = around[2];
        const Vec3 normal = (pos[b] - pos[a]).cross(pos[e] - pos[a]);
        if (normal.norm_squared() < 1e-6) continue;
        const Vec3 unit = normal / normal.norm();
        const double h = -0.5 * (pos[c] - pos[a]).dot(unit);
        push[c] += h * unit;
        for (std::size_t outer : {a, b, e}) push[outer] += -0.333 * h * unit;
    }
}

// Turns dihedrals across double and aromatic bonds between trigonal
// centres towards trans.
void apply_torsion_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push) {
    for (const Bond& bond : topo.bonds) {
        if (!topo.has_atoms_of(bond) || static_cast<float>(bond.order) < 1.5f) continue;
        const std::size_t b = bond.i, c = bond.j;
        if (topo.geometry[b] != VseprGeometry::TrigonalPlanar || topo.geometry[c] != VseprGeometry::TrigonalPlanar)
            continue;
        for (std::size_t a : topo.neighbors[b]) {
            if (a == c) continue;
            for (std::size_t d : topo.neighbors[c]) {
                if (d == b) continue;
                const Vec3 b1 = pos[b] - pos[a], b2 = pos[c] - pos[b], b3 = pos[d] - pos[c];
                Vec3 u = b1.cross(b2), w = b2.cross(b3);
                if (u.norm_squared() < 1e-6 || w.norm_squared() < 1e-6) continue;
                u /= u.norm();
                w /= w.norm();
                const Vec3 axis = b2 / b2.norm();
                const double g = 0.05 * u.cross(w).dot(axis);  // 0.05 sin(dihedral)
                push[a] -= g * u;
                push[b] += g * u;
                push[d] += g * w;
                push[c] -= g * w;
            }
        }
    }
}

// Short-range push between atoms that are neither bonded nor 1-3.
void apply_repulsion_constraints(const Topology& topo, std::span<const Vec3> pos, std::span<Vec3> push) {
    if (pos.size() < kGridFrom) {
        repel_all_pairs(topo, pos, push);
        return;
    }
    if (const auto grid = build_grid(pos)) {
        repel_by_grid(topo, pos, push, *grid);
    } else {
        repel_all_pairs(topo, pos, push);
    }
}

}  // namespace zorq::vsepr
