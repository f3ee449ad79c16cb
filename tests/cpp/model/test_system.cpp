/*
 * Tests `System`, built from nine numbers taken three per cell vector and stored as matrix
 * columns. The tests cover the inverse cell and volume, element lookup, minimum image and
 * wrapping. They also cover distance matrices, neighbour lists compared pair by pair with an
 * all-pairs search, angles and dihedrals, and mass, density and centre of mass. The cell inverse,
 * division inverse and determinant are checked bit for bit against formulas written out in the
 * test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <new>
#include <random>
#include <vector>

#include "core/builder/system.hpp"
#include "support/periodic.hpp"

using namespace zorq;

namespace {

// Gives a cube of the given edge, with its three vectors along x, y and z.
System cubic(double edge) { return System({edge, 0, 0, 0, edge, 0, 0, 0, edge}); }

// Atoms default to carbon; the mass tests pass other symbols.
Atom atom_at(Vec3 pos, const char* element = "C") {
    Atom a;
    a.pos = pos;
    a.element = element;
    return a;
}

}  // namespace

TEST(Cell, InverseOfDiagonalAndSingularCells) {
    System s({10, 0, 0, 0, 20, 0, 0, 0, 40});
    EXPECT_DOUBLE_EQ(s.inv_cell(0, 0), 0.1);
    EXPECT_DOUBLE_EQ(s.inv_cell(1, 1), 0.05);
    EXPECT_DOUBLE_EQ(s.inv_cell(2, 2), 0.025);
    EXPECT_EQ(s.inv_cell(0, 1), 0.0);
    EXPECT_EQ(System({1, 0, 0, 0, 1, 0, 0, 0, 1}).inv_cell, Mat3::identity());

    // A singular cell is not refused: its inverse holds NaN and its volume is 0.
    System zero({0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(std::isnan(zero.inv_cell(0, 0)));
    EXPECT_EQ(zero.get_volume(), 0.0);
}

TEST(Cell, TriclinicInverseAndVolume) {
    System s({10, 0, 0, 2, 10, 0, 1, 1, 10});
    EXPECT_DOUBLE_EQ(s.get_volume(), 1000.0);
    // Columns (2,10,0), (10,0,0) and (1,1,10) have determinant -1000, so the volume is its
    // magnitude.
    EXPECT_DOUBLE_EQ(System({2, 10, 0, 10, 0, 0, 1, 1, 10}).get_volume(), 1000.0);
    Mat3 product = s.cell * s.inv_cell;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-15);
    // Cell vectors are the matrix columns.
    EXPECT_EQ(s.cell.column(1), (Vec3{2, 10, 0}));
    // `cell_rows` lists the numbers in construction order, so index 3 is the first component of
    // the second vector.
    EXPECT_EQ(s.cell_rows()[3], 2.0);
}

TEST(Elements, Lookup) {
    struct Case {
        const char* text;
        double mass;
        std::uint32_t z;
    } cases[] = {{"c", 12.011, 6},   {"C", 12.011, 6},   {"c ", 0.0, 0},    {"R", 0.0, 0}, {"D", 0.0, 0},
                 {"LR", 262.0, 103}, {"Lr", 262.0, 103}, {"cl", 35.45, 17}, {"", 0.0, 0},  {"C1", 0.0, 0}};
    for (const auto& c : cases) {
        ElementInfo info = lookup_element(c.text);
        EXPECT_EQ(info.mass, c.mass) << c.text;
        EXPECT_EQ(info.atomic_number, c.z) << c.text;
    }
    // The element table is ordered by atomic number starting at 1.
    for (std::size_t k = 0; k < ELEMENT_TABLE.size(); ++k) EXPECT_EQ(ELEMENT_TABLE[k].atomic_number, k + 1);
}

TEST(Cell, MinimumImageRoundsHalvesAwayFromZero) {
    System s = cubic(10);
    struct Case {
        double in, out;
    } cases[] = {{6, -4}, {5, -5}, {-5, 5}, {-13, -3}, {0, 0}};
    // 5 maps to -5 and -5 to 5, so halves round away from zero; -13 lands at -3 after one shift of
    // two edges.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(minimum_image(s, {c.in, 0, 0}).x, c.out) << c.in;
}

TEST(Cell, Wrap) {
    System s = cubic(10);
    for (double x : {-2.5, 10.0, 25.0, -1e-16}) s.atoms.push_back(atom_at({x, 0, 0}));
    // -1e-16 / 10 minus its floor is 1 - 1e-17, which rounds to 1.0 in double, so that atom ends
    // exactly at the edge, 10.0.
    s.wrap();
    EXPECT_DOUBLE_EQ(s.atoms[0].pos.x, 7.5);
    EXPECT_EQ(s.atoms[1].pos.x, 0.0);
    EXPECT_DOUBLE_EQ(s.atoms[2].pos.x, 5.0);
    EXPECT_EQ(s.atoms[3].pos.x, 10.0);
}

TEST(Geometry, EmptySystem) {
    System s = cubic(10);
    EXPECT_TRUE(s.get_all_distances(true).empty());
    EXPECT_TRUE(s.get_neighbor_list(3.0).empty());
    EXPECT_EQ(s.get_total_mass(), 0.0);
    EXPECT_EQ(s.get_center_of_mass(), Vec3{});
    EXPECT_EQ(s.get_density(), 0.0);
}

// 65,536 x 65,536 entries do not fit a 32-bit size: the matrix is refused
// as an allocation too large, not made with a wrapped size of 0.
TEST(Geometry, DistanceMatrixTooLargeToCountIsRefused) {
    if (sizeof(std::size_t) > 4) GTEST_SKIP() << "only a 32-bit size wraps at this atom count";
    System s = cubic(10);
    s.atoms.assign(65536, atom_at({1, 2, 3}));
    // 65,536 squared is 2^32, which wraps to 0 in a 32-bit size.
    EXPECT_THROW(s.get_all_distances(false), std::bad_array_new_length);
}

TEST(Geometry, DistancesAndNeighborsAcrossTheBoundary) {
    System s = cubic(10);
    s.atoms = {atom_at({0.5, 0, 0}), atom_at({9.5, 0, 0})};
    auto plain = s.get_all_distances(false), mic = s.get_all_distances(true);
    // The plain matrix is n x n, row-major: the atoms are 9 apart directly but 1 apart through the
    // boundary.
    EXPECT_EQ(plain, (std::vector<double>{0, 9, 9, 0}));
    EXPECT_NEAR(mic[1], 1.0, 1e-12);
    EXPECT_NEAR(mic[2], 1.0, 1e-12);
    auto pairs = s.get_neighbor_list(1.5);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].i, 0u);
    EXPECT_EQ(pairs[0].j, 1u);
    EXPECT_NEAR(pairs[0].d, 1.0, 1e-12);
    EXPECT_TRUE(s.get_neighbor_list(0.99).empty());
    // A negative cutoff finds the same pair as its magnitude.
    EXPECT_EQ(s.get_neighbor_list(-1.5).size(), 1u);

    s.atoms[1].pos = {5.5, 0, 0};
    // At 5.5 the separation is exactly half the edge, so it stays 5.0 with either sign.
    EXPECT_DOUBLE_EQ(s.get_all_distances(true)[1], 5.0);
    EXPECT_DOUBLE_EQ(s.get_all_distances(true)[2], 5.0);
}

TEST(Geometry, NeighborListIsOrderedWhateverTheSplit) {
    System s = cubic(12);
    // 300 atoms squeezed near one corner of a 12 Å box give many pairs, whose order is checked by
    // (i, j).
    for (int k = 0; k < 300; ++k) s.atoms.push_back(atom_at({0.04 * k, 0.03 * (k % 7), 0.05 * (k % 11)}));
    auto pairs = s.get_neighbor_list(2.0);
    ASSERT_FALSE(pairs.empty());
    for (std::size_t k = 1; k < pairs.size(); ++k) {
        bool ordered = pairs[k - 1].i < pairs[k].i || (pairs[k - 1].i == pairs[k].i && pairs[k - 1].j < pairs[k].j);
        EXPECT_TRUE(ordered);
    }
}

TEST(Geometry, NeighborListEqualsTheAllPairsSearch) {
    struct Case {
        const char* name;
        std::array<double, 9> cell;
        std::size_t atoms;
        double spread;  // atoms lie at fractional coordinates in [-spread, 1 + spread)
        double cutoff;
        double far = 0.0;  // every third atom is moved by this many first cell vectors
    };
    const Case cases[] = {
        {"orthogonal", {21, 0, 0, 0, 17, 0, 0, 0, 19}, 900, 0.0, 3.0},
        {"triclinic", {18, 0, 0, 6, 16, 0, -4, 5, 17}, 900, 0.0, 3.5},
        {"tilted by rounding", {20, 0, 0, 1.2e-15, 20, 0, 1.2e-15, 1.2e-15, 20}, 800, 0.0, 3.0},
        {"atoms outside the cell", {15, 0, 0, 0, 15, 0, 3, 0, 15}, 500, 1.5, 2.5},
        // Fractional differences beyond what the rounding without a test takes.
        {"atoms far outside the cell", {15, 0, 0, 0, 15, 0, 3, 0, 15}, 500, 0.0, 2.5, 3e9},
        {"no cell vector along an axis", {16, 2, 1, 1, 15, 2, -1, 3, 17}, 800, 0.0, 3.0},
        {"edge below twice the cutoff", {7, 0, 0, 0, 9, 0, 0, 0, 30}, 300, 0.0, 4.0},
        {"cutoff beyond the cell", {5, 0, 0, 1, 5, 0, 0, 0, 5}, 40, 0.0, 8.0},
        {"empty", {10, 0, 0, 0, 10, 0, 0, 0, 10}, 0, 0.0, 3.0},
    };
    std::mt19937 rng(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        System s(c.cell);
        std::uniform_real_distribution<double> frac(-c.spread, 1.0 + c.spread);
        for (std::size_t k = 0; k < c.atoms; ++k) {
            // Every third atom is shifted by 3e9 fractional units along the first vector before
            // conversion to Cartesian.
            const double along_a = k % 3 == 0 ? c.far : 0.0;
            s.atoms.push_back(atom_at(s.cell * Vec3{frac(rng) + along_a, frac(rng), frac(rng)}));
        }
        // The all-pairs search written out.
        std::vector<NeighborPair> want;
        for (std::size_t i = 0; i < s.atoms.size(); ++i)
            for (std::size_t j = i + 1; j < s.atoms.size(); ++j) {
                const double r2 = minimum_image(s, s.atoms[i].pos - s.atoms[j].pos).norm_squared();
                // Uses a strict comparison against the squared cutoff; distances are later
                // compared exactly, so the list must compute them the same way.
                if (r2 < c.cutoff * c.cutoff) want.push_back({i, j, std::sqrt(r2)});
            }
        const std::vector<NeighborPair> got = s.get_neighbor_list(c.cutoff);
        if (c.atoms > 0) {
            // Requires many pairs, so that a list which is almost empty cannot pass.
            EXPECT_GT(want.size(), c.atoms / 2);
        }
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < want.size(); ++k) {
            ASSERT_EQ(got[k].i, want[k].i) << k;
            ASSERT_EQ(got[k].j, want[k].j) << k;
            ASSERT_EQ(got[k].d, want[k].d) << k;
        }
    }
}

TEST(Geometry, AnglesAndDihedrals) {
    System s = cubic(100);
    s.atoms = {atom_at({1, 0, 0}),  atom_at({0, 0, 0}), atom_at({0, 0, 1}),  atom_at({1, 0, 1}),
               atom_at({-1, 0, 1}), atom_at({0, 1, 1}), atom_at({0, -1, 1}), atom_at({0, 0, 0})};
    // Atom 7 coincides with atom 1, so the arm has no length and the angle is NaN; the same arm
    // twice gives 0.
    auto angles = s.get_angles({{0, 1, 2}, {0, 1, 7}, {2, 1, 2}}, false);
    ASSERT_TRUE(angles);
    EXPECT_DOUBLE_EQ((*angles)[0], 90.0);
    EXPECT_TRUE(std::isnan((*angles)[1]));
    EXPECT_DOUBLE_EQ((*angles)[2], 0.0);

    // The axis is atom 1 to atom 2 along z. Atom 3 on the same side as atom 0 gives 0 and atom 4
    // on the opposite side gives 180. Atom 5 at +y gives -90 and atom 6 at -y gives 90.
    auto dihedrals = s.get_dihedrals({{0, 1, 2, 3}, {0, 1, 2, 4}, {0, 1, 2, 5}, {0, 1, 2, 6}}, true);
    ASSERT_TRUE(dihedrals);
    EXPECT_NEAR((*dihedrals)[0], 0.0, 1e-12);
    EXPECT_NEAR((*dihedrals)[1], 180.0, 1e-12);
    EXPECT_NEAR((*dihedrals)[2], -90.0, 1e-12);
    EXPECT_NEAR((*dihedrals)[3], 90.0, 1e-12);

    auto bad = s.get_angles({{0, 1, 8}}, false);
    ASSERT_FALSE(bad);
    // The error text is matched exactly.
    EXPECT_EQ(bad.error().message(), "Index 8 is out of bounds for system with 8 atoms");
    EXPECT_FALSE(s.get_dihedrals({{0, 1, 2, 99}}, false));
}

TEST(Geometry, DegenerateAnglesAndDihedrals) {
    // Collinear arms whose cosine rounds to -1.0000000000000002 must still
    // give 180, not a non-number.
    System s = cubic(100);
    const Vec3 arm{0.1, 0.1, 0.1};
    // Atom 2 sits at -3 times the arm, so the arms are antiparallel.
    s.atoms = {atom_at(arm), atom_at({0, 0, 0}), atom_at(-3.0 * arm), atom_at({0, 0, 0}), atom_at({0, 1, 0})};
    auto angles = s.get_angles({{0, 1, 2}}, false);
    ASSERT_TRUE(angles);
    EXPECT_EQ((*angles)[0], 180.0);

    // Coincident first pair: both cross products vanish, atan2(0, 0) = 0.
    // Coincident middle pair: the axis has no length, 0/0.
    auto dihedrals = s.get_dihedrals({{1, 3, 0, 4}, {0, 1, 3, 4}}, false);
    ASSERT_TRUE(dihedrals);
    EXPECT_EQ((*dihedrals)[0], 0.0);
    EXPECT_TRUE(std::isnan((*dihedrals)[1]));
}

TEST(Geometry, MassDensityAndCenterOfMass) {
    System s = cubic(10);
    s.atoms = {atom_at({0, 0, 0}, "O"), atom_at({1, 0, 0}, "H"), atom_at({0, 1, 0}, "h"), atom_at({5, 5, 5}, "R")};
    double mass = 15.999 + 2 * 1.008;
    EXPECT_NEAR(s.get_total_mass(), mass, 1e-12);
    // The R atom has no mass; the mass in amu over 1000 Å³ times 0.602214076 gives g/cm³.
    EXPECT_NEAR(s.get_density(), mass / (1000.0 * 0.602214076), 1e-15);
    Vec3 com = s.get_center_of_mass();
    // O sits at the origin with H at x = 1 and at y = 1, so x and y both equal 1.008 / mass.
    EXPECT_NEAR(com.x, 1.008 / mass, 1e-15);
    EXPECT_NEAR(com.y, 1.008 / mass, 1e-15);
    EXPECT_EQ(com.z, 0.0);

    System dummies = cubic(10);
    dummies.atoms = {atom_at({1, 2, 3}, "R"), atom_at({3, 2, 1}, "R")};
    EXPECT_EQ(dummies.get_total_mass(), 0.0);
    EXPECT_EQ(dummies.get_center_of_mass(), Vec3{});
    System tiny({1e-4, 0, 0, 0, 1e-4, 0, 0, 0, 1e-4});
    tiny.atoms = {atom_at({0, 0, 0}, "U")};
    // A single U atom in a cell of 1e-12 Å³ gives density 0.
    EXPECT_EQ(tiny.get_density(), 0.0);
}

namespace {

// The two inverses and the RDF's determinant written out from their
// formulas, term by term, for comparison with the shared cell module.
struct CellFormulas {
    double a[3], b[3], c[3];  // the cell vectors

    double det() const {  // c . (a x b)
        const double axb[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
        return c[0] * axb[0] + c[1] * axb[1] + c[2] * axb[2];
    }
    // Rows b x c, c x a, a x b.
    void cofactors(double out[3][3]) const {
        // When the vectors are matrix columns, these cross products are the rows of the inverse
        // scaled by the determinant.
        const double* u[3] = {b, c, a};
        const double* v[3] = {c, a, b};
        for (int r = 0; r < 3; ++r) {
            out[r][0] = u[r][1] * v[r][2] - u[r][2] * v[r][1];
            out[r][1] = u[r][2] * v[r][0] - u[r][0] * v[r][2];
            out[r][2] = u[r][0] * v[r][1] - u[r][1] * v[r][0];
        }
    }
    // c00 (c11 c22 - c12 c21) - c01 (c10 c22 - c12 c20) + c02 (c10 c21 - c11 c20), row k = vector k.
    double first_row_expansion() const {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
};

}  // namespace

TEST(CellMaths, InversesAndDeterminantFollowTheirFormulasBitForBit) {
    std::mt19937_64 rng(26);
    std::uniform_real_distribution<double> edge(5.0, 20.0), tilt(-3.0, 3.0);
    int differ = 0;
    for (int trial = 0; trial < 2000; ++trial) {
        CellFormulas f{
            {edge(rng), tilt(rng), tilt(rng)}, {tilt(rng), edge(rng), tilt(rng)}, {tilt(rng), tilt(rng), edge(rng)}};
        const std::array<double, 9> cell9 = {f.a[0], f.a[1], f.a[2], f.b[0], f.b[1], f.b[2], f.c[0], f.c[1], f.c[2]};
        const System system(cell9);
        const Mat3 divided = inverse_by_division(system.cell);
        double cof[3][3];
        f.cofactors(cof);
        // `inv_cell` must match multiplication by the reciprocal and `inverse_by_division` must
        // match division, both exactly.
        const double det = f.det(), reciprocal = 1.0 / det;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(system.inv_cell(r, k), cof[r][k] * reciprocal) << trial;
                ASSERT_EQ(divided(r, k), cof[r][k] / det) << trial;
                differ += system.inv_cell(r, k) != divided(r, k);
            }
        // Run on the transpose, `first_row_cofactor_determinant` expands with row k taken as
        // vector k.
        ASSERT_EQ(first_row_cofactor_determinant(system.cell.transposed()), f.first_row_expansion()) << trial;
    }
    // The two roundings are not the same: a mix-up would go unseen otherwise.
    EXPECT_GT(differ, 0);
}

TEST(CellMaths, MinimumImagesUseTheReciprocalInverse) {
    // An orthorhombic box where 1/L and the products differ from division
    // in the last bit for some coordinates.
    const System box({9.7, 0, 0, 0, 13.1, 0, 0, 0, 17.3});
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> coord(-30.0, 30.0);
    const double lx = 9.7, ly = 13.1, lz = 17.3;
    // Each diagonal entry of the inverse is a product of the other two edges times the reciprocal
    // volume, rounded as for a general cell, not 1 / L.
    const double reciprocal = 1.0 / (lz * (lx * ly));
    const double inverse[3] = {(ly * lz) * reciprocal, (lz * lx) * reciprocal, (lx * ly) * reciprocal};
    const double lengths[3] = {lx, ly, lz};
    for (int trial = 0; trial < 2000; ++trial) {
        const Vec3 d{coord(rng), coord(rng), coord(rng)};
        const Vec3 image = minimum_image(box, d);
        for (int k = 0; k < 3; ++k) {
            const double s = inverse[k] * d[k];
            // The image component is L(s - round(s)), using that product rather than d / L.
            ASSERT_EQ(image[k], lengths[k] * (s - std::round(s))) << trial;
        }
    }
}
