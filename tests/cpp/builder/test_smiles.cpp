/*
 * Tests the SMILES reader in two forms: parse_smiles_with_hydrogens, which fills in hydrogens and
 * places rough coordinates, and parse_smiles, which also relaxes the geometry. A shared table of
 * cases lists each string's heavy atoms, hydrogen counts, bonds and formal charges.
 * expect_template expands one case into the full atom and bond lists the reader must return, with
 * the hydrogens appended after the heavy atoms. Other tests re-seed the random generator to replay
 * the coordinate draws, compare error messages and their innermost cause, and hold relaxed lengths
 * and angles to reference values within fixed tolerances.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/builder/smiles.hpp"
#include "support/random.hpp"

using namespace zorq;

namespace {

using BondTriple = std::tuple<std::size_t, std::size_t, double>;

// One expected result; hydrogens must be as long as heavy, because expect_template indexes it by
// heavy-atom position, and formal_charges must be empty or as long as heavy.
struct Case {
    const char* smiles;
    std::vector<std::string> heavy;     // elements of the reader's atoms, in order
    std::vector<int> hydrogens;         // hydrogens added to each of them
    std::vector<BondTriple> bonds;      // bonds between them, in order
    std::vector<float> formal_charges;  // empty: all 0
};

// Bonds of one template as comparable triples.
std::vector<BondTriple> triples(const std::vector<Bond>& bonds) {
    std::vector<BondTriple> out;
    for (const Bond& b : bonds) out.emplace_back(b.i, b.j, b.order);
    return out;
}

// Example: "C" with heavy {"C"} and hydrogens {4} must give 5 atoms and 4 bonds, (0,1), (0,2),
// (0,3) and (0,4), each of order 1.0.
void expect_template(const Case& c, const MoleculeTemplate& t) {
    SCOPED_TRACE(c.smiles);
    std::size_t n_heavy = c.heavy.size();
    std::size_t n_h = 0;
    for (int h : c.hydrogens) n_h += static_cast<std::size_t>(h);
    // ASSERT rather than EXPECT, so the loops below never index past the template's atoms when the
    // counts differ.
    ASSERT_EQ(t.atoms.size(), n_heavy + n_h);
    ASSERT_EQ(t.bonds.size(), c.bonds.size() + n_h);

    // Hydrogen bonds follow the written ones, numbered on from n_heavy in heavy-atom order; for
    // "CC(=O)[O-]" the three methyl hydrogens become atoms 4, 5 and 6, all bonded to atom 0.
    std::vector<BondTriple> expected_bonds = c.bonds;
    std::size_t index = n_heavy;
    for (std::size_t k = 0; k < n_heavy; ++k)
        for (int q = 0; q < c.hydrogens[k]; ++q) expected_bonds.emplace_back(k, index++, 1.0);
    EXPECT_EQ(triples(t.bonds), expected_bonds);

    for (std::size_t a = 0; a < t.atoms.size(); ++a) {
        const Atom& atom = t.atoms[a];
        std::string element = a < n_heavy ? c.heavy[a] : "H";
        // Only heavy atoms carry a listed charge; every added hydrogen is expected at 0.
        float formal = a < n_heavy && !c.formal_charges.empty() ? c.formal_charges[a] : 0.0f;
        EXPECT_EQ(atom.element, element) << "atom " << a;
        // The reader's atom type is simply the element symbol.
        EXPECT_EQ(atom.atom_type, element) << "atom " << a;
        EXPECT_EQ(atom.formal_charge, formal) << "atom " << a;
        // Every atom must also sit in residue 0, component 0, named MOL, with zero partial charge.
        EXPECT_EQ(atom.id, a);
        EXPECT_EQ(atom.res_id, 0u);
        EXPECT_EQ(atom.component_index, 0u);
        EXPECT_EQ(atom.res_name, "MOL");
        EXPECT_EQ(atom.charge, 0.0);
    }
}

// Built once on first use and shared by the tests below; OptimisationKeepsTheGraph looks entries
// up by their SMILES text.
const std::vector<Case>& cases() {
    // Some entries fix rules that are easy to miss: "*" reads as element "R" with no hydrogens,
    // "B" gets none, "[2H]" is a heavy atom listed as "H", "[Fe+6]" ends with formal charge 0
    // under the rule that charges beyond 4 count as none, and dotted fragments such as
    // "[Na+].[Cl-]" share one template with no bond between them.
    static const std::vector<Case> table = {
        {"C", {"C"}, {4}, {}, {}},
        {"c1ccccc1",
         {"C", "C", "C", "C", "C", "C"},
         {1, 1, 1, 1, 1, 1},
         {{0, 5, 1.5}, {0, 1, 1.5}, {1, 2, 1.5}, {2, 3, 1.5}, {3, 4, 1.5}, {4, 5, 1.5}},
         {}},
        {"c1cc[nH]c1",
         {"C", "C", "C", "N", "C"},
         {1, 1, 1, 1, 1},
         {{0, 4, 1.5}, {0, 1, 1.5}, {1, 2, 1.5}, {2, 3, 1.5}, {3, 4, 1.5}},
         {}},
        {"CC(=O)[O-]", {"C", "C", "O", "O"}, {3, 0, 0, 0}, {{0, 1, 1.0}, {1, 2, 2.0}, {1, 3, 1.0}}, {0, 0, 0, -1}},
        {"[NH4+]", {"N"}, {4}, {}, {1}},
        {"C[N+](C)(C)C",
         {"C", "N", "C", "C", "C"},
         {3, 0, 3, 3, 3},
         {{0, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {1, 4, 1.0}},
         {0, 1, 0, 0, 0}},
        {"[Na+]", {"Na"}, {0}, {}, {1}},
        {"[Fe+6]", {"Fe"}, {0}, {}, {0}},
        {"[Ti+4]", {"Ti"}, {0}, {}, {4}},
        {"*CC*", {"R", "C", "C", "R"}, {0, 2, 2, 0}, {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}}, {}},
        {"[*]C", {"R", "C"}, {0, 3}, {{0, 1, 1.0}}, {}},
        {"B", {"B"}, {0}, {}, {}},
        {"[C]", {"C"}, {4}, {}, {}},
        {"[CH2]=C", {"C", "C"}, {2, 2}, {{0, 1, 2.0}}, {}},
        {"[OH-]", {"O"}, {1}, {}, {-1}},
        {"[2H]C", {"H", "C"}, {0, 3}, {{0, 1, 1.0}}, {}},
        {"C#N", {"C", "N"}, {1, 0}, {{0, 1, 3.0}}, {}},
        {"ClC(Br)(F)I",
         {"Cl", "C", "Br", "F", "I"},
         {0, 0, 0, 0, 0},
         {{0, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {1, 4, 1.0}},
         {}},
        {"P(=O)(O)(O)O",
         {"P", "O", "O", "O", "O"},
         {0, 0, 1, 1, 1},
         {{0, 1, 2.0}, {0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}},
         {}},
        // naphthalene: the two fused carbons have no hydrogen (4 - 4.5 rounds to -1)
        {"c1ccc2ccccc2c1",
         {"C", "C", "C", "C", "C", "C", "C", "C", "C", "C"},
         {1, 1, 1, 0, 1, 1, 1, 1, 0, 1},
         {{0, 9, 1.5},
          {0, 1, 1.5},
          {1, 2, 1.5},
          {2, 3, 1.5},
          {3, 8, 1.5},
          {3, 4, 1.5},
          {4, 5, 1.5},
          {5, 6, 1.5},
          {6, 7, 1.5},
          {7, 8, 1.5},
          {8, 9, 1.5}},
         {}},
        // an unwritten bond between two aromatic atoms counts as aromatic, a written one as single
        {"c1ccccc1c1ccccc1",
         {"C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C", "C"},
         {1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1},
         {{0, 5, 1.5},
          {0, 1, 1.5},
          {1, 2, 1.5},
          {2, 3, 1.5},
          {3, 4, 1.5},
          {4, 5, 1.5},
          {5, 6, 1.5},
          {6, 11, 1.5},
          {6, 7, 1.5},
          {7, 8, 1.5},
          {8, 9, 1.5},
          {9, 10, 1.5},
          {10, 11, 1.5}},
         {}},
        {"OC(=O)c1ccccc1",
         {"O", "C", "O", "C", "C", "C", "C", "C", "C"},
         {1, 0, 0, 0, 1, 1, 1, 1, 1},
         {{0, 1, 1.0},
          {1, 2, 2.0},
          {1, 3, 1.0},
          {3, 8, 1.5},
          {3, 4, 1.5},
          {4, 5, 1.5},
          {5, 6, 1.5},
          {6, 7, 1.5},
          {7, 8, 1.5}},
         {}},
        {"c1cc[nH+]cc1",
         {"C", "C", "C", "N", "C", "C"},
         {1, 1, 1, 1, 1, 1},
         {{0, 5, 1.5}, {0, 1, 1.5}, {1, 2, 1.5}, {2, 3, 1.5}, {3, 4, 1.5}, {4, 5, 1.5}},
         {0, 0, 0, 1, 0, 0}},
        {"[se]1cccc1",
         {"Se", "C", "C", "C", "C"},
         {0, 1, 1, 1, 1},
         {{0, 4, 1.5}, {0, 1, 1.5}, {1, 2, 1.5}, {2, 3, 1.5}, {3, 4, 1.5}},
         {}},
        {"C%10CC%10", {"C", "C", "C"}, {2, 2, 2}, {{0, 2, 1.0}, {0, 1, 1.0}, {1, 2, 1.0}}, {}},
        {"[NH3+]CC(=O)[O-]",
         {"N", "C", "C", "O", "O"},
         {3, 2, 0, 0, 0},
         {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 2.0}, {2, 4, 1.0}},
         {1, 0, 0, 0, -1}},
        {"[Na+].[Cl-]", {"Na", "Cl"}, {0, 0}, {}, {1, -1}},
        {"[Na+].[Na+].[O-]S(=O)(=O)[O-]",
         {"Na", "Na", "O", "S", "O", "O", "O"},
         {0, 0, 0, 0, 0, 0, 0},
         {{2, 3, 1.0}, {3, 4, 2.0}, {3, 5, 2.0}, {3, 6, 1.0}},
         {1, 1, -1, 0, 0, 0, -1}},
        {"C[NH+](C)C.[Cl-]",
         {"C", "N", "C", "C", "Cl"},
         {3, 1, 3, 3, 0},
         {{0, 1, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}},
         {0, 1, 0, 0, -1}},
        {"[13CH3]C", {"C", "C"}, {3, 3}, {{0, 1, 1.0}}, {}},
        {"F/C=C/F", {"F", "C", "C", "F"}, {0, 1, 1, 0}, {{0, 1, 1.0}, {1, 2, 2.0}, {2, 3, 1.0}}, {}},
        // halves round away from zero: 4 - 1.5 gives 3 hydrogens, 3 - 1.5 gives 2
        {"cn", {"C", "N"}, {3, 2}, {{0, 1, 1.5}}, {}},
        // a count above 4 or a charge beyond 4 counts as none, so the valence decides
        {"[CH5]", {"C"}, {4}, {}, {}},
        {"[C-5]", {"C"}, {4}, {}, {0}},
        // a written count holds even on an anion
        {"[cH-]1cccc1",
         {"C", "C", "C", "C", "C"},
         {1, 1, 1, 1, 1},
         {{0, 4, 1.5}, {0, 1, 1.5}, {1, 2, 1.5}, {2, 3, 1.5}, {3, 4, 1.5}},
         {-1, 0, 0, 0, 0}},
    };
    return table;
}

// Euclidean distance between two atom positions.
double distance(const MoleculeTemplate& t, std::size_t a, std::size_t b) {
    return (t.atoms[a].pos - t.atoms[b].pos).norm();
}

// Angle at centre from the dot product of the two bond vectors; for u = (1,0,0) and v = (0,1,0),
// acos(0) gives 90.
double angle_degrees(const MoleculeTemplate& t, std::size_t a, std::size_t centre, std::size_t b) {
    Vec3 u = t.atoms[a].pos - t.atoms[centre].pos;
    Vec3 v = t.atoms[b].pos - t.atoms[centre].pos;
    return std::acos(u.dot(v) / (u.norm() * v.norm())) * 180.0 / M_PI;
}

}  // namespace

// The first case that fails to parse ends the test, and the message reports the reader's error.
TEST(SmilesTemplate, ElementsHydrogensBondsAndCharges) {
    for (const Case& c : cases()) {
        auto t = parse_smiles_with_hydrogens(c.smiles);
        ASSERT_TRUE(t.has_value()) << c.smiles << ": " << t.error().message();
        expect_template(c, *t);
    }
}

// After relaxation the elements, bonds and charges must match the same table entry as the
// unrelaxed reader, and no position may become infinite or NaN.
TEST(SmilesTemplate, OptimisationKeepsTheGraph) {
    for (const char* smiles : {"CC(=O)[O-]", "c1ccc2ccccc2c1", "[Na+].[Cl-]", "*CC*"}) {
        const Case& c = *std::find_if(cases().begin(), cases().end(),
                                      [&](const Case& x) { return std::string(x.smiles) == smiles; });
        auto t = parse_smiles(smiles);
        ASSERT_TRUE(t.has_value()) << smiles;
        expect_template(c, *t);
        for (const Atom& a : t->atoms) EXPECT_TRUE(std::isfinite(a.pos.norm())) << smiles;
    }
}

// Exact equality below holds only if the parser draws its numbers in exactly the order stated
// here.
TEST(SmilesTemplate, RoughCoordinatesComeFromTheStatedDraws) {
    // Re-seeding the thread's generator lets the test replay the draws:
    // y and z of each heavy atom in order, then x, y, z of each hydrogen's jitter.
    random::generator().seed(12345);
    auto t = parse_smiles_with_hydrogens("CO");
    ASSERT_TRUE(t.has_value());
    // "CO" gives 3 hydrogens on carbon and 1 on oxygen, so indices 2 to 5 are the hydrogens.
    ASSERT_EQ(t->atoms.size(), 6u);  // C, O, 3 H on C, 1 H on O

    // Restarting the same sequence lets the test draw the same numbers the parser drew.
    random::generator().seed(12345);
    std::vector<Vec3> heavy;
    // Heavy atoms sit 1.5 apart along x, so k = 1 gives x = 1.5; y and z come from the draws in
    // [-0.3, 0.3].
    for (int k = 0; k < 2; ++k) {
        double y = random::uniform(-0.3, 0.3);
        double z = random::uniform(-0.3, 0.3);
        heavy.push_back({1.5 * k, y, z});
    }
    // Each hydrogen starts 1.1 from its parent along +y, then -y, then +z, in the order it was
    // added to that parent.
    const std::vector<std::pair<int, Vec3>> hydrogens = {
        {0, {0, 1.1, 0}}, {0, {0, -1.1, 0}}, {0, {0, 0, 1.1}}, {1, {0, 1.1, 0}}};
    for (int k = 0; k < 2; ++k) EXPECT_EQ(t->atoms[k].pos, heavy[k]) << k;
    for (std::size_t q = 0; q < hydrogens.size(); ++q) {
        Vec3 jitter;
        // Each hydrogen's jitter takes three draws, x then y then z, within [-0.1, 0.1], after all
        // the heavy-atom draws.
        for (int axis = 0; axis < 3; ++axis) jitter[axis] = random::uniform(-0.1, 0.1);
        Vec3 expected = heavy[hydrogens[q].first] + hydrogens[q].second + jitter;
        EXPECT_EQ(t->atoms[2 + q].pos, expected) << q;
    }
}

// Without a fixed seed, only the ranges are checked: the carbon's x is exactly 0, and the fourth
// hydrogen takes the -z axis.
TEST(SmilesTemplate, MethaneHydrogensStartOnTheFourAxes) {
    auto t = parse_smiles_with_hydrogens("C");
    ASSERT_TRUE(t.has_value());
    const Vec3 c = t->atoms[0].pos;
    EXPECT_EQ(c.x, 0.0);
    EXPECT_LT(std::abs(c.y), 0.3);
    EXPECT_LT(std::abs(c.z), 0.3);
    const std::vector<Vec3> offsets = {{0, 1.1, 0}, {0, -1.1, 0}, {0, 0, 1.1}, {0, 0, -1.1}};
    for (std::size_t q = 0; q < 4; ++q) {
        // Whatever remains after removing the carbon position and the axis offset must be jitter,
        // below 0.1 on each axis.
        Vec3 jitter = t->atoms[1 + q].pos - c - offsets[q];
        for (int axis = 0; axis < 3; ++axis) EXPECT_LT(std::abs(jitter[axis]), 0.1) << q << " " << axis;
    }
}

// Positions in the messages count from 0. "C1CC" and "C=1CC#1" get past the text reader and fail
// only when the graph is built, so they carry a different prefix.
TEST(SmilesTemplate, ReaderFailuresQuoteTheText) {
    struct ErrorCase {
        const char* smiles;
        const char* message;
        const char* cause;
    };
    const std::vector<ErrorCase> errors = {
        {"C[", "Failed to parse SMILES 'C[': \"bracket atom opened at position 1 is never closed\"",
         "bracket atom opened at position 1 is never closed"},
        {"CC(", "Failed to parse SMILES 'CC(': \"expected an atom at position 3, found the end of the text\"",
         "expected an atom at position 3, found the end of the text"},
        {"", "Failed to parse SMILES '': \"expected an atom at position 0, found the end of the text\"",
         "expected an atom at position 0, found the end of the text"},
        {"C1CC", "Failed to build graph: \"ring bond 1 opened at position 1 is never closed\"",
         "ring bond 1 opened at position 1 is never closed"},
        {"C=1CC#1",
         "Failed to build graph: \"ring bond 1 closed at position 6 with '#' but opened at position 2 with '='\"",
         "ring bond 1 closed at position 6 with '#' but opened at position 2 with '='"},
    };
    for (const auto& e : errors) {
        // Both entry points must report the same failure.
        for (auto parse : {parse_smiles, parse_smiles_with_hydrogens}) {
            auto t = parse(e.smiles);
            ASSERT_FALSE(t.has_value()) << e.smiles;
            EXPECT_EQ(t.error().message(), e.message);
            // The last entry of the chain is the innermost cause, quoted inside message().
            EXPECT_EQ(t.error().chain().back(), e.cause);
        }
    }
}

// Every bond must match an entry by element pair (in either order) and bond order, and lie within
// 0.1 Å of it. Every angle at an atom of a listed element must lie within 8 degrees of the
// reference.
TEST(SmilesTemplate, RelaxedGeometriesAreChemicallySensible) {
    // Reference lengths (Å) and angles (degrees) from gas-phase structures.
    struct Length {
        std::string a, b;
        double order;
        double value;
    };
    struct Angle {
        std::string centre;
        double value;
    };
    struct Reference {
        const char* smiles;
        std::vector<Length> lengths;
        std::vector<Angle> angles;  // every angle at a centre of that element
    };
    const std::vector<Reference> molecules = {
        {"CC", {{"C", "C", 1.0, 1.535}, {"C", "H", 1.0, 1.094}}, {{"C", 109.5}}},
        {"c1ccccc1", {{"C", "C", 1.5, 1.397}, {"C", "H", 1.0, 1.084}}, {{"C", 120.0}}},
        {"O", {{"O", "H", 1.0, 0.958}}, {{"O", 104.5}}},
    };
    for (const auto& m : molecules) {
        auto t = parse_smiles(m.smiles);
        ASSERT_TRUE(t.has_value()) << m.smiles;
        for (const Bond& b : t->bonds) {
            const std::string& ea = t->atoms[b.i].element;
            const std::string& eb = t->atoms[b.j].element;
            bool matched = false;
            for (const auto& l : m.lengths) {
                // Skips entries of another order or another element pair; a bond may match more
                // than one entry, and each match is checked.
                if (l.order != b.order || !((ea == l.a && eb == l.b) || (ea == l.b && eb == l.a))) continue;
                matched = true;
                EXPECT_NEAR(distance(*t, b.i, b.j), l.value, 0.1) << m.smiles << " " << ea << "-" << eb;
            }
            // A bond with no matching entry fails the test, so every bond kind in the molecule
            // must be listed.
            EXPECT_TRUE(matched) << m.smiles;
        }
        for (const auto& ang : m.angles)
            for (std::size_t c = 0; c < t->atoms.size(); ++c) {
                if (t->atoms[c].element != ang.centre) continue;
                // Neighbours are collected from the bond list, since atoms do not record them.
                std::vector<std::size_t> nb;
                for (const Bond& b : t->bonds) {
                    if (b.i == c) nb.push_back(b.j);
                    if (b.j == c) nb.push_back(b.i);
                }
                // Every unordered pair of neighbours is checked; for a carbon in "CC" that covers
                // both H-C-H and H-C-C angles.
                for (std::size_t x = 0; x < nb.size(); ++x)
                    for (std::size_t y = x + 1; y < nb.size(); ++y)
                        EXPECT_NEAR(angle_degrees(*t, nb[x], c, nb[y]), ang.value, 8.0) << m.smiles << " at " << c;
            }
    }
}

// Index 7 is the hydroxyl hydrogen, because hydrogens are appended in heavy-atom order and O2
// takes none.
TEST(SmilesTemplate, AceticAcidGeometry) {
    // Atoms: C0 (methyl), C1 (carboxyl), O2 (=O), O3 (-OH), H4..H6 on C0, H7 on O3.
    // Reference lengths and the C-O-H angle: gas-phase structure.
    auto t = parse_smiles("CC(=O)O");
    ASSERT_TRUE(t.has_value());
    ASSERT_EQ(t->atoms.size(), 8u);
    EXPECT_NEAR(distance(*t, 0, 1), 1.520, 0.1);
    EXPECT_NEAR(distance(*t, 1, 2), 1.214, 0.1);
    EXPECT_NEAR(distance(*t, 1, 3), 1.364, 0.1);
    EXPECT_NEAR(distance(*t, 3, 7), 0.970, 0.1);
    for (std::size_t h = 4; h <= 6; ++h) EXPECT_NEAR(distance(*t, 0, h), 1.094, 0.1);
    // The force field gives a trigonal carbon one ideal angle, so the carboxyl
    // carbon is held to the textbook 120 degrees rather than to the measured
    // asymmetry (C-C=O 126.6, C-C-O 110.6), and must be planar.
    double sum = 0.0;
    for (auto [a, b] : {std::pair{0, 2}, std::pair{0, 3}, std::pair{2, 3}}) {
        double angle = angle_degrees(*t, a, 1, b);
        EXPECT_NEAR(angle, 120.0, 8.0) << a << "-1-" << b;
        sum += angle;
    }
    EXPECT_NEAR(sum, 360.0, 1.0);
    // C-O-H angle at the hydroxyl oxygen.
    EXPECT_NEAR(angle_degrees(*t, 1, 3, 7), 106.3, 8.0);
    for (std::size_t h = 4; h <= 6; ++h) EXPECT_NEAR(angle_degrees(*t, 1, 0, h), 109.5, 8.0);
}
