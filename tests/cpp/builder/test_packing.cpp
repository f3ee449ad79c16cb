#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/builder/model.hpp"
#include "core/builder/smiles.hpp"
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

    struct Case {
        SystemConfig system;
        const char* message;
    } cases[] = {
        {{0.0, std::array<double, 3>{10, -1, 10}, std::nullopt},
         "Box edges must be finite and above 0 (got [10, -1, 10])"},
        {{INFINITY, std::nullopt, std::nullopt}, "Box edges must be finite and above 0 (got [0, 0, 0])"},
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
