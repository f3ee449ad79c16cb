/*
 * Checks a Gasteiger partial-charge solver against worked numbers and general rules. Each test
 * builds a molecule from element symbols, formal charges and bond lists, then runs
 * `GasteigerSolver` with a given iteration count and damping. Results are compared with
 * hand-computed charges, with where the most negative charge sits and with conservation of the
 * total formal charge. Further checks cover atoms that have no parameters, empty and duplicated
 * input, and bonds pointing past the atom list. The last test checks the hybridisation guess from
 * element and degree, and the parameter rows looked up from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/gasteiger/parameters.hpp"
#include "engines/gasteiger/solver.hpp"

using namespace zorq;
using namespace zorq::gasteiger;

namespace {

struct Molecule {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
};

// Elements with formal charges, then bonds; coordinates do not matter.
Molecule molecule(const std::vector<std::pair<std::string, float>>& atoms, const std::vector<Bond>& bonds) {
    Molecule m;
    for (const auto& [element, formal] : atoms) {
        Atom a;
        a.element = element;
        a.formal_charge = formal;
        m.atoms.push_back(a);
    }
    m.bonds = bonds;
    return m;
}

// Defaults to six iterations with damping 0.5; tests pass 1 to check the first step alone and 0 to
// check that no transfer happens.
std::vector<double> charges(const Molecule& m, std::size_t max_iter = 6, double damping = 0.5) {
    return GasteigerSolver{max_iter, damping}.compute_charges(m.atoms, m.bonds);
}

const Molecule kHF = molecule({{"H", 0}, {"F", 0}}, {{0, 1, 1.0}});

}  // namespace

TEST(Gasteiger, HydrogenFluorideAndWater) {
    // One iteration: (14.66 - 7.17) / (7.17 + 6.24 - 0.56) = 7.49 / 12.85.
    const auto one = charges(kHF, 1);
    // 7.49 / 12.85 is about 0.5829; F receives exactly what H loses, so the pair stays neutral.
    EXPECT_NEAR(one[0], 7.49 / 12.85, 1e-12);
    EXPECT_NEAR(one[1], -7.49 / 12.85, 1e-12);
    // The five further iterations pull the H charge back from about 0.583 to 0.497, checked to
    // within 5e-6.
    const auto six = charges(kHF);
    EXPECT_NEAR(six[0], 0.49723, 5e-6);
    EXPECT_NEAR(six[1], -0.49723, 5e-6);

    const auto water = charges(molecule({{"O", 0}, {"H", 0}, {"H", 0}}, {{0, 1, 1.0}, {0, 2, 1.0}}));
    // Both hydrogens are equivalent and get the same charge; 2 x 0.32357 - 0.64713 = 0.00001, zero
    // within the tolerance.
    EXPECT_NEAR(water[0], -0.64713, 5e-6);
    EXPECT_NEAR(water[1], 0.32357, 5e-6);
    EXPECT_NEAR(water[2], 0.32357, 5e-6);
}

TEST(Gasteiger, ChargeMovesTowardsTheElectronegativeAtomAndSumIsKept) {
    struct Case {
        const char* name;
        Molecule m;
        std::size_t most_negative;
        double total;
    };
    // Each case names the atom expected to carry the lowest charge and the sum of the formal
    // charges.
    const std::vector<Case> cases = {
        {"methanol",
         molecule({{"C", 0}, {"O", 0}, {"H", 0}, {"H", 0}, {"H", 0}, {"H", 0}},
                  {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}}),
         1, 0.0},
        {"formaldehyde", molecule({{"C", 0}, {"O", 0}, {"H", 0}, {"H", 0}}, {{0, 1, 2}, {0, 2, 1}, {0, 3, 1}}), 1, 0.0},
        {"chloromethane",
         molecule({{"C", 0}, {"Cl", 0}, {"H", 0}, {"H", 0}, {"H", 0}}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}), 1,
         0.0},
        {"methylamine",
         molecule({{"C", 0}, {"N", 0}, {"H", 0}, {"H", 0}, {"H", 0}, {"H", 0}, {"H", 0}},
                  {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}, {1, 6, 1}}),
         1, 0.0},
        {"hydroxide", molecule({{"O", -1}, {"H", 0}}, {{0, 1, 1}}), 0, -1.0},
        {"ammonium",
         molecule({{"N", 1}, {"H", 0}, {"H", 0}, {"H", 0}, {"H", 0}}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}}), 0,
         1.0},
    };
    for (const Case& c : cases) {
        const auto q = charges(c.m);
        ASSERT_EQ(q.size(), c.m.atoms.size()) << c.name;
        double sum = 0.0;
        for (std::size_t k = 0; k < q.size(); ++k) {
            sum += q[k];
            if (k != c.most_negative) {
                // Strict: a tie between the named atom and any other atom fails the case.
                EXPECT_LT(q[c.most_negative], q[k]) << c.name << " atom " << k;
            }
        }
        // Transfers only move charge between atoms, so the sum must equal the formal total to
        // 1e-12.
        EXPECT_NEAR(sum, c.total, 1e-12) << c.name;
        // For ammonium the lowest charge sits on N, which need not be negative, so the sign is
        // checked only for neutral and anionic cases.
        if (c.total <= 0.0) {
            EXPECT_LT(q[c.most_negative], 0.0) << c.name;
        }
    }
}

TEST(Gasteiger, AtomsWithoutParametersAndDegenerateInputs) {
    // Sodium, the "R" dummy and unknown symbols keep their formal charge and
    // move nothing through their bonds.
    const auto salt =
        charges(molecule({{"Na", 1}, {"Cl", -1}, {"R", 0}, {"Xx", 0.5}}, {{0, 1, 1}, {1, 2, 1}, {1, 3, 1}}));
    // Exact equality: Cl is bonded only to atoms without parameters, so nothing moves and every
    // atom keeps its formal charge.
    EXPECT_EQ(salt, (std::vector<double>{1.0, -1.0, 0.0, 0.5}));

    // Equal electronegativities: two sp3 carbons (with hydrogens) move
    // nothing between them, so both carbons end alike.
    const Molecule ethane = molecule({{"C", 0}, {"C", 0}, {"H", 0}, {"H", 0}, {"H", 0}, {"H", 0}, {"H", 0}, {"H", 0}},
                                     {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}, {1, 5, 1}, {1, 6, 1}, {1, 7, 1}});
    const auto qe = charges(ethane);
    EXPECT_DOUBLE_EQ(qe[0], qe[1]);
    EXPECT_EQ(charges(molecule({{"C", 0}, {"C", 0}}, {{0, 1, 1}})), (std::vector<double>{0.0, 0.0}));

    // No iterations, or no bonds: the formal charges.
    const Molecule ion = molecule({{"O", -1}, {"H", 0}}, {{0, 1, 1}});
    // Zero iterations return the formal charges untouched, and an empty molecule gives an empty
    // vector.
    EXPECT_EQ(charges(ion, 0), (std::vector<double>{-1.0, 0.0}));
    EXPECT_EQ(charges(molecule({{"O", -1}, {"H", 0}}, {})), (std::vector<double>{-1.0, 0.0}));
    EXPECT_TRUE(charges(Molecule{}).empty());

    // A bond listed twice transfers twice.
    Molecule doubled = kHF;
    doubled.bonds.push_back({1, 0, 1.0});
    // The reversed duplicate bond adds a second first-step transfer: 2 x 0.5829 = 1.1658 on H.
    EXPECT_NEAR(charges(doubled, 1)[0], 2.0 * 7.49 / 12.85, 1e-12);
}

TEST(Gasteiger, BondBeyondTheAtomsCountsOnlyTowardsTheDegree) {
    // A carbon with three hydrogens and a fourth bond to nowhere is sp3, as
    // it is with a fourth bond to an atom that moves nothing.
    Molecule dangling =
        molecule({{"C", 0}, {"H", 0}, {"H", 0}, {"H", 0}}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 9, 1}});
    Molecule capped =
        molecule({{"C", 0}, {"H", 0}, {"H", 0}, {"H", 0}, {"Na", 0}}, {{0, 1, 1}, {0, 2, 1}, {0, 3, 1}, {0, 4, 1}});
    const auto a = charges(dangling), b = charges(capped);
    for (std::size_t k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(a[k], b[k]);
    dangling.bonds.pop_back();
    // Without the fourth bond the carbon degree is 3, which is sp2 (a = 8.79), so its charge
    // changes.
    EXPECT_NE(charges(dangling)[0], a[0]);  // sp2 carbon without it
}

TEST(Gasteiger, HybridisationAndParameterRows) {
    struct Case {
        std::uint32_t z;
        std::size_t degree;
        Hybridization hybridization;
        double a;  // 0: no parameters
    };
    // Carbon with degree 5 is still sp3 and degree 0 counts as sp; isolated O is sp2 and isolated
    // P is sp3. H and the halogens are Unknown yet have a row; Na and z = 0 have none.
    const std::vector<Case> cases = {
        {6, 4, Hybridization::Sp3, 7.98},       {6, 5, Hybridization::Sp3, 7.98},
        {6, 3, Hybridization::Sp2, 8.79},       {6, 2, Hybridization::Sp, 10.39},
        {6, 0, Hybridization::Sp, 10.39},       {7, 3, Hybridization::Sp3, 11.54},
        {7, 2, Hybridization::Sp2, 12.87},      {7, 1, Hybridization::Sp, 15.68},
        {8, 2, Hybridization::Sp3, 14.12},      {8, 1, Hybridization::Sp2, 17.07},
        {8, 0, Hybridization::Sp2, 17.07},      {16, 2, Hybridization::Sp3, 10.14},
        {16, 1, Hybridization::Sp2, 10.88},     {15, 0, Hybridization::Sp3, 8.9},
        {1, 1, Hybridization::Unknown, 7.17},   {9, 1, Hybridization::Unknown, 14.66},
        {17, 1, Hybridization::Unknown, 10.18}, {35, 1, Hybridization::Unknown, 9.9},
        {53, 1, Hybridization::Unknown, 8.85},  {11, 1, Hybridization::Unknown, 0.0},
        {0, 1, Hybridization::Unknown, 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guess_hybridization(c.z, c.degree), c.hybridization) << c.z << " " << c.degree;
        const auto p = get_params(c.z, c.hybridization);
        if (c.a == 0.0) {
            EXPECT_FALSE(p.has_value()) << c.z;
        } else {
            ASSERT_TRUE(p.has_value()) << c.z;
            EXPECT_EQ(p->a, c.a) << c.z;
        }
    }
    // Elements with rows per hybridisation have no Unknown row, and O and S have no sp row.
    for (std::uint32_t z : {6u, 7u, 8u, 16u}) EXPECT_FALSE(get_params(z, Hybridization::Unknown).has_value()) << z;
    for (std::uint32_t z : {8u, 16u}) EXPECT_FALSE(get_params(z, Hybridization::Sp).has_value()) << z;
    const auto n_sp = get_params(7, Hybridization::Sp);
    EXPECT_EQ(n_sp->b, 11.7);
    EXPECT_EQ(n_sp->c, -0.27);
}
