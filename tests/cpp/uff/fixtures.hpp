// Small engine systems for the UFF tests.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

#include "engines/uff/forcefield.hpp"

namespace zorq::uff::fixtures {

struct BondSpec {
    std::size_t i, j;
    float order;
};

inline UffSystem make_system(const std::vector<std::size_t>& elements, const std::vector<BondSpec>& bond_specs,
                             const std::vector<Vec3>& positions = {}, UnitCell cell = UnitCell::new_non_periodic()) {
    std::vector<UffAtom> atoms;
    for (std::size_t k = 0; k < elements.size(); ++k) {
        atoms.emplace_back(elements[k], k < positions.size() ? positions[k] : Vec3{1.5 * k, 0, 0});
    }
    std::vector<UffBond> bonds;
    for (const BondSpec& b : bond_specs) bonds.push_back({b.i, b.j, b.order});
    return UffSystem(std::move(atoms), std::move(bonds), cell);
}

// Appends a molecule given in its own frame, shifted by `at`.
struct Builder {
    std::vector<std::size_t> elements;
    std::vector<Vec3> positions;
    std::vector<BondSpec> bonds;

    void add(const std::vector<std::size_t>& z, const std::vector<Vec3>& pos, const std::vector<BondSpec>& b,
             const Vec3& at) {
        const std::size_t base = elements.size();
        for (std::size_t k = 0; k < z.size(); ++k) {
            elements.push_back(z[k]);
            positions.push_back(pos[k] + at);
        }
        for (const BondSpec& s : b) bonds.push_back({s.i + base, s.j + base, s.order});
    }

    // Staggered butane: carbons in a zigzag, hydrogens roughly tetrahedral.
    void add_butane(const Vec3& at) {
        add({6, 6, 6, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
            {{0, 0, 0},
             {1.27, 0.88, 0},
             {2.54, 0, 0},
             {3.81, 0.88, 0},
             {-0.9, 0.6, 0},
             {0, -0.6, 0.9},
             {0, -0.6, -0.9},
             {1.27, 1.5, 0.9},
             {1.27, 1.5, -0.9},
             {2.54, -0.6, 0.9},
             {2.54, -0.6, -0.9},
             {4.7, 0.3, 0},
             {3.81, 1.5, 0.9},
             {3.81, 1.5, -0.9}},
            {{0, 1, 1},
             {1, 2, 1},
             {2, 3, 1},
             {0, 4, 1},
             {0, 5, 1},
             {0, 6, 1},
             {1, 7, 1},
             {1, 8, 1},
             {2, 9, 1},
             {2, 10, 1},
             {3, 11, 1},
             {3, 12, 1},
             {3, 13, 1}},
            at);
    }

    // Ethylene, planar except for a small tilt of one hydrogen.
    void add_ethylene(const Vec3& at) {
        add({6, 6, 1, 1, 1, 1},
            {{0, 0, 0}, {1.34, 0, 0}, {-0.55, 0.93, 0.1}, {-0.55, -0.93, 0}, {1.89, 0.93, 0}, {1.89, -0.93, 0}},
            {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}, {1, 4, 1}, {1, 5, 1}}, at);
    }

    // Methanol.
    void add_methanol(const Vec3& at) {
        add({6, 8, 1, 1, 1, 1},
            {{0, 0, 0}, {1.43, 0, 0}, {-0.4, 1.0, 0}, {-0.4, -0.5, 0.87}, {-0.4, -0.5, -0.87}, {1.75, 0.9, 0.1}},
            {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}}, at);
    }

    // Water, bent at about 104.5 degrees.
    void add_water(const Vec3& at) {
        add({8, 1, 1}, {{0, 0, 0}, {0.96, 0, 0}, {-0.24, 0.93, 0}}, {{0, 1, 1}, {0, 2, 1}}, at);
    }

