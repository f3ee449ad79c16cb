/*
 * Assigns partial charges to molecules built from element and formal-charge lists, once through
 * MoleculeTemplate and once through a System holding the same atoms and bonds. Both must agree
 * exactly, sum to the total formal charge, and match reference values where given. Empty inputs
 * must stay empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builder/charges.hpp"
#include "core/builder/system.hpp"

using namespace zorq;

namespace {

MoleculeTemplate molecule(const std::vector<std::pair<std::string, float>>& atoms, const std::vector<Bond>& bonds) {
    MoleculeTemplate m;
    for (const auto& [element, formal] : atoms) {
        Atom a;
        a.element = element;
        a.formal_charge = formal;
        a.charge = 7.0;  // stale value, must be overwritten
        m.atoms.push_back(a);
    }
    m.bonds = bonds;
    return m;
}

double total_charge(const std::vector<Atom>& atoms) {
    double sum = 0.0;
    for (const Atom& a : atoms) sum += a.charge;
    return sum;
}

}  // namespace

// In sodium acetate the -1 on one oxygen and the +1 on sodium cancel, so the total is 0.
TEST(PartialCharges, TemplatesAndSystemsAlike) {
    struct Case {
        const char* name;
        MoleculeTemplate m;
        std::vector<double> expected;  // empty: only the total is checked
        double total;
    };
    const std::vector<Case> cases = {
        {"hydrogen fluoride", molecule({{"H", 0}, {"F", 0}}, {{0, 1, 1}}), {0.49723, -0.49723}, 0.0},
        {"water", molecule({{"O", 0}, {"H", 0}, {"H", 0}}, {{0, 1, 1}, {0, 2, 1}}), {-0.64713, 0.32357, 0.32357}, 0.0},
        {"sodium", molecule({{"Na", 1}}, {}), {1.0}, 1.0},
        {"hydroxide", molecule({{"O", -1}, {"H", 0}}, {{0, 1, 1}}), {}, -1.0},
        {"sodium acetate",
         molecule({{"C", 0}, {"C", 0}, {"O", 0}, {"O", -1}, {"H", 0}, {"H", 0}, {"H", 0}, {"Na", 1}},
                  {{0, 1, 1}, {1, 2, 2}, {1, 3, 1}, {0, 4, 1}, {0, 5, 1}, {0, 6, 1}}),
         {},
         0.0},
    };
    for (const Case& c : cases) {
        MoleculeTemplate tmpl = c.m;
        tmpl.assign_partial_charges();
        // The nine numbers give a 10 Å cubic cell.
        System sys({10, 0, 0, 0, 10, 0, 0, 0, 10});
        sys.atoms = c.m.atoms;
        sys.bonds = c.m.bonds;
        sys.assign_partial_charges();

        EXPECT_NEAR(total_charge(tmpl.atoms), c.total, 1e-12) << c.name;
        for (std::size_t k = 0; k < tmpl.atoms.size(); ++k) {
            // EXPECT_EQ, not EXPECT_NEAR: both routes must produce bit-identical charges.
            EXPECT_EQ(sys.atoms[k].charge, tmpl.atoms[k].charge) << c.name;
            if (!c.expected.empty()) {
                // 5e-6 covers the five-decimal reference values. Water's listed charges sum to
                // 0.00001 against a total held to 1e-12.
                EXPECT_NEAR(tmpl.atoms[k].charge, c.expected[k], 5e-6) << c.name << " atom " << k;
            }
        }
    }
}

TEST(PartialCharges, EmptyInputsAreLeftAlone) {
    MoleculeTemplate empty;
    empty.assign_partial_charges();
    EXPECT_TRUE(empty.atoms.empty());
    System sys({10, 0, 0, 0, 10, 0, 0, 0, 10});
    sys.assign_partial_charges();
    EXPECT_TRUE(sys.atoms.empty());
}
