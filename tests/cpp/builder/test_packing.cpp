#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/builder/contacts.hpp"
#include "core/builder/model.hpp"
#include "core/builder/prepare.hpp"
#include "core/builder/rings.hpp"
#include "core/builder/smiles.hpp"
#include "core/linalg/quaternion.hpp"
#include "support/format.hpp"
#include "support/random.hpp"

using namespace zorq;

TEST(Packing, WeightlessRecipeAtADensityGetsTheDefaultCube) {
    // Dummies weigh nothing: a box sized from the density would have edge 0
    // and no inverse, so every position would come out as a non-number.
    MoleculeTemplate dummies;
    for (std::size_t k = 0; k < 2; ++k) {
        Atom a;
        a.id = k;
        a.pos = {1.5 * static_cast<double>(k), 0, 0};
        a.element = "R";
        a.atom_type = "R";
        dummies.atoms.push_back(a);
    }
    dummies.bonds = {{0, 1, 1.0}};

    ComponentConfig component;
    component.name = "r";
    component.role = ComponentRole::Molecule;
    component.count = 3;
    Recipe recipe;
    recipe.system.density = 1.0;
    recipe.components = {component};

    Builder b;
    b.add_template("r", dummies);
    b.recipe = recipe;
    testing::internal::CaptureStdout();
    auto status = b.build();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(b.system->cell, Mat3::diagonal(20, 20, 20));
    EXPECT_FALSE(b.recipe->system.cell_shape);
    ASSERT_EQ(b.system->atoms.size(), 6u);
    for (const Atom& a : b.system->atoms) EXPECT_TRUE(std::isfinite(a.pos.norm()));
}

TEST(Packing, BoxThatMakesNoCellIsRefusedBeforeAnythingIsBuilt) {
    MoleculeTemplate helium;
    Atom a;
    a.element = "He";
    helium.atoms.push_back(a);
    ComponentConfig component;
    component.name = "he";
    component.count = 2;

    // Two helium atoms at 1e-40 g/cm³ would fill a cube of this edge, Å.
    const double sparse_edge = std::pow(2 * lookup_element("He").mass / (1e-40 * 0.602214076), 0.3333333333333333);
    struct Case {
        SystemConfig system;
        std::string message;
    } cases[] = {
        {{0.0, std::array<double, 3>{10, -1, 10}, std::nullopt},
         "Box edges must be finite and above 0 (got [10, -1, 10])"},
        {{INFINITY, std::nullopt, std::nullopt}, "Box edges must be finite and above 0 (got [0, 0, 0])"},
        // Past the longest edge, 1e9 Å, by any amount.
        {{0.0, std::array<double, 3>{10, 1e20, 10}, std::nullopt},
         "Box edges must be at most 1000000000 Å to hold positions to 0.0001 Å (got [10, 100000000000000000000, 10])"},
        {{0.0, std::array<double, 3>{1000000000.5, 10, 10}, std::nullopt},
         "Box edges must be at most 1000000000 Å to hold positions to 0.0001 Å (got [1000000000.5, 10, 10])"},
        {{1e-40, std::nullopt, std::nullopt},
         text::format("Box edges must be at most 1000000000 Å to hold positions to 0.0001 Å (got [{}, {}, {}])",
                      sparse_edge, sparse_edge, sparse_edge)},
    };
    for (const Case& c : cases) {
        Builder b;
        b.add_template("he", helium);
        b.recipe = Recipe{c.system, {component}};
        testing::internal::CaptureStdout();
        auto status = b.build();
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message(), c.message);
        EXPECT_EQ(printed, "");
        EXPECT_FALSE(b.system);
        EXPECT_EQ(b.recipe->system.cell_shape, c.system.cell_shape);
    }
}

