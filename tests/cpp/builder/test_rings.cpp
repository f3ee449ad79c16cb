#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "core/builder/rings.hpp"

using namespace zorq;
using rings::Ring;

namespace {

std::vector<Bond> bonds_of(const std::vector<std::pair<std::size_t, std::size_t>>& pairs) {
    std::vector<Bond> bonds;
    for (auto [i, j] : pairs) bonds.push_back({i, j, 1.0});
    return bonds;
}

std::set<std::set<std::size_t>> as_sets(const std::vector<Ring>& found) {
    std::set<std::set<std::size_t>> sets;
    for (const Ring& ring : found) sets.insert(std::set<std::size_t>(ring.begin(), ring.end()));
    return sets;
}

// A regular hexagon of radius 1.4 Å about `centre` in the plane z = centre.z,
// its first corner on the +x axis.
std::vector<Vec3> hexagon(const Vec3& centre) {
    std::vector<Vec3> corners;
    for (int k = 0; k < 6; ++k) {
        const double angle = std::numbers::pi / 3.0 * k;
        corners.push_back(centre + Vec3{1.4 * std::cos(angle), 1.4 * std::sin(angle), 0.0});
    }
    return corners;
}

const std::vector<std::pair<std::size_t, std::size_t>> kHexagonBonds = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}};

}  // namespace