    // A polyethylene chain of n carbons in a zigzag along x, two hydrogens
    // on every carbon and one more at each end.
    void add_polyethylene(std::size_t n, const Vec3& at) {
        std::vector<std::size_t> z;
        std::vector<Vec3> pos;
        std::vector<BondSpec> b;
        for (std::size_t k = 0; k < n; ++k) {
            const double y = k % 2 == 0 ? 0.0 : 0.88, side = k % 2 == 0 ? -0.6 : 1.5;
            z.push_back(6);
            pos.push_back({1.27 * k, y, 0});
            if (k > 0) b.push_back({3 * (k - 1), 3 * k, 1});
            for (double h : {0.9, -0.9}) {
                z.push_back(1);
                pos.push_back({1.27 * k, side, h});
                b.push_back({3 * k, pos.size() - 1, 1});
            }
        }
        for (std::size_t end : {std::size_t{0}, n - 1}) {
            z.push_back(1);
            pos.push_back({end == 0 ? -0.9 : 1.27 * end + 0.9, end % 2 == 0 ? 0.3 : 0.6, 0});
            b.push_back({3 * end, pos.size() - 1, 1});
        }
        add(z, pos, b, at);
    }

    UffSystem build(UnitCell cell) const { return make_system(elements, bonds, positions, cell); }
};

// Ethane without a cell at the given positions: the two carbons, then the
// first carbon's three hydrogens, then the second's.
inline UffSystem ethane_with(const std::vector<Vec3>& positions) {
    Builder b;
    b.add({6, 6, 1, 1, 1, 1, 1, 1}, positions,
          {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}}, {});
    return b.build(UnitCell::new_non_periodic());
}

// An orthorhombic periodic box of nx * ny * nz molecules on a grid of
// `spacing`, alternately butane, ethylene and methanol, each shifted a
// little at random.
inline UffSystem molecule_box(std::size_t nx, std::size_t ny, std::size_t nz, double spacing, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    Builder b;
    std::size_t k = 0;
    for (std::size_t x = 0; x < nx; ++x)
        for (std::size_t y = 0; y < ny; ++y)
            for (std::size_t z = 0; z < nz; ++z, ++k) {
                const Vec3 at{x * spacing + jitter(rng), y * spacing + jitter(rng), z * spacing + jitter(rng)};
                if (k % 3 == 0) b.add_butane(at);
                else if (k % 3 == 1) b.add_ethylene(at);
                else b.add_methanol(at);
            }
    return b.build(UnitCell::new_triclinic(Mat3::diagonal(nx * spacing, ny * spacing, nz * spacing)));
}

// A periodic cubic box of n^3 waters on a grid of `spacing`, each shifted a
// little at random.
inline UffSystem water_box(std::size_t n, double spacing, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.2, 0.2);
    Builder b;
    for (std::size_t x = 0; x < n; ++x)
        for (std::size_t y = 0; y < n; ++y)
            for (std::size_t z = 0; z < n; ++z)
                b.add_water({x * spacing + jitter(rng), y * spacing + jitter(rng), z * spacing + jitter(rng)});
    const double edge = n * spacing;
    return b.build(UnitCell::new_triclinic(Mat3::diagonal(edge, edge, edge)));
}

// Evaluations that start from nothing, as a first call or a one-off sees them.
inline EnergyTerms compute_forces_serial(UffSystem& s, double cutoff) {
    ForceFieldCache fresh;
    return s.compute_forces_serial(cutoff, fresh);
}

inline EnergyTerms compute_forces_parallel(UffSystem& s, Pool& pool, double cutoff) {
    ForceFieldCache fresh;
    return s.compute_forces_parallel(pool, cutoff, fresh);
}

inline EnergyTerms compute_forces_with_threads(UffSystem& s, std::size_t num_threads, double cutoff) {
    ForceFieldCache fresh;
    return s.compute_forces_with_threads(num_threads, cutoff, fresh);
}

}  // namespace zorq::uff::fixtures