TEST(Packing, OrientationsThatCollideAreTriedAgain) {
    // Two octanes, each about 10 Å long and turned about one end, at grid
    // points 7 to 12 Å apart in a 14 Å box: about a third of the random
    // orientations put atoms of one against the other's. Atoms of different
    // molecules end at least 1.6 Å apart, across the faces too.
    random::generator().seed(1);
    auto octane = parse_smiles("CCCCCCCC");
    ASSERT_TRUE(octane) << octane.error().message();
    ComponentConfig component;
    component.name = "OCT";
    component.role = ComponentRole::Molecule;
    component.count = 2;
    Recipe recipe;
    recipe.system.cell_shape = std::array<double, 3>{14, 14, 14};
    recipe.components = {component};
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        random::generator().seed(seed);
        Builder b;
        b.add_template("OCT", *octane);
        b.recipe = recipe;
        testing::internal::CaptureStdout();
        auto status = b.build();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(status) << status.error().message();
        const System& box = *b.system;
        ASSERT_EQ(box.atoms.size(), 2 * octane->atoms.size());
        double closest = 1e9;
        for (std::size_t i = 0; i < box.atoms.size(); ++i)
            for (std::size_t j = i + 1; j < box.atoms.size(); ++j)
                if (box.atoms[i].res_id != box.atoms[j].res_id)
                    closest = std::min(closest, minimum_image(box, box.atoms[i].pos - box.atoms[j].pos).norm());
        EXPECT_GE(closest, 1.6);
    }
}

TEST(Packing, HugeBoxesPackByTheirAtoms) {
    // Edges up to the longest a box may have. A grid of cells as wide as the
    // contact distance through all of such a box would never fit in memory;
    // the molecules still clear each other across the thin edge, where
    // octanes 10 Å long turned about one end sit 6 Å apart, and keep their
    // shape to 1e-4 Å far from the origin.
    auto octane = parse_smiles("CCCCCCCC");
    ASSERT_TRUE(octane) << octane.error().message();
    const std::array<double, 3> boxes[] = {{1e5, 1e5, 1e5}, {1e7, 12, 1e7}, {1e9, 1e9, 12}, {1e9, 1e9, 1e9}};
    for (const auto& edges : boxes) {
        SCOPED_TRACE(edges[0]);
        const unsigned seed = 2;
        ComponentConfig component;
        component.name = "OCT";
        component.count = 8;
        Builder b;
        b.add_template("OCT", *octane);
        b.recipe = Recipe{{0.0, edges, std::nullopt}, {component}};
        random::generator().seed(seed);
        testing::internal::CaptureStdout();
        auto status = b.build();
        // The template as the build prepared it: its preparation draws first.
        random::generator().seed(seed);
        MoleculeTemplate prepared = *octane;
        ASSERT_TRUE(prepare_template(prepared, "OCT"));
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(status) << status.error().message();
        const System& box = *b.system;
        ASSERT_EQ(box.atoms.size(), 8 * prepared.atoms.size());
        for (std::size_t k = 0; k < box.bonds.size(); ++k) {
            const Bond& bond = box.bonds[k];
            const Bond& own = prepared.bonds[k % prepared.bonds.size()];
            const double length = minimum_image(box, box.atoms[bond.i].pos - box.atoms[bond.j].pos).norm();
            EXPECT_NEAR(length, (prepared.atoms[own.i].pos - prepared.atoms[own.j].pos).norm(), 1e-4) << k;
        }
        double closest = 1e9;
        for (std::size_t i = 0; i < box.atoms.size(); ++i)
            for (std::size_t j = i + 1; j < box.atoms.size(); ++j)
                if (box.atoms[i].res_id != box.atoms[j].res_id)
                    closest = std::min(closest, minimum_image(box, box.atoms[i].pos - box.atoms[j].pos).norm());
        EXPECT_GE(closest, kContactDistance);
    }
}

namespace {

struct Part {
    const char* smiles;
    std::uint32_t count;
};

Builder builder_for(const std::vector<Part>& parts, SystemConfig system) {
    Builder b;
    Recipe recipe;
    recipe.system = system;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        auto tmpl = parse_smiles(parts[k].smiles);
        EXPECT_TRUE(tmpl) << tmpl.error().message();
        ComponentConfig component;
        component.name = "M" + std::to_string(k);
        component.role = ComponentRole::Molecule;
        component.count = parts[k].count;
        recipe.components.push_back(component);
        b.add_template(component.name, *tmpl);
    }
    b.recipe = recipe;
    return b;
}

}  // namespace