TEST(FindRings, SmallestRingsOfCagesAndFusedSystems) {
    // Cube corners 0..7 (bits = x, y, z): bonds join corners one bit apart.
    std::vector<std::pair<std::size_t, std::size_t>> cube;
    for (std::size_t a = 0; a < 8; ++a)
        for (std::size_t bit : {1u, 2u, 4u})
            if ((a & bit) == 0) cube.push_back({a, a | bit});
    const std::set<std::set<std::size_t>> cube_faces = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5},
                                                        {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
    // Adamantane: bridgeheads 0-3, a methylene between each pair of them;
    // each chair ring holds three bridgeheads and the methylenes among them.
    std::vector<std::pair<std::size_t, std::size_t>> adamantane;
    std::size_t methylene = 4;
    std::vector<std::vector<std::size_t>> between(4, std::vector<std::size_t>(4));
    for (std::size_t a = 0; a < 4; ++a)
        for (std::size_t b = a + 1; b < 4; ++b) {
            adamantane.push_back({a, methylene});
            adamantane.push_back({methylene, b});
            between[a][b] = methylene++;
        }
    std::set<std::set<std::size_t>> chairs;
    for (std::size_t left_out = 0; left_out < 4; ++left_out) {
        std::vector<std::size_t> heads;
        for (std::size_t a = 0; a < 4; ++a)
            if (a != left_out) heads.push_back(a);
        chairs.insert({heads[0], heads[1], heads[2], between[heads[0]][heads[1]], between[heads[0]][heads[2]],
                       between[heads[1]][heads[2]]});
    }
    // Naphthalene with a hydrogen on atom 1, norbornane (bridge atom 6), a
    // chain, an 18-membered ring (a crown ether's) on a tail of three atoms,
    // and a 14-membered ring fused to a benzene ring, which it goes round
    // by the benzene's shorter side.
    auto naphthalene =
        bonds_of({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {4, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 3}, {1, 10}});
    auto norbornane = bonds_of({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {0, 6}, {6, 3}});
    std::vector<std::pair<std::size_t, std::size_t>> crown{{18, 19}, {19, 20}, {20, 0}};
    std::set<std::size_t> crown_ring;
    for (std::size_t a = 0; a < 18; ++a) {
        crown.push_back({a, (a + 1) % 18});
        crown_ring.insert(a);
    }
    // Benzene 0-5; atoms 6..15 bridge from 0 to 1 the long way.
    std::vector<std::pair<std::size_t, std::size_t>> benzo{{0, 1}, {1, 2}, {2, 3}, {3, 4},
                                                           {4, 5}, {5, 0}, {0, 6}, {15, 1}};
    std::set<std::size_t> benzo_ring{0, 1};
    for (std::size_t a = 6; a < 15; ++a) benzo.push_back({a, a + 1});
    for (std::size_t a = 6; a <= 15; ++a) benzo_ring.insert(a);
    std::set<std::size_t> twelve_ring{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::vector<std::pair<std::size_t, std::size_t>> twelve;
    for (std::size_t a = 0; a < 12; ++a) twelve.push_back({a, (a + 1) % 12});

    struct Case {
        const char* name;
        std::size_t atoms;
        std::vector<Bond> bonds;
        std::set<std::set<std::size_t>> rings;
    };
    const std::vector<Case> cases = {
        {"cubane", 8, bonds_of(cube), cube_faces},
        {"adamantane", 10, bonds_of(adamantane), chairs},
        {"naphthalene", 11, naphthalene, {{0, 1, 2, 3, 4, 5}, {3, 4, 6, 7, 8, 9}}},
        {"norbornane", 7, norbornane, {{0, 1, 2, 3, 6}, {0, 5, 4, 3, 6}}},
        {"chain", 4, bonds_of({{0, 1}, {1, 2}, {2, 3}}), {}},
        {"twelve", 12, bonds_of(twelve), {twelve_ring}},
        {"crown on a tail", 21, bonds_of(crown), {crown_ring}},
        {"benzo macrocycle", 16, bonds_of(benzo), {{0, 1, 2, 3, 4, 5}, benzo_ring}},
    };
    for (const Case& c : cases) {
        const auto found = rings::find_rings(c.atoms, c.bonds);
        EXPECT_EQ(as_sets(found), c.rings) << c.name;
        EXPECT_EQ(found.size(), c.rings.size()) << c.name << ": a ring found twice";
        // Each ring goes round along bonds.
        for (const Ring& ring : found)
            for (std::size_t k = 0; k < ring.size(); ++k) {
                const std::size_t a = ring[k], b = ring[(k + 1) % ring.size()];
                EXPECT_TRUE(std::any_of(c.bonds.begin(), c.bonds.end(), [&](const Bond& bond) {
                    return (bond.i == a && bond.j == b) || (bond.i == b && bond.j == a);
                })) << c.name;
            }
    }
    // One form per ring: from the lowest atom towards its lower neighbour.
    EXPECT_EQ(rings::find_rings(6, bonds_of({{3, 4}, {4, 5}, {5, 0}, {0, 1}, {1, 2}, {2, 3}})),
              std::vector<Ring>({{0, 1, 2, 3, 4, 5}}));
}

TEST(SegmentPierces, BondsThroughBesideAndGrazingARing) {
    const std::vector<Vec3> ring = hexagon({0, 0, 0});
    // The rim of this hexagon lies 1.212 Å from its centre at the middle of
    // an edge (on the y axis) and 1.4 Å at a corner (on the x axis).
    struct Case {
        const char* name;
        Vec3 p, q;
        bool pierces;
    };
    const std::vector<Case> cases = {
        {"through the centre", {0, 0, -0.75}, {0, 0, 0.75}, true},
        {"slanted through", {-0.5, 0.3, -0.7}, {0.6, -0.2, 0.8}, true},
        {"beside", {3, 0, -0.75}, {3, 0, 0.75}, false},
        {"just outside an edge", {0, 1.25, -0.75}, {0, 1.25, 0.75}, false},
        {"just inside an edge", {0, 1.17, -0.75}, {0, 1.17, 0.75}, true},
        {"just inside a corner", {1.35, 0.02, -0.75}, {1.35, 0.02, 0.75}, true},
        {"ends short of the plane", {0, 0, 0.2}, {0, 0, 1.5}, false},
        {"in the plane", {-2, 0, 0}, {2, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rings::segment_pierces(c.p, c.q, ring), c.pierces) << c.name;
        EXPECT_EQ(rings::segment_pierces(c.q, c.p, ring), c.pierces) << c.name << ", reversed";
    }
}

TEST(SegmentPierces, AgreesWithACrossingPointInsideTheHexagon) {
    // A second method for a flat convex ring: where the segment crosses the
    // plane z = 0, is the crossing point inside every edge?
    const std::vector<Vec3> ring = hexagon({0, 0, 0});
    std::mt19937_64 draw(7);
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    int inside = 0;
    for (int n = 0; n < 4000; ++n) {
        const Vec3 p{coordinate(draw), coordinate(draw), coordinate(draw)};
        const Vec3 q{coordinate(draw), coordinate(draw), coordinate(draw)};
        bool expected = false;
        if (p.z * q.z < 0.0) {
            const double t = p.z / (p.z - q.z);
            const Vec3 x = p + (q - p) * t;
            double nearest_edge = 1e9;
            expected = true;
            for (std::size_t k = 0; k < 6; ++k) {
                const Vec3 a = ring[k], b = ring[(k + 1) % 6];
                const double side = (b - a).cross(x - a).z / (b - a).norm();
                nearest_edge = std::min(nearest_edge, std::abs(side));
                expected = expected && side > 0.0;
            }
            if (nearest_edge < 1e-9) continue;
        }
        inside += expected;
        EXPECT_EQ(rings::segment_pierces(p, q, ring), expected) << n;
    }
    EXPECT_GT(inside, 200);
}

TEST(FindPiercings, SkipsBondsOnTheRingAndFindsThreadsAcrossACellFace) {
    // Atoms 0-5: the hexagon about (5, 5, 5); 6-7 a bond through its centre,
    // 8-9 one beside it, 10 a substituent of ring atom 0 standing straight
    // up from its corner (it touches the ring only at that atom).
    std::vector<Vec3> positions = hexagon({5, 5, 5});
    for (Vec3 p : {Vec3{5, 5, 4.25}, Vec3{5, 5, 5.75}, Vec3{8, 5, 4.25}, Vec3{8, 5, 5.75}, Vec3{6.4, 5, 6.0}})
        positions.push_back(p);
    auto bonds = bonds_of(kHexagonBonds);
    bonds.push_back({6, 7, 1.0});
    bonds.push_back({8, 9, 1.0});
    bonds.push_back({0, 10, 1.0});
    const auto found = rings::find_rings(positions.size(), bonds);
    ASSERT_EQ(found.size(), 1u);
    const auto piercings = rings::find_piercings(positions, bonds, found);
    ASSERT_EQ(piercings.size(), 1u);
    EXPECT_EQ(piercings[0].bond, 6u);
    EXPECT_EQ(piercings[0].ring, 0u);

    // The same ring and thread about a corner of a 10 Å cell, each atom
    // wrapped into it: only the minimum image puts them back together.
    System box({10, 0, 0, 0, 10, 0, 0, 0, 10});
    for (std::size_t k = 0; k < positions.size(); ++k) {
        Atom atom;
        atom.id = k;
        atom.pos = box.wrapped(positions[k] - Vec3{5, 5, 5});
        box.atoms.push_back(atom);
    }
    box.bonds = bonds;
    const auto wrapped = rings::find_piercings(box, found);
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].bond, 6u);
    std::vector<Vec3> split;
    for (const Atom& atom : box.atoms) split.push_back(atom.pos);
    EXPECT_TRUE(rings::find_piercings(split, bonds, found).empty());
}

