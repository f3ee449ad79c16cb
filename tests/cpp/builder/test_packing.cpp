#include <gtest/gtest.h>

#include <cmath>

#include "core/builder/model.hpp"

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