TEST(Packing, LiquidsStartApartAndUnthreaded) {
    // At liquid densities random orientations on the grid leave atoms of
    // neighbours a few tenths of an ångström apart and bonds through rings.
    const struct Case {
        const char* name;
        std::vector<Part> parts;
        double density;
    } cases[] = {
        {"benzene", {{"c1ccccc1", 100}}, 0.876},
        {"toluene", {{"Cc1ccccc1", 100}}, 0.867},
        {"ethanol + water", {{"CCO", 70}, {"O", 70}}, 0.9},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            // Seeded first: the templates' own starting coordinates are drawn too.
            random::generator().seed(seed);
            Builder b = builder_for(c.parts, {c.density, std::nullopt, std::nullopt});
            testing::internal::CaptureStdout();
            auto status = b.build();
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(status) << status.error().message();
            const System& box = *b.system;
            double closest = 1e9;
            box.get_neighbor_list(2.0, [&](std::size_t i, std::span<const NeighborPartner> partners) {
                for (const NeighborPartner& p : partners)
                    if (box.atoms[i].res_id != box.atoms[p.j].res_id) closest = std::min(closest, std::sqrt(p.r2));
            });
            EXPECT_GE(closest, kContactDistance);
            const auto rings = rings::find_rings(box.atoms.size(), box.bonds);
            EXPECT_TRUE(rings::find_piercings(box, rings).empty());
            for (const Atom& a : box.atoms)
                for (double f : {(box.inv_cell * a.pos).x, (box.inv_cell * a.pos).y, (box.inv_cell * a.pos).z}) {
                    EXPECT_GE(f, 0.0);
                    EXPECT_LT(f, 1.0);
                }
        }
    }
}

TEST(Packing, MacrocyclesStartUnlinkedAndUnthreaded) {
    // Rings of 16 and 18 atoms placed at random orientations interlock like
    // chain links, which no relaxation undoes.
    const struct Case {
        const char* name;
        Part part;
        double density;
    } cases[] = {
        {"18-crown-6", {"C1COCCOCCOCCOCCOCCO1", 40}, 1.1},
        {"cyclohexadecane", {"C1CCCCCCCCCCCCCCC1", 40}, 0.8},
    };
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 2; ++seed) {
            SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
            random::generator().seed(seed);
            Builder b = builder_for({c.part}, {c.density, std::nullopt, std::nullopt});
            testing::internal::CaptureStdout();
            auto status = b.build();
            testing::internal::GetCapturedStdout();
            ASSERT_TRUE(status) << status.error().message();
            const auto rings = rings::find_rings(b.system->atoms.size(), b.system->bonds);
            ASSERT_EQ(rings.size(), 40u);
            EXPECT_EQ(rings::count_linked_pairs(*b.system, rings), 0u);
            EXPECT_TRUE(rings::find_piercings(*b.system, rings).empty());
        }
    }
}

TEST(Packing, RoomyBoxKeepsTheGridPlacement) {
    // Ten benzenes in a 40 Å cube never touch: each molecule takes the first
    // random orientation at its shuffled grid point, and nothing moves after.
    const unsigned seed = 3;
    Builder b = builder_for({{"c1ccccc1", 10}}, {0.0, std::array<double, 3>{40, 40, 40}, std::nullopt});
    random::generator().seed(seed);
    testing::internal::CaptureStdout();
    auto status = b.build();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status) << status.error().message();

    // The same draws made by hand: the template's preparation, the shuffle
    // of the 27 points of a 3×3×3 grid, one quaternion per molecule.
    random::generator().seed(seed);
    MoleculeTemplate benzene = b.templates.at("M0");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(prepare_template(benzene, "M0"));
    testing::internal::GetCapturedStdout();
    std::vector<Vec3> grid;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k)
                grid.push_back({40.0 / 3 * (i + 0.5), 40.0 / 3 * (j + 0.5), 40.0 / 3 * (k + 0.5)});
    for (std::size_t p = grid.size(); p-- > 1;) std::swap(grid[p], grid[random::uniform_index(0, p)]);
    const System& box = *b.system;
    ASSERT_EQ(box.atoms.size(), 10 * benzene.atoms.size());
    for (std::size_t m = 0; m < 10; ++m) {
        const auto q = linalg::random_quaternion();
        for (std::size_t a = 0; a < benzene.atoms.size(); ++a) {
            const Atom& placed = box.atoms[m * benzene.atoms.size() + a];
            EXPECT_EQ(placed.pos, box.wrapped(grid[m] + linalg::rotate(q, benzene.atoms[a].pos))) << m << " " << a;
            EXPECT_EQ(placed.res_id, m + 1);
        }
    }
}