namespace {

// n corners on a circle of radius r about `centre` in the plane spanned by
// u and v, puckered by ±pucker along u × v at alternate corners.
std::vector<Vec3> circle(std::size_t n, double r, const Vec3& centre, const Vec3& u, const Vec3& v,
                         double pucker = 0.0) {
    std::vector<Vec3> corners;
    for (std::size_t k = 0; k < n; ++k) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        corners.push_back(centre + r * std::cos(t) * u + r * std::sin(t) * v + (k % 2 ? pucker : -pucker) * u.cross(v));
    }
    return corners;
}

}  // namespace

TEST(LinkingNumber, ChainLinksOfAnySizeAndPuckerAgainstRingsSideBySide) {
    const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const auto flat = circle(6, 1.4, {0, 0, 0}, x, y);
    const auto crown = circle(18, 3.0, {0, 0, 0}, x, y, 0.6);
    struct Case {
        const char* name;
        std::vector<Vec3> a, b;
        int expected;  // up to sign
    };
    const std::vector<Case> cases = {
        {"hexagons linked", flat, circle(6, 1.4, {1.4, 0, 0}, x, z), 1},
        {"hexagons side by side", flat, circle(6, 1.4, {3.5, 0, 0}, x, z), 0},
        {"hexagons stacked", flat, circle(6, 1.4, {0, 0, 3.4}, x, y), 0},
        {"puckered crowns linked", crown, circle(18, 3.0, {3.0, 0, 0}, x, z, 0.6), 1},
        {"crown around a hexagon's edge, unlinked", crown, circle(6, 1.4, {4.6, 0, 0}, x, z), 0},
        {"ring twice through a crown", crown,
         [] {
             // A closed loop going down through the crown twice: a (2,1) torus knot's worth of winding.
             std::vector<Vec3> loop;
             for (int k = 0; k < 40; ++k) {
                 const double t = 2.0 * std::numbers::pi * k / 40.0;
                 loop.push_back({3.0 * std::cos(t) + 1.2 * std::cos(2 * t) * std::cos(t),
                                 3.0 * std::sin(t) + 1.2 * std::cos(2 * t) * std::sin(t), 1.2 * std::sin(2 * t)});
             }
             return loop;
         }(),
         2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::abs(rings::linking_number(c.a, c.b)), c.expected) << c.name;
        EXPECT_EQ(std::abs(rings::linking_number(c.b, c.a)), c.expected) << c.name;
    }
}

TEST(CountLinkedPairs, RingsLinkedAcrossACellFace) {
    // Two 12-membered rings linked through the x = 0 face of a 20 Å cell,
    // each wrapped into the cell; a third ring far from both.
    const Vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    std::vector<Vec3> positions = circle(12, 2.0, {0.5, 10, 10}, x, y);
    for (const Vec3& p : circle(12, 2.0, {-1.5, 10, 10}, x, z)) positions.push_back(p);
    for (const Vec3& p : circle(12, 2.0, {10, 3, 3}, x, y)) positions.push_back(p);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t ring = 0; ring < 3; ++ring)
        for (std::size_t a = 0; a < 12; ++a) pairs.push_back({12 * ring + a, 12 * ring + (a + 1) % 12});
    System box({20, 0, 0, 0, 20, 0, 0, 0, 20});
    for (std::size_t k = 0; k < positions.size(); ++k) {
        Atom atom;
        atom.id = k;
        atom.pos = box.wrapped(positions[k]);
        box.atoms.push_back(atom);
    }
    box.bonds = bonds_of(pairs);
    const auto found = rings::find_rings(box.atoms.size(), box.bonds);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(rings::count_linked_pairs(box, found), 1u);
}
