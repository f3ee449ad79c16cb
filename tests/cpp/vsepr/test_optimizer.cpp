/*
 * Tests the VSEPR engine at several levels. Whole optimisations of distorted small molecules must
 * reach the expected bond lengths and angles. The start-up placement of coincident atoms must be
 * fixed, and geometry codes and covalent radii must match a table. Each constraint pass must write
 * the expected push for hand-built positions. Pass tests go through run_pass, which builds a
 * topology from atomic numbers and bonds, gives the pass a zeroed push buffer with one vector per
 * atom, and returns what it wrote. Repulsion is also checked against a reference that sums
 * separate two-atom runs.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "engines/vsepr/forcefield.hpp"
#include "engines/vsepr/optimizer.hpp"
#include "engines/vsepr/traits.hpp"

using namespace zorq;
using namespace zorq::vsepr;

namespace {

// The tetrahedral angle in degrees, also checked against ideal_angle further down.
constexpr double kTetrahedral = 109.4712;

Atom atom(const char* element, Vec3 pos) {
    Atom a;
    a.element = element;
    a.pos = pos;
    return a;
}

struct Molecule {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
};

// The angle a-c-b at the centre c, in degrees, from the arccosine of the normalised dot product.
double angle_deg(const Molecule& m, std::size_t a, std::size_t c, std::size_t b) {
    const Vec3 u = m.atoms[a].pos - m.atoms[c].pos, w = m.atoms[b].pos - m.atoms[c].pos;
    return std::acos(u.dot(w) / (u.norm() * w.norm())) * 180.0 / M_PI;
}

double distance(const Molecule& m, std::size_t a, std::size_t b) { return (m.atoms[a].pos - m.atoms[b].pos).norm(); }

// m is taken by value, so the caller's starting geometry is left untouched and the optimiser
// rewrites a copy in place.
Molecule optimized(Molecule m) {
    VseprOptimizer{0.15, 1500}.optimize(m.atoms, m.bonds);
    return m;
}

// Rough, deliberately distorted starting coordinates.
Molecule methane() {
    // Atom 0 is the centre in each helper and is bonded to every other atom. The third value of
    // each bond is its order.
    return {{atom("C", {0.1, 0.0, 0.05}), atom("H", {1.2, 0.3, 0.0}), atom("H", {-0.3, 1.1, 0.2}),
             atom("H", {-0.2, -0.5, 0.8}), atom("H", {-0.5, -0.4, -0.9})},
            {{0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}}};
}

Molecule water() {
    return {{atom("O", {0.2, 0.1, 0.0}), atom("H", {1.1, 0.0, 0.1}), atom("H", {0.9, 0.8, -0.1})},
            {{0, 1, 1.0}, {0, 2, 1.0}}};
}

Molecule ethylene() {
    return {{atom("C", {0.0, 0.1, 0.2}), atom("C", {1.2, 0.3, 0.0}), atom("H", {-0.6, 0.9, 0.3}),
             atom("H", {-0.5, -0.8, 0.1}), atom("H", {1.9, 1.0, -0.3}), atom("H", {1.7, -0.6, 0.4})},
            {{0, 1, 2.0}, {0, 2, 1.0}, {0, 3, 1.0}, {1, 4, 1.0}, {1, 5, 1.0}}};
}

// Kekulé-free ring of aromatic bonds on a squashed, tilted hexagon.
Molecule benzene() {
    Molecule m;
    for (int k = 0; k < 6; ++k) {
        // Carbons lie on an ellipse with radii 1.6 and 1.1 and are alternately lifted by 0.15, so
        // the ring starts neither regular nor flat.
        const double t = k * M_PI / 3.0;
        m.atoms.push_back(atom("C", {1.6 * std::cos(t), 1.1 * std::sin(t), 0.15 * (k % 2) + 0.3}));
    }
    for (int k = 0; k < 6; ++k) {
        // Hydrogens lie on a wider ellipse, rotated by 0.1 rad and spread over three heights.
        // Hydrogen k + 6 is bonded to carbon k.
        const double t = k * M_PI / 3.0 + 0.1;
        m.atoms.push_back(atom("H", {2.5 * std::cos(t), 2.0 * std::sin(t), 0.2 * (k % 3)}));
    }
    // Ring bonds have order 1.5, and (k + 1) % 6 closes 5 back to 0.
    for (std::size_t k = 0; k < 6; ++k) m.bonds.push_back({k, (k + 1) % 6, 1.5});
    for (std::size_t k = 0; k < 6; ++k) m.bonds.push_back({k, k + 6, 1.0});
    return m;
}

}  // namespace

TEST(VseprShapes, TetrahedralCentres) {
    for (const Molecule& start : {methane(), water()}) {
        const Molecule m = optimized(start);
        const std::size_t n = m.atoms.size();
        for (std::size_t a = 1; a < n; ++a) {
            // C-H (76 + 31 pm), O-H (66 + 31 pm).
            EXPECT_NEAR(distance(m, 0, a), m.atoms[0].element == "C" ? 1.07 : 0.97, 0.03);
            for (std::size_t b = a + 1; b < n; ++b) EXPECT_NEAR(angle_deg(m, a, 0, b), kTetrahedral, 3.0);
        }
    }
}

TEST(VseprShapes, TrigonalCentresArePlanar) {
    const Molecule e = optimized(ethylene());
    // The C=C target is 1.52, twice the carbon radius, scaled by 0.88 to 1.3376.
    EXPECT_NEAR(distance(e, 0, 1), 1.52 * 0.88, 0.05);
    for (auto [a, c, b] :
         std::vector<std::array<std::size_t, 3>>{{2, 0, 3}, {1, 0, 2}, {1, 0, 3}, {4, 1, 5}, {0, 1, 4}, {0, 1, 5}})
        EXPECT_NEAR(angle_deg(e, a, c, b), 120.0, 3.0);

    const Molecule bz = optimized(benzene());
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t prev = (k + 5) % 6, next = (k + 1) % 6;
        EXPECT_NEAR(angle_deg(bz, prev, k, next), 120.0, 3.0);
        EXPECT_NEAR(angle_deg(bz, prev, k, k + 6), 120.0, 3.0);
        // The aromatic ring bond target is 1.52 · 0.92 ≈ 1.398.
        EXPECT_NEAR(distance(bz, k, next), 1.52 * 0.92, 0.05);
    }
    // Each carbon lies in the plane of its three neighbours (angles sum to
    // 360). The ring itself stays slightly puckered: the torsion push keeps
    // cis ring dihedrals from settling at exactly 0.
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t prev = (k + 5) % 6, next = (k + 1) % 6;
        EXPECT_NEAR(angle_deg(bz, prev, k, next) + angle_deg(bz, prev, k, k + 6) + angle_deg(bz, next, k, k + 6), 360.0,
                    0.5);
    }
}

TEST(VseprShapes, SameInputSameOutput) {
    const Molecule first = optimized(benzene());
    const Molecule second = optimized(benzene());
    // The check is exact equality: two runs from the same input must give bit-identical positions.
    for (std::size_t k = 0; k < first.atoms.size(); ++k) EXPECT_EQ(first.atoms[k].pos, second.atoms[k].pos);
}

TEST(VseprStart, OffsetsAndOriginReplacement) {
    // Three atoms start at one point with no bonds. With 0 as the second argument, the atoms end
    // up only at small fixed offsets from (5, 5, 5).
    Molecule m{{atom("C", {5, 5, 5}), atom("C", {5, 5, 5}), atom("C", {5, 5, 5})}, {}};
    VseprOptimizer{0.15, 0}.optimize(m.atoms, m.bonds);
    const Vec3 expected[] = {{-0.005, -0.005, -0.005}, {-0.0013, -0.0019, 0.0023}, {0.0024, 0.0012, -0.0004}};
    for (std::size_t k = 0; k < 3; ++k)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(m.atoms[k].pos[axis] - 5.0, expected[k][axis], 1e-12) << k << " " << axis;

    // Both at the origin and unbonded: replaced, then about 1.58 A apart and
    // out of repulsion range for good.
    Molecule pair{{atom("C", {0, 0, 0}), atom("N", {0, 0, 0})}, {}};
    VseprOptimizer{0.15, 1500}.optimize(pair.atoms, pair.bonds);
    // The two replacement points are √((1 − cos 1.1)² + sin² 1.3 + (1 − cos 1.7)²) ≈ √2.501 ≈ 1.58
    // apart. That is beyond the 1.2 repulsion range, and with no bonds nothing moves them
    // afterwards.
    EXPECT_EQ(pair.atoms[0].pos, (Vec3{1, 0, 1}));
    EXPECT_EQ(pair.atoms[1].pos, (Vec3{std::cos(1.1), std::sin(1.3), std::cos(1.7)}));

    std::vector<Atom> none;
    // An empty atom list with no bonds must complete without error.
    VseprOptimizer{0.15, 1500}.optimize(none, {});
}

TEST(VseprStart, BondsBeyondTheAtomsAreIgnored) {
    Molecule plain = water();
    Molecule extra = water();
    // Bonds naming atoms 7 and 9, past the three atoms, must leave the result identical to the
    // plain water run.
    extra.bonds.push_back({1, 7, 2.0});
    extra.bonds.push_back({9, 0, 1.0});
    plain = optimized(plain);
    extra = optimized(extra);
    for (std::size_t k = 0; k < plain.atoms.size(); ++k) EXPECT_EQ(plain.atoms[k].pos, extra.atoms[k].pos);
}

TEST(VseprTraits, GeometryCodes) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> z;  // centre first
        std::vector<double> orders;    // bonds from the centre to atoms 1, 2, ...
        VseprGeometry expected;
    };
    const std::vector<Case> cases = {
        {"sp3 carbon", {6, 1, 1, 1, 1}, {1, 1, 1, 1}, VseprGeometry::Tetrahedral},
        {"sp2 carbon", {6, 8, 1, 1}, {2, 1, 1}, VseprGeometry::TrigonalPlanar},
        {"carbonyl oxygen", {8, 6}, {2}, VseprGeometry::TrigonalPlanar},
        {"ammonium nitrogen", {7, 1, 1, 1, 1}, {1, 1, 1, 1}, VseprGeometry::TrigonalBipyramidal},
        {"isolated hydrogen", {1}, {}, VseprGeometry::Linear},
        {"chlorine", {17, 6}, {1}, VseprGeometry::Tetrahedral},
        {"bromine", {35, 6}, {1}, VseprGeometry::TrigonalBipyramidal},
        {"dummy atom, valence 8", {0, 6}, {1}, VseprGeometry::TrigonalBipyramidal},
        {"sulphur hexafluoride", {16, 9, 9, 9, 9, 9, 9}, {1, 1, 1, 1, 1, 1}, VseprGeometry::Octahedral},
        {"iodine heptafluoride",
         {53, 9, 9, 9, 9, 9, 9, 9},
         {1, 1, 1, 1, 1, 1, 1},
         VseprGeometry::PentagonalBipyramidal},
        {"nitrile nitrogen", {7, 6}, {3}, VseprGeometry::Linear},
    };
    for (const Case& c : cases) {
        std::vector<Bond> bonds;
        // Every bond runs from the centre, atom 0, to atom k + 1, and only the centre's code is
        // checked.
        for (std::size_t k = 0; k < c.orders.size(); ++k) bonds.push_back({0, k + 1, c.orders[k]});
        EXPECT_EQ(assign_geometries(c.z, bonds)[0], c.expected) << c.what;
    }
    // ideal_angle returns radians; converted to degrees it must equal 109.4712 exactly.
    EXPECT_DOUBLE_EQ(ideal_angle(VseprGeometry::Tetrahedral) * 180.0 / M_PI, kTetrahedral);
}

TEST(VseprTraits, CovalentRadii) {
    const std::vector<std::pair<std::uint32_t, double>> cases = {
        {1, 31}, {6, 76}, {8, 66}, {9, 57}, {17, 102}, {35, 120}, {53, 139}, {82, 146}, {0, 150}, {10, 150}, {26, 150}};
    for (auto [z, r] : cases) EXPECT_EQ(get_covalent_radius(z), r) << z;
}

namespace {

std::vector<Vec3> run_pass(void (*pass)(const Topology&, std::span<const Vec3>, std::span<Vec3>),
                           const std::vector<std::uint32_t>& z, const std::vector<Bond>& bonds,
                           const std::vector<Vec3>& pos) {
    // The pass adds into push, which starts as zero vectors, so the result is that one pass's
    // contribution alone.
    const Topology topo = build_topology(z, bonds);
    std::vector<Vec3> push(pos.size());
    pass(topo, pos, push);
    return push;
}

double dihedral_deg(const std::vector<Vec3>& p) {
    const Vec3 b1 = p[1] - p[0], b2 = p[2] - p[1], b3 = p[3] - p[2];
    const Vec3 u = b1.cross(b2), w = b2.cross(b3);
    // Signed dihedral via atan2: the sine term is projected on the unit b2, and the cosine term is
    // u·w.
    return std::atan2(u.cross(w).dot(b2 / b2.norm()), u.dot(w)) * 180.0 / M_PI;
}

// a-b=c-d; b and c are trigonal through their lone pair (a carbon with a
// double and a single bond). The dihedral a-b-c-d is `deg`.
std::vector<Vec3> dihedral_frame(double deg) {
    // b sits at the origin and c 1.34 along x. a lies in the xy plane, and d's arm is turned by
    // deg about the x axis, so the dihedral a-b-c-d equals deg and 0 is cis.
    const double t = deg * M_PI / 180.0;
    return {{-0.7, 1.2, 0}, {0, 0, 0}, {1.34, 0, 0}, {2.04, 1.2 * std::cos(t), 1.2 * std::sin(t)}};
}

}  // namespace

TEST(VseprPasses, BondPassPullsTowardsCovalentLength) {
    // C-C single at 2 A: target 1.52, F = 1.2 * (1.52 - 2) = -0.576.
    const auto push = run_pass(apply_bond_constraints, {6, 6}, {{0, 1, 1.0}}, {{0, 0, 0}, {2, 0, 0}});
    // Atom 0 is pushed +x toward atom 1 and atom 1 by the same amount back, shortening the bond.
    EXPECT_NEAR(push[0].x, 0.576, 1e-12);
    EXPECT_NEAR(push[1].x, -0.576, 1e-12);
    // C#C at 1 A: target 1.52 * 0.82 = 1.2464, pushed apart by 1.2 * 0.2464.
    const auto triple = run_pass(apply_bond_constraints, {6, 6}, {{0, 1, 3.0}}, {{0, 0, 0}, {1, 0, 0}});
    // The push is 1.2 · 0.2464 = 0.29568 along +x, lengthening the bond.
    EXPECT_NEAR(triple[1].x, 1.2 * 0.2464, 1e-12);
}

TEST(VseprPasses, TorsionTurnsTowardsTrans) {
    const std::vector<std::uint32_t> z = {1, 6, 6, 1};
    // The central bond 1-2 is listed first and carries the order under test.
    const auto bonds_of = [](double order) { return std::vector<Bond>{{1, 2, order}, {0, 1, 1}, {2, 3, 1}}; };
    for (double order : {2.0, 1.5}) {
        std::vector<Vec3> pos = dihedral_frame(20.0);
        const auto push = run_pass(apply_torsion_constraints, z, bonds_of(order), pos);
        // One step of 0.1 along the push must open the dihedral past 20.1°, toward trans.
        for (std::size_t k = 0; k < 4; ++k) pos[k] += 0.1 * push[k];
        EXPECT_GT(dihedral_deg(pos), 20.1) << order;
    }
    // Order 1.4 gets no torsion push at all while 1.5 does. At exactly 0° the push is zero within
    // 1e-15.
    const auto weak = run_pass(apply_torsion_constraints, z, bonds_of(1.4), dihedral_frame(20.0));
    for (const Vec3& p : weak) EXPECT_EQ(p, Vec3{});
    const auto flat = run_pass(apply_torsion_constraints, z, bonds_of(2.0), dihedral_frame(0.0));
    for (const Vec3& p : flat) EXPECT_NEAR(p.norm(), 0.0, 1e-15);
}

TEST(VseprPasses, PlanarityOnlyForThreeNeighbours) {
    // Trigonal carbon 0.3 A above the plane of its three neighbours:
    // h = -0.15, so it is pushed 0.15 down and each neighbour 0.05 up.
    const std::vector<Vec3> pos = {{0, 0, 0.3}, {1, 0, 0}, {-0.5, 0.8, 0}, {-0.5, -0.8, 0}};
    const auto push = run_pass(apply_planarity_constraints, {6, 8, 1, 1}, {{0, 1, 2.0}, {0, 2, 1}, {0, 3, 1}}, pos);
    EXPECT_NEAR(push[0].z, -0.15, 1e-12);
    // Each neighbour moves 0.333 · 0.15 = 0.04995 upward.
    for (std::size_t k = 1; k < 4; ++k) EXPECT_NEAR(push[k].z, 0.333 * 0.15, 1e-12);

    // Tetrahedral carbon with four neighbours, and a trigonal carbonyl
    // oxygen-like centre with two: no push.
    const auto four =
        run_pass(apply_planarity_constraints, {6, 1, 1, 1, 1}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}},
                 {{0, 0, 0.3}, {1, 0, 0}, {-0.5, 0.8, 0}, {-0.5, -0.8, 0}, {0, 0, 1.3}});
    // The oxygen has two neighbours; the extra H-H bond does not give it a third.
    const auto two = run_pass(apply_planarity_constraints, {8, 1, 1}, {{0, 1, 1.0}, {0, 2, 1.0}, {1, 2, 1.0}},
                              {{0, 0, 0.3}, {1, 0, 0}, {-0.5, 0.8, 0}});
    for (const auto& pushes : {four, two})
        for (const Vec3& p : pushes) EXPECT_EQ(p, Vec3{});
}

TEST(VseprPasses, RepulsionRangeAndExclusions) {
    // 1.0 A apart: F = 0.8 * 0.2^2 = 0.032; at 1.3 A nothing.
    const auto close = run_pass(apply_repulsion_constraints, {6, 6}, {}, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_NEAR(close[0].x, -0.032, 1e-12);
    EXPECT_NEAR(close[1].x, 0.032, 1e-12);
    const auto far = run_pass(apply_repulsion_constraints, {6, 6}, {}, {{0, 0, 0}, {1.3, 0, 0}});
    EXPECT_EQ(far[0], Vec3{});
    // 1-3 neighbours 1.0 A apart, bonded through atom 2.
    const auto one_three =
        run_pass(apply_repulsion_constraints, {6, 6, 6}, {{0, 2, 1}, {2, 1, 1}}, {{0, 0, 0}, {1, 0, 0}, {0.5, 5, 0}});
    for (const Vec3& p : one_three) EXPECT_EQ(p, Vec3{});
}

namespace {

// Each pair's push taken on its own (two-atom direct path) and summed.
std::vector<Vec3> pairwise_reference(const std::vector<Vec3>& pos) {
    // The O(n²) loop runs each pair as its own two-atom system through run_pass and accumulates
    // the pushes per atom.
    std::vector<Vec3> total(pos.size());
    for (std::size_t a = 0; a < pos.size(); ++a)
        for (std::size_t b = a + 1; b < pos.size(); ++b) {
            const auto push = run_pass(apply_repulsion_constraints, {6, 6}, {}, {pos[a], pos[b]});
            total[a] += push[0];
            total[b] += push[1];
        }
    return total;
}

}  // namespace

TEST(VseprPasses, GridFindsTheSamePairsAsTheDirectLoop) {
    struct Case {
        const char* what;
        std::size_t n;
        double spacing;  // along a helix; neighbours within 1.2 A of several others
        double far;      // an extra offset for every tenth atom
    };
    // Runs of 99 and 100 atoms carry the direct and grid labels. The 150-atom run uses a tighter
    // spacing to pack more pairs into range. The last case moves every tenth atom 1e4 along x to
    // leave the space sparse.
    for (const Case& c : {Case{"direct", 99, 0.45, 0.0}, Case{"grid", 100, 0.45, 0.0}, Case{"grid", 150, 0.37, 0.0},
                          Case{"sparse pieces", 120, 0.45, 1e4}}) {
        std::vector<Vec3> pos;
        for (std::size_t k = 0; k < c.n; ++k) {
            const double t = static_cast<double>(k);
            // A helix of radius 1.5 turning 0.9 rad per atom. Consecutive atoms are about 1.31
            // apart, outside the range, while atoms seven steps apart nearly line up vertically,
            // so the pairs in range come from successive turns.
            pos.push_back({std::cos(0.9 * t) * 1.5, std::sin(0.9 * t) * 1.5, c.spacing * 0.2 * t});
            if (k % 10 == 9) pos.back().x += c.far;
        }
        const auto push = run_pass(apply_repulsion_constraints, std::vector<std::uint32_t>(c.n, 6), {}, pos);
        const auto expected = pairwise_reference(pos);
        double magnitude = 0.0;
        for (std::size_t k = 0; k < c.n; ++k) {
            magnitude += push[k].norm();
            // Agreement per component to 1e-12 allows for a different summation order.
            for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(push[k][axis], expected[k][axis], 1e-12) << c.what << k;
        }
        // The total push must exceed 1.0, so the comparison is never between two all-zero results.
        EXPECT_GT(magnitude, 1.0) << c.what;
    }
}
