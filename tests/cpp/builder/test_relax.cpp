/*
 * Tests the bridge between the builder's atoms, bonds, systems and templates and the UFF engine.
 * It checks element and bond-order conversion, then the engine views: non-periodic with identity
 * matrices for templates, triclinic carrying the cell for systems. relax::minimize must move
 * positions only and wrap them into a periodic cell. relax_template must lower the energy without
 * printing anything. A distorted ethane is the shared input, and engine_energy scores a structure
 * before and after relaxing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/builder/relax.hpp"
#include "engines/uff/forcefield.hpp"
#include "tests/cpp/uff/fixtures.hpp"

using namespace zorq;

namespace {

// Every field gets a value that depends on the id or is not a default, so a field that is reset or
// copied from another atom shows up in expect_same_except_positions. Only atom 0 has a formal
// charge.
Atom make_atom(const char* element, Vec3 pos, std::size_t id) {
    Atom a;
    a.element = element;
    a.pos = pos;
    a.id = id;
    a.res_id = 3;
    a.res_name = "ETH";
    a.charge = 0.01 * static_cast<double>(id);
    a.formal_charge = id == 0 ? 1.0f : 0.0f;
    a.component_index = 2;
    a.atom_type = id < 2 ? "C.3" : "H";
    return a;
}

// Ethane with stretched and bent bonds.
MoleculeTemplate distorted_ethane(Vec3 shift = {}) {
    MoleculeTemplate t;
    // The C-C bond starts at about 1.91 Å (√(1.9² + 0.2²)), which the relax tests expect to come
    // down to near 1.514 Å.
    const std::vector<std::pair<const char*, Vec3>> atoms = {
        {"C", {0, 0, 0}},          {"C", {1.9, 0.2, 0}},    {"H", {-0.3, 1.3, 0.2}}, {"H", {-0.6, -0.4, 0.8}},
        {"H", {-0.2, -0.7, -1.1}}, {"H", {2.3, -0.9, 0.4}}, {"H", {2.6, 0.6, 1.1}},  {"H", {2.2, 0.9, -0.9}}};
    for (std::size_t k = 0; k < atoms.size(); ++k)
        t.atoms.push_back(make_atom(atoms[k].first, atoms[k].second + shift, k));
    t.bonds = {{0, 1, 1.0}, {0, 2, 1.0}, {0, 3, 1.0}, {0, 4, 1.0}, {1, 5, 1.0}, {1, 6, 1.0}, {1, 7, 1.0}};
    return t;
}

// Total energy from the serial force computation with a 6 Å cutoff.
double engine_energy(uff::UffSystem s) { return uff::fixtures::compute_forces_serial(s, 6.0).total; }

void expect_same_except_positions(const std::vector<Atom>& a, const std::vector<Atom>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].charge, b[k].charge);
        EXPECT_EQ(a[k].id, b[k].id);
        EXPECT_EQ(a[k].res_id, b[k].res_id);
        EXPECT_EQ(a[k].formal_charge, b[k].formal_charge);
        EXPECT_EQ(a[k].component_index, b[k].component_index);
        EXPECT_EQ(a[k].res_name, b[k].res_name);
        EXPECT_EQ(a[k].element, b[k].element);
        EXPECT_EQ(a[k].atom_type, b[k].atom_type);
    }
}

}  // namespace

// The lowercase "cl" still maps to chlorine (17), and "R" maps to 0. Converted atoms start with
// zero force and the type "Unknown".
TEST(RelaxBridge, ConvertsElementsAndBondOrders) {
    const std::vector<Atom> atoms = {make_atom("C", {1, 2, 3}, 0), make_atom("cl", {0, 0, 0}, 1),
                                     make_atom("R", {0, 0, 1}, 2), make_atom("Fe", {0, 1, 0}, 3)};
    const std::vector<Bond> bonds = {{0, 1, 1.5}, {1, 2, 0.1}, {3, 0, 2.0}};
    const auto [engine_atoms, engine_bonds] = relax::convert_to_uff_data(atoms, bonds);
    ASSERT_EQ(engine_atoms.size(), 4u);
    EXPECT_EQ(engine_atoms[0].atomic_number, 6u);
    EXPECT_EQ(engine_atoms[1].atomic_number, 17u);
    EXPECT_EQ(engine_atoms[2].atomic_number, 0u);
    EXPECT_EQ(engine_atoms[3].atomic_number, 26u);
    EXPECT_EQ(engine_atoms[0].position, (Vec3{1, 2, 3}));
    EXPECT_EQ(engine_atoms[0].force, Vec3{});
    EXPECT_EQ(engine_atoms[0].uff_type, "Unknown");
    ASSERT_EQ(engine_bonds.size(), 3u);
    EXPECT_EQ(engine_bonds[0].order, 1.5f);
    EXPECT_EQ(engine_bonds[1].order, 0.1f);  // nearest 32-bit value
    EXPECT_EQ(engine_bonds[2].atom1, 3u);
    EXPECT_EQ(engine_bonds[2].atom2, 0u);
}

TEST(RelaxBridge, EngineViewsOfTemplatesAndSystems) {
    MoleculeTemplate t = distorted_ethane();
    t.atoms.push_back(make_atom("R", {-1, -1, -1}, 8));
    t.bonds.push_back({0, 8, 1.0});
    const uff::UffSystem open = t.as_uff_system();
    EXPECT_EQ(open.cell.kind, uff::CellKind::NonPeriodic);
    EXPECT_EQ(open.cell.h, Mat3::identity());
    EXPECT_EQ(open.cell.h_inv, Mat3::identity());
    EXPECT_EQ(open.atoms[0].uff_type, "C_3");
    EXPECT_EQ(open.atoms[2].uff_type, "H_");
    // The "R" atom gets "X_" although make_atom gave it the atom type "H".
    EXPECT_EQ(open.atoms[8].uff_type, "X_");

    // The nine numbers are read column by column: the second cell vector is the middle three, (1,
    // 11, 0).
    System s({12, 0, 0, 1, 11, 0, 0, 0, 10});
    s.atoms = distorted_ethane().atoms;
    const uff::UffSystem boxed = s.as_uff_system();
    EXPECT_EQ(boxed.cell.kind, uff::CellKind::Triclinic);
    EXPECT_EQ(boxed.cell.vectors, s.cell);
    EXPECT_EQ(boxed.cell.vectors.column(1), (Vec3{1, 11, 0}));
}

TEST(RelaxBridge, MinimizeMovesPositionsOnly) {
    System s({15, 0, 0, 0, 15, 0, 0, 0, 15});
    // The shift of 5 Å sets the whole ethane inside the 15 Å box, well clear of its faces.
    const MoleculeTemplate t = distorted_ethane({5, 5, 5});
    s.atoms = t.atoms;
    s.bonds = t.bonds;
    const System before = s;
    relax::minimize(
        s, RelaxParams{
               .threshold = 0.1, .cutoff = 6.0, .steps = 2000, .num_threads = 1, .history_size = 10, .verbose = false});
    expect_same_except_positions(s.atoms, before.atoms);
    ASSERT_EQ(s.bonds.size(), before.bonds.size());
    for (std::size_t k = 0; k < s.bonds.size(); ++k) {
        EXPECT_EQ(s.bonds[k].i, before.bonds[k].i);
        EXPECT_EQ(s.bonds[k].j, before.bonds[k].j);
        EXPECT_EQ(s.bonds[k].order, before.bonds[k].order);
    }
    EXPECT_EQ(s.cell, before.cell);
    EXPECT_NE(s.atoms[1].pos, before.atoms[1].pos);
    EXPECT_LT(engine_energy(s.as_uff_system()), engine_energy(before.as_uff_system()) - 1.0);
    EXPECT_NEAR((s.atoms[0].pos - s.atoms[1].pos).norm(), 1.514, 0.05);
}

TEST(RelaxBridge, MinimizeWrapsPeriodicPositions) {
    System s({10, 0, 0, 0, 10, 0, 0, 0, 10});
    // Atom 0 lands at x = -0.5 and atom 2 at y = 10.8, both outside the 10 Å cell before
    // minimizing.
    s.atoms = distorted_ethane({-0.5, 9.5, 3}).atoms;  // straddles two faces
    s.bonds = distorted_ethane().bonds;
    relax::minimize(
        s, RelaxParams{
               .threshold = 1.0, .cutoff = 4.0, .steps = 50, .num_threads = 0, .history_size = 10, .verbose = false});
    for (const Atom& a : s.atoms)
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(a.pos[c], 0.0);
            EXPECT_LE(a.pos[c], 10.0);
        }
}

TEST(RelaxBridge, EmptyInputsAreLeftAlone) {
    System empty({10, 0, 0, 0, 10, 0, 0, 0, 10});
    ::testing::internal::CaptureStdout();
    relax::minimize(
        empty,
        RelaxParams{
            .threshold = 1.0, .cutoff = 6.0, .steps = 10, .num_threads = 0, .history_size = 10, .verbose = true});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(empty.atoms.empty());

    MoleculeTemplate none;
    relax_template(none);
    EXPECT_TRUE(none.atoms.empty());
    EXPECT_TRUE(none.bonds.empty());
}

TEST(RelaxBridge, RelaxTemplateQuietlyLowersTheEnergy) {
    MoleculeTemplate t = distorted_ethane();
    const MoleculeTemplate before = t;
    ::testing::internal::CaptureStdout();
    relax_template(t);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    expect_same_except_positions(t.atoms, before.atoms);
    EXPECT_LT(engine_energy(t.as_uff_system()), engine_energy(before.as_uff_system()) - 1.0);
    EXPECT_NEAR((t.atoms[0].pos - t.atoms[1].pos).norm(), 1.514, 0.05);
}
