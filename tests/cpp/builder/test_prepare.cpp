#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core/builder/prepare.hpp"
#include "core/builder/relax.hpp"
#include "core/builder/smiles.hpp"
#include "engines/vsepr/optimizer.hpp"
#include "support/random.hpp"

using namespace zorq;

namespace {

void add_atom(MoleculeTemplate& tmpl, const std::string& element, const Vec3& pos) {
    Atom atom;
    atom.id = tmpl.atoms.size();
    atom.element = element;
    atom.pos = pos;
    tmpl.atoms.push_back(atom);
}

Vec3 around_z(double radius, double degrees, double z) {
    const double angle = degrees * std::numbers::pi / 180.0;
    return {radius * std::cos(angle), radius * std::sin(angle), z};
}

// Benzene flat about the origin in z = 0: carbons 1.39 Å out, hydrogens
// 1.08 Å beyond them.
void add_benzene(MoleculeTemplate& tmpl) {
    const std::size_t base = tmpl.atoms.size();
    for (int k = 0; k < 6; ++k) add_atom(tmpl, "C", around_z(1.39, 60.0 * k, 0.0));
    for (int k = 0; k < 6; ++k) add_atom(tmpl, "H", around_z(2.47, 60.0 * k, 0.0));
    for (std::size_t k = 0; k < 6; ++k) {
        tmpl.bonds.push_back({base + k, base + (k + 1) % 6, 1.5});
        tmpl.bonds.push_back({base + k, base + 6 + k, 1.0});
    }
}

// Staggered ethane along z about `z`: C-C 1.53 Å, C-H 1.094 Å, angles
// H-C-C 111.2° and H-C-H 107.7°.
void add_ethane(MoleculeTemplate& tmpl, double z) {
    const std::size_t base = tmpl.atoms.size();
    add_atom(tmpl, "C", {0, 0, z + 0.765});
    add_atom(tmpl, "C", {0, 0, z - 0.765});
    tmpl.bonds.push_back({base, base + 1, 1.0});
    for (int k = 0; k < 3; ++k) {
        add_atom(tmpl, "H", around_z(1.02, 120.0 * k, z + 1.16));
        tmpl.bonds.push_back({base, tmpl.atoms.size() - 1, 1.0});
    }
    for (int k = 0; k < 3; ++k) {
        add_atom(tmpl, "H", around_z(1.02, 120.0 * k + 60.0, z - 1.16));
        tmpl.bonds.push_back({base + 1, tmpl.atoms.size() - 1, 1.0});
    }
}

struct Counts {
    std::size_t long_bonds, threaded_bonds, bent_angles;
};

void expect_faults(const MoleculeTemplate& tmpl, const Counts& expected, const std::string& name) {
    const TemplateFaults faults = find_template_faults(tmpl);
    EXPECT_EQ(faults.long_bonds, expected.long_bonds) << name;
    EXPECT_EQ(faults.threaded_bonds, expected.threaded_bonds) << name;
    EXPECT_EQ(faults.bent_angles, expected.bent_angles) << name;
}

}  // namespace

TEST(TemplateFaults, LongThreadedAndBentAgainstSoundShapes) {
    MoleculeTemplate ethane;
    add_ethane(ethane, 0.0);
    expect_faults(ethane, {0, 0, 0}, "ethane");

    // The upper methyl pulled 1 Å away: C-C 2.53 Å against a rest length of
    // about 1.51 Å.
    MoleculeTemplate stretched = ethane;
    for (std::size_t a : {0u, 2u, 3u, 4u}) stretched.atoms[a].pos.z += 1.0;
    expect_faults(stretched, {1, 0, 0}, "stretched");

    // One hydrogen of the upper carbon folded down below it: H-C-C 68.8°,
    // 40° from the tetrahedral angle (the H-C-H angles it makes, 124°, are
    // within bounds).
    MoleculeTemplate folded = ethane;
    folded.atoms[2].pos.z = 0.765 - 0.395;
    expect_faults(folded, {0, 0, 1}, "folded");

    // An atom whose position is not a number leaves each of its bonds as
    // long as any: the upper carbon, bonded to the lower one and three
    // hydrogens.
    MoleculeTemplate lost = ethane;
    lost.atoms[0].pos.x = std::nan("");
    expect_faults(lost, {4, 0, 0}, "lost");
    EXPECT_EQ(find_template_faults(lost).stretch, std::numeric_limits<double>::infinity());

    // Ethane threaded through the middle of benzene, and beside it.
    MoleculeTemplate threaded;
    add_benzene(threaded);
    add_ethane(threaded, 0.0);
    expect_faults(threaded, {0, 1, 0}, "threaded");
    MoleculeTemplate beside;
    add_benzene(beside);
    add_ethane(beside, 0.0);
    for (std::size_t a = 12; a < beside.atoms.size(); ++a) beside.atoms[a].pos.x += 5.0;
    expect_faults(beside, {0, 0, 0}, "beside");

    // Rings of three and four atoms set angles of 60° and 90° at carbons
    // whose rest angle is 109.5°; a cage of them is still sound.
    for (const char* smiles : {"C1CC1", "C1CCC1", "C12C3C4C1C5C2C3C45"}) {
        auto tmpl = parse_smiles(smiles);
        ASSERT_TRUE(tmpl);
        expect_faults(*tmpl, {0, 0, 0}, smiles);
    }
}

