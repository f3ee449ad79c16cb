/*
 * Tests System's two in-place edits, stack and unwrap. Stack appends a copy of another system's
 * atoms and bonds, shifted by this system's length along one axis. It renumbers ids and bond
 * indices, grows that diagonal cell element by the other system's length and recomputes inv_cell.
 * An invalid axis leaves everything unchanged. Unwrap moves bonded atoms to the periodic image
 * nearest the atom they were reached from, and a second call changes nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builder/system.hpp"

using namespace zorq;

namespace {

// The nine values are the cell rows in order, one cell vector per row, which is how cell_rows
// reports them back in the triclinic cases.
System box(double a, double b, double c) { return System({a, 0, 0, 0, b, 0, 0, 0, c}); }

// Every atom carries the same non-default residue, charge, type and component values, so the
// stacked copies can be checked field by field.
Atom atom(std::size_t id, Vec3 pos, const char* element = "C") {
    Atom a;
    a.id = id;
    a.pos = pos;
    a.element = element;
    a.res_name = "MOL";
    a.res_id = 1;
    a.charge = -0.25;
    a.formal_charge = 1.0f;
    a.component_index = 2;
    a.atom_type = "C.3";
    return a;
}

// Takes the System by value and keeps its cell. Oxygen 0 is bonded to hydrogens 1 and 2, which sit
// one unit away along x and y; bonds are {i, j, order}.
System water_like(System s) {
    s.atoms = {atom(0, {1, 2, 3}, "O"), atom(1, {2, 2, 3}, "H"), atom(2, {1, 3, 3}, "H")};
    s.bonds = {{0, 1, 1.0}, {0, 2, 1.0}};
    return s;
}

}  // namespace

// Along c the copies get ids 3 to 5 and shift by the old c length of 10. Bonds {0,1} and {0,2}
// become {3,4} and {3,5}, and c grows to 10 + 10 = 20.
TEST(Stack, TwoCopiesAlongC) {
    System s = water_like(box(10, 10, 10));
    const System other = water_like(box(10, 10, 10));
    ASSERT_TRUE(s.stack(other, 2).has_value());
    ASSERT_EQ(s.atoms.size(), 6u);
    for (std::size_t k = 0; k < 3; ++k) {
        const Atom& copy = s.atoms[k + 3];
        EXPECT_EQ(copy.id, k + 3);
        EXPECT_EQ(copy.pos, other.atoms[k].pos + (Vec3{0, 0, 10}));
        EXPECT_EQ(copy.element, other.atoms[k].element);
        EXPECT_EQ(copy.res_name, "MOL");
        EXPECT_EQ(copy.atom_type, "C.3");
        EXPECT_EQ(copy.charge, -0.25);
        EXPECT_EQ(copy.component_index, 2u);
        // The original three atoms stay where they were.
        EXPECT_EQ(s.atoms[k].pos, other.atoms[k].pos);
    }
    ASSERT_EQ(s.bonds.size(), 4u);
    EXPECT_EQ(s.bonds[2].i, 3u);
    EXPECT_EQ(s.bonds[2].j, 4u);
    EXPECT_EQ(s.bonds[3].j, 5u);
    EXPECT_EQ(s.cell, Mat3::diagonal(10, 10, 20));
    // inv_cell is rebuilt with the cell: 1 / 20 = 0.05 along c.
    EXPECT_EQ(s.inv_cell, Mat3::diagonal(0.1, 0.1, 0.05));
}

TEST(Stack, AxesTriclinicCellsAndInvalidAxis) {
    // Only the diagonal element grows and the shift is Cartesian, also when
    // the cell vectors lean.
    const System lean({10, 0, 0, 2, 8, 0, 1, 1, 6});
    struct Case {
        std::size_t axis;
        Vec3 shift;
        std::array<double, 9> cell;
    };
    // For axis 1 the shift is (0, 8, 0), taken from b's diagonal element 8 although b is (2, 8,
    // 0). Row b becomes (2, 16, 0) and the other rows are untouched.
    for (const Case& c :
         {Case{0, {10, 0, 0}, {20, 0, 0, 2, 8, 0, 1, 1, 6}}, Case{1, {0, 8, 0}, {10, 0, 0, 2, 16, 0, 1, 1, 6}},
          Case{2, {0, 0, 6}, {10, 0, 0, 2, 8, 0, 1, 1, 12}}}) {
        System s = water_like(lean);
        ASSERT_TRUE(s.stack(water_like(lean), c.axis).has_value());
        EXPECT_EQ(s.atoms[4].pos, s.atoms[1].pos + c.shift) << c.axis;
        EXPECT_EQ(s.cell_rows(), c.cell) << c.axis;
        // Checks that the inverse was recomputed for the sheared cell, to within 1e-14 of the
        // identity.
        const Mat3 product = s.cell * s.inv_cell;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(product(r, k), r == k ? 1.0 : 0.0, 1e-14);
    }

    System s = water_like(box(10, 10, 10));
    // Only axes 0 to 2 exist. The error leaves the atoms, bonds and cell as they were.
    const auto result = s.stack(water_like(box(10, 10, 10)), 3);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "Invalid axis");
    EXPECT_EQ(s.atoms.size(), 3u);
    EXPECT_EQ(s.bonds.size(), 2u);
    EXPECT_EQ(s.cell, Mat3::diagonal(10, 10, 10));
}

TEST(Stack, EmptySidesAndItself) {
    System s = water_like(box(10, 10, 10));
    // An empty 4-wide box adds no atoms but still grows b: 10 + 4 = 14.
    ASSERT_TRUE(s.stack(box(4, 4, 4), 1).has_value());
    EXPECT_EQ(s.atoms.size(), 3u);
    EXPECT_EQ(s.cell, Mat3::diagonal(10, 14, 10));

    // Onto an empty system with a zero length along the axis: no shift, ids
    // unchanged.
    System empty = box(5, 5, 0);
    // The shift is the receiving system's c length, 0 here, and the new c is 0 + 10 = 10.
    ASSERT_TRUE(empty.stack(water_like(box(10, 10, 10)), 2).has_value());
    EXPECT_EQ(empty.atoms[2].pos, (Vec3{1, 3, 3}));
    EXPECT_EQ(empty.atoms[2].id, 2u);
    EXPECT_EQ(empty.cell, Mat3::diagonal(5, 5, 10));

    System twice = water_like(box(10, 10, 10));
    // Stacking a system onto itself copies only its three original atoms: atom 5 is atom 2 at (1,
    // 3, 3) plus (10, 0, 0).
    ASSERT_TRUE(twice.stack(twice, 0).has_value());
    ASSERT_EQ(twice.atoms.size(), 6u);
    EXPECT_EQ(twice.atoms[5].pos, (Vec3{11, 3, 3}));
    EXPECT_EQ(twice.bonds.size(), 4u);
    EXPECT_EQ(twice.cell, Mat3::diagonal(20, 10, 10));
}

TEST(Unwrap, WalksBondsFromTheFirstAtomOfEachGroup) {
    struct Case {
        const char* what;
        std::vector<double> x;  // positions along a, cell edge 10
        std::vector<Bond> bonds;
        std::vector<double> expected;
    };
    // For the pair, 0.5 lies 9 from 9.5 but only 1 from its image at 10.5. In the long chain, 0 is
    // 7 behind atom 2 at 7 but 3 ahead as 10. The bond {3, 2} shows that the bond's direction does
    // not matter. A bond to index 7, with only two atoms, is passed over.
    const std::vector<Case> cases = {
        {"pair across the face", {9.5, 0.5}, {{0, 1, 1}}, {9.5, 10.5}},
        {"ring across the face", {9.6, 0.4, 0.3}, {{0, 1, 1}, {1, 2, 1}, {2, 0, 1}}, {9.6, 10.4, 10.3}},
        // Longer than half the cell: each atom follows the one before it.
        {"long chain", {1, 4, 7, 0}, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}, {1, 4, 7, 10}},
        // A ring through the periodic boundary: last in, first out, so atom 2
        // is reached from atom 3 (placed at -2.5), not from atom 1.
        {"periodic ring", {0, 2.5, 5, 7.5}, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 0, 1}}, {0, 2.5, -5, -2.5}},
        {"no bonds", {9.5, 0.5, 5}, {}, {9.5, 0.5, 5}},
        {"two molecules", {9.0, 1.0, 0.5, 9.9}, {{0, 1, 1}, {3, 2, 1}}, {9.0, 11.0, 0.5, -0.1}},
        {"bond beyond the atoms", {9.5, 0.5}, {{0, 7, 1}, {0, 1, 1}}, {9.5, 10.5}},
    };
    for (const Case& c : cases) {
        System s = box(10, 10, 10);
        for (std::size_t k = 0; k < c.x.size(); ++k) s.atoms.push_back(atom(k, {c.x[k], 5, 5}));
        s.bonds = c.bonds;
        s.unwrap();
        for (std::size_t k = 0; k < c.x.size(); ++k) {
            EXPECT_NEAR(s.atoms[k].pos.x, c.expected[k], 1e-12) << c.what << " atom " << k;
            EXPECT_EQ(s.atoms[k].pos.y, 5.0) << c.what;
        }
        // A second unwrap must leave every position exactly as the first one did.
        const std::vector<Atom> once = s.atoms;
        s.unwrap();
        for (std::size_t k = 0; k < c.x.size(); ++k) EXPECT_EQ(s.atoms[k].pos, once[k].pos) << c.what;
    }

    System empty = box(10, 10, 10);
    // An empty system unwraps without adding anything.
    empty.unwrap();
    EXPECT_TRUE(empty.atoms.empty());
}

TEST(Unwrap, TriclinicCell) {
    // a = (10, 0, 0), b = (5, 10, 0): an atom just across the b face is
    // brought back by -b, which also shifts it by -5 along x.
    System s({10, 0, 0, 5, 10, 0, 0, 0, 10});
    s.atoms = {atom(0, {6, 9.5, 5}), atom(1, {1.5, 0.5, 5})};
    s.bonds = {{0, 1, 1.0}};
    s.unwrap();
    // Atom 1 moves by b: 1.5 + 5 = 6.5 and 0.5 + 10 = 10.5, which puts it 0.5 and 1 away from atom
    // 0.
    EXPECT_NEAR(s.atoms[1].pos.x, 6.5, 1e-12);
    EXPECT_NEAR(s.atoms[1].pos.y, 10.5, 1e-12);
    // Atom 0 is the first of its group and is not moved.
    EXPECT_EQ(s.atoms[0].pos, (Vec3{6, 9.5, 5}));
}
