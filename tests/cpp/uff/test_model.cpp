/*
 * Tests the UFF atom model: defaults of a new atom, atom typing from elements and bonds, element
 * symbols, the parameter table and its loose label lookup, and the unit cell. Each typing case
 * builds a system through make_system and compares the label of every atom. Each lookup case maps
 * a query label to the table row that is expected back. The cell tests check that h times h_inv
 * gives the identity, that the inverse divides by the determinant, and how distances and wrapping
 * behave in cubic, sheared and non-periodic cells.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engines/uff/forcefield.hpp"
#include "engines/uff/params.hpp"
#include "engines/uff/unit_cell.hpp"
#include "fixtures.hpp"
#include "support/error.hpp"

using namespace zorq;
using namespace zorq::uff;
using zorq::uff::fixtures::make_system;

namespace {

// Compares each component against an absolute tolerance, so a small error in one axis is reported
// on its own.
void expect_vec(const Vec3& got, const Vec3& want, double tol = 1e-12) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// Atoms are given by atomic number, in index order. Bonds are written as two atom indices and a
// bond order, where 1.5 marks an aromatic bond.
struct TypingCase {
    const char* name;
    std::vector<std::size_t> elements;
    std::vector<fixtures::BondSpec> bonds;
    std::vector<std::string> labels;  // expected label of every atom
};

}  // namespace

// A new atom keeps the number and position it was given, starts with zero force, and is labelled
// "Unknown" until typing runs.
TEST(UffAtom, StartsUntypedWithZeroForce) {
    UffAtom a(6, {1, 2, 3});
    EXPECT_EQ(a.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(a.force, Vec3{});
    EXPECT_EQ(a.atomic_number, 6u);
    EXPECT_EQ(a.uff_type, "Unknown");
}

// The expected labels pin the current typing for each case. Carbon with three single bonds is
// expected as C_2. Atomic numbers 0 and 104 both type as X_, while 103 types as Lr_.
TEST(Typing, SmallMolecules) {
    const std::vector<TypingCase> cases = {
        {"ethylene",
         {6, 6, 1, 1, 1, 1},
         {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}, {1, 4, 1}, {1, 5, 1}},
         {"C_R", "C_R", "H_", "H_", "H_", "H_"}},
        {"ethane",
         {6, 6, 1, 1, 1, 1, 1, 1},
         {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}},
         {"C_3", "C_3", "H_", "H_", "H_", "H_", "H_", "H_"}},
        {"acetylene", {6, 6, 1, 1}, {{0, 1, 3}, {0, 2, 1}, {1, 3, 1}}, {"C_1", "C_1", "H_", "H_"}},
        {"carbon dioxide", {8, 6, 8}, {{0, 1, 2}, {1, 2, 2}}, {"O_2", "C_1", "O_2"}},
        {"lone carbon bond", {6, 17}, {{0, 1, 1}}, {"C_3", "Cl"}},
        {"three single bonds on carbon", {6, 1, 1, 1}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}}, {"C_2", "H_", "H_", "H_"}},
        {"benzene fragment", {6, 6, 6, 1}, {{0, 1, 1.5}, {0, 2, 1.5}, {0, 3, 1}}, {"C_R", "C_3", "C_3", "H_"}},
        {"pyridine nitrogen", {7, 6, 6}, {{0, 1, 1.5}, {0, 2, 1.5}}, {"N_2", "C_3", "C_3"}},
        {"aromatic nitrogen with three bonds",
         {7, 6, 6, 1},
         {{0, 1, 1.5}, {0, 2, 1.5}, {0, 3, 1}},
         {"N_R", "C_3", "C_3", "H_"}},
        {"nitro nitrogen", {7, 8, 8, 6}, {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}}, {"N_3", "O_2", "O_3", "C_3"}},
        {"nitrile nitrogen", {7, 6}, {{0, 1, 3}}, {"N_1", "C_3"}},
        {"amine", {7, 1, 1, 1, 1}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}, {"N_3", "H_", "H_", "H_", "H_"}},
        {"ether oxygen", {8, 6, 6}, {{0, 1, 1}, {0, 2, 1}}, {"O_3", "C_3", "C_3"}},
        {"furan oxygen", {8, 6}, {{0, 1, 1.5}}, {"O_R", "C_3"}},
        {"thiol", {16, 6, 1}, {{0, 1, 1}, {0, 2, 1}}, {"S_3+2", "C_3", "H_"}},
        {"two double bonds on sulfur", {16, 8, 8}, {{0, 1, 2}, {0, 2, 2}}, {"S_3+4", "O_2", "O_2"}},
        {"double and single on sulfur", {16, 8, 6}, {{0, 1, 2}, {0, 2, 1}}, {"S_3+2", "O_2", "C_3"}},
        {"sulfoxide", {16, 8, 6, 6}, {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}}, {"S_3+4", "O_2", "C_3", "C_3"}},
        {"sulfone",
         {16, 8, 8, 6, 6},
         {{0, 1, 2}, {0, 2, 2}, {0, 3, 1}, {0, 4, 1}},
         {"S_3+6", "O_2", "O_2", "C_3", "C_3"}},
        {"thione", {16, 6}, {{0, 1, 2}}, {"S_2", "C_3"}},
        {"thiophene sulfur", {16, 6, 6}, {{0, 1, 1.5}, {0, 2, 1.5}}, {"S_R", "C_3", "C_3"}},
        {"four single bonds on sulfur",
         {16, 9, 9, 9, 9},
         {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}},
         {"S_3+4", "F_", "F_", "F_", "F_"}},
        {"six single bonds on sulfur",
         {16, 9, 9, 9, 9, 9, 9},
         {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}},
         {"S_3+6", "F_", "F_", "F_", "F_", "F_", "F_"}},
        {"phosphate",
         {15, 8, 8, 8, 8},
         {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}},
         {"P_3+5", "O_2", "O_3", "O_3", "O_3"}},
        {"phosphine", {15, 1, 1, 1}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}}, {"P_3+3", "H_", "H_", "H_"}},
        {"phosphorus with a double bond",
         {15, 8, 6, 6},
         {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}},
         {"P_3+3", "O_2", "C_3", "C_3"}},
        {"phosphorus with bond sum above four", {15, 6, 6}, {{0, 1, 3}, {0, 2, 2}}, {"P_3+5", "C_3", "C_3"}},
        {"halogens and other elements",
         {35, 53, 14, 11, 26, 103, 0, 104},
         {},
         {"Br", "I_", "Si_", "Na_", "Fe_", "Lr_", "X_", "X_"}},
        {"a bond listed twice counts twice", {6, 6}, {{0, 1, 1}, {0, 1, 1}}, {"C_1", "C_1"}},
    };
    // SCOPED_TRACE adds the case name to every failure reported inside this loop.
    for (const TypingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const UffSystem s = make_system(c.elements, c.bonds);
        // The assert stops the case before the inner loop reads atoms[k] past the end of the list.
        ASSERT_EQ(s.atoms.size(), c.labels.size());
        for (std::size_t k = 0; k < c.labels.size(); ++k) EXPECT_EQ(s.atoms[k].uff_type, c.labels[k]) << "atom " << k;
    }
}

// The bond names atom 2 in a system of two atoms, and the test expects an InvariantViolation to be
// thrown.
TEST(Typing, BondBeyondTheAtomsIsABrokenInvariant) {
    EXPECT_THROW(make_system({6, 6}, {{0, 2, 1}}), InvariantViolation);
}

// Symbols keep their mixed case. Atomic numbers 0 and 104 both give "X".
TEST(ElementSymbol, MixedCaseAndUnknown) {
    EXPECT_EQ(element_symbol(1), "H");
    EXPECT_EQ(element_symbol(17), "Cl");
    EXPECT_EQ(element_symbol(26), "Fe");
    EXPECT_EQ(element_symbol(103), "Lr");
    EXPECT_EQ(element_symbol(0), "X");
    EXPECT_EQ(element_symbol(104), "X");
}

// The parameter values are compared with exact equality, so they must match the table literals bit
// for bit.
TEST(Params, TableOrderAndRows) {
    EXPECT_EQ(UFF_PARAMS.front().label, "Du");
    EXPECT_EQ(UFF_PARAMS[2].label, "D");
    EXPECT_EQ(UFF_PARAMS.back().label, "Lw6+3");
    const UffParams* c3 = get_uff_params("C_3");
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(c3->r1, 0.757);
    EXPECT_EQ(c3->theta0, 109.47);
    EXPECT_EQ(c3->x1, 3.851);
    EXPECT_EQ(c3->D1, 0.105);
    EXPECT_EQ(c3->zeta, 12.73);
    EXPECT_EQ(c3->Z1, 1.912);
    EXPECT_EQ(c3->Xi, 5.343);
    EXPECT_EQ(c3->Vi, 2.119);
    const UffParams* du = get_uff_params("Du");
    ASSERT_NE(du, nullptr);
    EXPECT_EQ(du->D1, 5000.0);
    EXPECT_EQ(du->Xi, 9.66);
}

// Where no row matches the query exactly, the lookup returns another row. For example, "He_" gives
// "H_", "Fe_" gives "F_", and "I_" gives "In3+3".
TEST(Params, LooseLookup) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"C_R", "C_R"},  {"O_3", "O_3"},  {"S_2", "S_2"},     {"Cl", "Cl"},       {"K_", "K_"},     {"H_", "H_"},
        {"I_", "In3+3"}, {"B_", "Be3+2"}, {"He_", "H_"},      {"Fe_", "F_"},      {"Kr_", "K_"},    {"Dy_", "D"},
        {"Ho_", "H_"},   {"Hf_", "H_"},   {"Hg_", "H_"},      {"Ir_", "I_"},      {"Fr_", "F_"},    {"Fm_", "F_"},
        {"X_", "Xe4+4"}, {"Si_", "Si3"},  {"Ti_", "Ti3+4"},   {"W_", "W_6+6"},    {"Mo_", "Mo6+6"}, {"Li_", "Li"},
        {"U_", "U_6+4"}, {"Na_", "Na"},   {"P_3+5", "P_3+5"}, {"S_3+6", "S_3+6"},
    };
    for (const auto& [query, row] : cases) {
        const UffParams* p = get_uff_params(query);
        ASSERT_NE(p, nullptr) << query;
        EXPECT_EQ(p->label, row) << query;
    }
    // "Lr_" finds no row, even though typing assigns that label.
    EXPECT_EQ(get_uff_params("Lr_"), nullptr);
    // Confirms that the "I_" query returns the data of the In3+3 row, not only its label.
    EXPECT_EQ(get_uff_params("I_")->r1, 1.459);
}

// The matrix columns are the cell vectors, and they are expected to be stored unchanged as both
// vectors and h.
TEST(UnitCell, TriclinicInverse) {
    const Mat3 m = Mat3::from_columns({10, 0, 0}, {2, 9, 0}, {1, 1.5, 8});
    const UnitCell cell = UnitCell::new_triclinic(m);
    EXPECT_EQ(cell.kind, CellKind::Triclinic);
    EXPECT_EQ(cell.vectors, m);
    EXPECT_EQ(cell.h, m);
    const Mat3 product = cell.h * cell.h_inv;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-15);
    // A zero matrix does not throw; the inverse entry comes out infinite or not-a-number.
    EXPECT_TRUE(std::isinf(UnitCell::new_triclinic(Mat3{}).h_inv(0, 0)) ||
                std::isnan(UnitCell::new_triclinic(Mat3{}).h_inv(0, 0)));
}

TEST(UnitCell, InverseDividesEachCofactorByTheDeterminant) {
    // In this box one of the diagonal entries differs in its last bit
    // from the reciprocal of the determinant multiplied in.
    const double lx = 9.7, ly = 13.1, lz = 17.3;
    const UnitCell cell = UnitCell::new_triclinic(Mat3::diagonal(lx, ly, lz));
    // The product is taken in this order because EXPECT_EQ below compares bit for bit.
    const double det = lz * (lx * ly);
    const double expected[3] = {(ly * lz) / det, (lz * lx) / det, (lx * ly) / det};
    bool any_differs = false;
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(cell.h_inv(k, k), expected[k]) << k;
        any_differs = any_differs || expected[k] != ((k == 0 ? ly * lz : k == 1 ? lz * lx : lx * ly) * (1.0 / det));
    }
    // This guards the test itself: if the box gave the same result both ways, the test could not
    // tell the two formulas apart.
    EXPECT_TRUE(any_differs);
}

// distance_vector(a, b) returns a minus b, reduced by whole cell vectors. In the cube, 9.5 - 0.5 =
// 9, and 9 - 10 = -1.
TEST(UnitCell, MinimumImageAndWrap) {
    const UnitCell cube = UnitCell::new_triclinic(Mat3::diagonal(10, 10, 10));
    expect_vec(cube.distance_vector({9.5, 0, 0}, {0.5, 0, 0}), {-1, 0, 0});
    // At exactly half the edge the sign flips: 5 comes back as -5, and -5 comes back as 5.
    expect_vec(cube.distance_vector({5, 0, 0}, {0, 0, 0}), {-5, 0, 0});
    expect_vec(cube.distance_vector({0, 0, 0}, {5, 0, 0}), {5, 0, 0});
    // Wrapping maps each coordinate into [0, 10): -0.5 becomes 9.5, and 10.2 becomes 0.2.
    expect_vec(cube.wrap_vector({-0.5, 10.2, 3}), {9.5, 0.2, 3}, 1e-12);

    // A sheared cell: the image of b across the tilted face.
    const UnitCell sheared = UnitCell::new_triclinic(Mat3::from_columns({10, 0, 0}, {5, 10, 0}, {0, 0, 10}));
    // The difference (0, 9) has fractional coordinates a = -0.45 and b = 0.9. Rounding removes one
    // b vector, giving b = -0.1. The Cartesian result is x = -4.5 - 0.5 = -5 and y = -1.
    expect_vec(sheared.distance_vector({1, 9.5, 0}, {1, 0.5, 0}), {-5, -1, 0}, 1e-12);
    // The point (1, -1) has fractional coordinates b = -0.1 and a = 0.15. Wrapping b to 0.9 gives
    // x = 1.5 + 4.5 = 6 and y = 9.
    expect_vec(sheared.wrap_vector({1, -1, 0}), {6, 9, 0}, 1e-12);

    // Without periodicity the distance is the plain difference. Wrapping leaves the point exactly
    // as it was, which is why the tolerance is 0.
    const UnitCell none = UnitCell::new_non_periodic();
    expect_vec(none.distance_vector({9.5, 0, 0}, {0.5, 0, 0}), {9, 0, 0});
    expect_vec(none.wrap_vector({-0.5, 10.2, 3}), {-0.5, 10.2, 3}, 0);
}