TEST(PrepareTemplate, KeepsASoundShapingAndItsRandomDraws) {
    // Hexane's shaping is sound from the line it starts on: preparing it
    // gives the shaping's very numbers and draws nothing more.
    auto start = parse_smiles_with_hydrogens("CCCCCC");
    ASSERT_TRUE(start);
    MoleculeTemplate shaped = *start;
    vsepr::VseprOptimizer{0.15, 1500}.optimize(shaped.atoms, shaped.bonds);
    relax_template(shaped);
    ASSERT_EQ(find_template_faults(shaped).total(), 0u);

    MoleculeTemplate prepared = *start;
    const auto generator_before = random::generator();
    ASSERT_TRUE(prepare_template(prepared, "hexane"));
    EXPECT_TRUE(random::generator() == generator_before);
    for (std::size_t a = 0; a < shaped.atoms.size(); ++a) EXPECT_EQ(prepared.atoms[a].pos, shaped.atoms[a].pos) << a;
}

TEST(PrepareTemplate, UntanglesCagesAndThreadedFragments) {
    // Adamantane and memantine come out of the shaping from their line
    // start with a tangle more often than not.
    std::size_t tangled_by_shaping = 0;
    for (const char* smiles : {"C1C2CC3CC1CC(C2)C3", "CC12CC3CC(C)(C1)CC(N)(C3)C2"})
        for (int attempt = 0; attempt < 6; ++attempt) {
            auto start = parse_smiles_with_hydrogens(smiles);
            ASSERT_TRUE(start);
            MoleculeTemplate shaped = *start;
            vsepr::VseprOptimizer{0.15, 1500}.optimize(shaped.atoms, shaped.bonds);
            relax_template(shaped);
            tangled_by_shaping += find_template_faults(shaped).total() > 0;
            ASSERT_TRUE(prepare_template(*start, smiles));
            EXPECT_EQ(find_template_faults(*start).total(), 0u) << smiles;
        }
    EXPECT_GT(tangled_by_shaping, 0u);

    // A template of two fragments, one threaded through the other, comes
    // apart; its atoms and bonds stay as they were.
    MoleculeTemplate threaded;
    add_benzene(threaded);
    add_ethane(threaded, 0.0);
    const auto bonds = threaded.bonds;
    ASSERT_TRUE(prepare_template(threaded, "benzene and ethane"));
    EXPECT_EQ(find_template_faults(threaded).total(), 0u);
    EXPECT_EQ(threaded.atoms.size(), 20u);
    ASSERT_EQ(threaded.bonds.size(), bonds.size());
    for (std::size_t b = 0; b < bonds.size(); ++b) EXPECT_EQ(threaded.bonds[b].j, bonds[b].j);
}

TEST(GraphLayout, BondsOfLargeRingsAndCombsComeOutAboutABondLong) {
    // Classical scaling alone stretches the bonds of a 200-carbon ring to
    // 2.6 Å on average and stands the methyls of a comb up to 7 Å off
    // their chain. Every bond now comes out near 1.3 to 1.5 Å, but for the
    // random spread of up to 0.35 Å per atom.
    const std::string ring = "C1" + std::string(198, 'C') + "C1";
    std::string comb;
    for (int k = 0; k < 100; ++k) comb += "C(C)";
    for (const std::string& smiles : {ring, comb}) {
        auto tmpl = parse_smiles_with_hydrogens(smiles);
        ASSERT_TRUE(tmpl);
        place_from_graph(*tmpl);
        double sum = 0.0;
        std::size_t count = 0;
        for (const Bond& bond : tmpl->bonds) {
            if (tmpl->atoms[bond.i].element == "H" || tmpl->atoms[bond.j].element == "H") continue;
            const double length = (tmpl->atoms[bond.i].pos - tmpl->atoms[bond.j].pos).norm();
            EXPECT_GT(length, 0.6) << smiles.size() << " " << bond.i << "-" << bond.j;
            EXPECT_LT(length, 2.4) << smiles.size() << " " << bond.i << "-" << bond.j;
            sum += length;
            ++count;
        }
        EXPECT_GT(sum / static_cast<double>(count), 1.2) << smiles.size();
        EXPECT_LT(sum / static_cast<double>(count), 1.7) << smiles.size();
    }
}

TEST(GraphLayout, PathOfCarbonsLiesAlongALine) {
    // Bond counts along a path are distances on a line, which the layout
    // keeps, scaled to fit in least squares its 149 bonds (1.5 Å apart on
    // the line) to 1.5 Å and its 148 pairs two bonds apart (3 Å) to 2.5 Å:
    // every pair comes out that scale times 1.5 Å per bond apart, within
    // twice the spread of one atom.
    MoleculeTemplate path;
    for (std::size_t k = 0; k < 150; ++k) {
        add_atom(path, "C", {0.0, 0.0, 0.0});
        if (k > 0) path.bonds.push_back({k - 1, k, 1.0});
    }
    const double scale = (149 * 1.5 * 1.5 + 148 * 2.5 * 3.0) / (149 * 1.5 * 1.5 + 148 * 3.0 * 3.0);
    place_from_graph(path);
    for (std::size_t a = 0; a < path.atoms.size(); ++a)
        for (std::size_t b = a + 1; b < path.atoms.size(); ++b)
            ASSERT_NEAR((path.atoms[a].pos - path.atoms[b].pos).norm(), scale * 1.5 * static_cast<double>(b - a), 0.7)
                << a << "-" << b;
}
