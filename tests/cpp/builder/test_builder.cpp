/*
 * Builds small systems with Builder from hand-made templates and recipes and checks the result.
 * The box edges come from an explicit cell shape, from the total mass at a density, or from a 20 Å
 * default. Further tests check where single atoms land on the shuffled grid; how placed atoms are
 * numbered, wrapped, tagged and charged; the progress lines printed; and which errors leave the
 * previous system in place. Template files are loaded by extension, and the quaternion helpers
 * used for orientations are checked for uniformity and rotation.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "core/builder/model.hpp"
#include "core/linalg/quaternion.hpp"
#include "tests/cpp/common/temp_dir.hpp"
#include "tests/cpp/common/water_mol2.hpp"

using namespace zorq;

namespace {

// The element doubles as the atom type, and every atom gets residue MOL. The id keeps Atom's
// default, so callers that need ids set them afterwards.
Atom make_atom(const char* element, Vec3 pos) {
    Atom a;
    a.pos = pos;
    a.element = element;
    a.atom_type = element;
    a.res_name = "MOL";
    return a;
}

// Ids 0 to 2 match the bond endpoints, giving two O-H bonds of order 1.
MoleculeTemplate water() {
    MoleculeTemplate t;
    t.atoms = {make_atom("O", {0, 0, 0}), make_atom("H", {0.9572, 0, 0}), make_atom("H", {-0.24, 0.927, 0})};
    for (std::size_t k = 0; k < 3; ++k) t.atoms[k].id = k;
    t.bonds = {{0, 1, 1.0}, {0, 2, 1.0}};
    return t;
}

MoleculeTemplate argon() {
    MoleculeTemplate t;
    t.atoms = {make_atom("Ar", {0, 0, 0})};
    return t;
}

// R-C-C-R along x: a monomer whose ends are marked by attachment dummies.
MoleculeTemplate dummy_monomer() {
    // Atoms 0 and 3 are the R dummies that polymer() names as leaving atoms, with carbons 1 and 2
    // as head and tail. A degree 3 chain of this monomer ends as H-C6-H, with eight atoms and
    // seven bonds.
    MoleculeTemplate t;
    t.atoms = {make_atom("R", {0, 0, 0}), make_atom("C", {1.5, 0, 0}), make_atom("C", {3.0, 0, 0}),
               make_atom("R", {4.5, 0, 0})};
    for (std::size_t k = 0; k < 4; ++k) t.atoms[k].id = k;
    t.bonds = {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}};
    return t;
}

// A count of std::nullopt is kept as given; for the ion in the numbering test it places one copy.
ComponentConfig molecule(const std::string& name, std::optional<std::size_t> count,
                         ComponentRole role = ComponentRole::Molecule) {
    ComponentConfig c;
    c.name = name;
    c.role = role;
    c.count = count;
    return c;
}

// These indices fit dummy_monomer only. count stays unset, and the number of chains comes from
// n_chains.
ComponentConfig polymer(const std::string& name, std::size_t degree, std::size_t n_chains) {
    ComponentConfig c = molecule(name, std::nullopt, ComponentRole::Polymer);
    PolymerParams p;
    p.degree = degree;
    p.n_chains = n_chains;
    p.head_index = 1;
    p.tail_index = 2;
    p.head_leaving_index = 0;
    p.tail_leaving_index = 3;
    c.polymer_params = p;
    return c;
}

Recipe recipe(double density, std::vector<ComponentConfig> components,
              std::optional<std::array<double, 3>> cell_shape = std::nullopt) {
    Recipe r;
    r.system.density = density;
    r.system.cell_shape = cell_shape;
    r.components = std::move(components);
    return r;
}

// Builds with standard output captured; returns what was printed.
std::string build_quietly(Builder& b, Status& status) {
    testing::internal::CaptureStdout();
    status = b.build();
    return testing::internal::GetCapturedStdout();
}

// Only three off-diagonal entries are checked, and against exactly 0.0 rather than within a
// tolerance.
void expect_diagonal_cell(const System& s, double lx, double ly, double lz) {
    EXPECT_NEAR(s.cell(0, 0), lx, 1e-9);
    EXPECT_NEAR(s.cell(1, 1), ly, 1e-9);
    EXPECT_NEAR(s.cell(2, 2), lz, 1e-9);
    EXPECT_EQ(s.cell(0, 1), 0.0);
    EXPECT_EQ(s.cell(1, 0), 0.0);
    EXPECT_EQ(s.cell(2, 0), 0.0);
}

}  // namespace

// For a density, the edge is the cube root of the total g/mol over density times 0.602214076, the
// factor from g/cm³ to amu per cubic ångström. For example, 100 × 18.015 = 1801.5, divided by
// 0.602214076 gives ≈ 2991.4, whose cube root is ≈ 14.4088. The second case adds 2 × 74.082 to
// 180.15 for 328.314 at 0.5. A zero, negative or NaN density falls back to a 20 Å cube, and only a
// density-derived cube is written back into the recipe.
TEST(Builder, BoxFromCellShapeDensityOrDefault) {
    struct Case {
        double density;
        std::vector<ComponentConfig> components;
        std::optional<std::array<double, 3>> cell_shape;
        double edge_x, edge_y, edge_z;
        bool written_back;
    };
    const Case cases[] = {
        // (100 × 18.015 / 0.602214076)^(1/3)
        {1.0, {molecule("w", 100)}, std::nullopt, 14.408799164190873, 14.408799164190873, 14.408799164190873, true},
        // 10 waters and 2 chains of C6H2 (74.082 g/mol each) at 0.5 g/cm³
        {0.5,
         {molecule("w", 10), polymer("p", 3, 2)},
         std::nullopt,
         10.29254636098668,
         10.29254636098668,
         10.29254636098668,
         true},
        {1.0, {molecule("w", 3)}, std::array<double, 3>{30, 40, 50}, 30, 40, 50, false},
        {0.0, {molecule("w", 3)}, std::nullopt, 20, 20, 20, false},
        {-1.0, {molecule("w", 3)}, std::nullopt, 20, 20, 20, false},
        {NAN, {molecule("w", 3)}, std::nullopt, 20, 20, 20, false},
    };
    for (const Case& c : cases) {
        Builder b;
        b.add_template("w", water());
        b.add_template("p", dummy_monomer());
        b.recipe = recipe(c.density, c.components, c.cell_shape);
        Status status;
        build_quietly(b, status);
        ASSERT_TRUE(status) << status.error().message();
        ASSERT_TRUE(b.system);
        expect_diagonal_cell(*b.system, c.edge_x, c.edge_y, c.edge_z);
        // A written-back shape is a cube, so its first and last edges must be exactly equal. A
        // shape supplied by the recipe is checked only through the system cell.
        if (c.written_back) {
            ASSERT_TRUE(b.recipe->system.cell_shape);
            EXPECT_NEAR((*b.recipe->system.cell_shape)[0], c.edge_x, 1e-9);
            EXPECT_EQ((*b.recipe->system.cell_shape)[0], (*b.recipe->system.cell_shape)[2]);
        } else if (!c.cell_shape) {
            EXPECT_FALSE(b.recipe->system.cell_shape);
        }
    }
}

// The expected edge sums element masses over the generated chain and applies the same formula.
// EXPECT_EQ rather than EXPECT_NEAR means the build must weigh the same chain, summed in the same
// order, to match to the last bit.
TEST(Builder, DensityBoxWeighsChainsAsGeneratedAndRelaxed) {
    // Methanol-like monomer H-C(-O-H)-H with hydrogens leaving at both
    // joints, so that masses of several elements are summed in chain order.
    MoleculeTemplate hydroxy;
    hydroxy.atoms = {make_atom("H", {-1.0, 0, 0}),  make_atom("C", {0, 0, 0}),   make_atom("O", {0.5, 1.2, 0}),
                     make_atom("H", {1.4, 1.3, 0}), make_atom("C", {1.5, 0, 0}), make_atom("H", {2.5, 0, 0})};
    for (std::size_t k = 0; k < hydroxy.atoms.size(); ++k) hydroxy.atoms[k].id = k;
    hydroxy.bonds = {{0, 1, 1.0}, {1, 2, 1.0}, {2, 3, 1.0}, {1, 4, 1.0}, {4, 5, 1.0}};
    ComponentConfig hydroxy_chain = polymer("p", 7, 3);
    // Tail and tail-leaving move to the second carbon and its hydrogen, so the O-H pair is never
    // among the leaving atoms.
    hydroxy_chain.polymer_params->tail_index = 4;
    hydroxy_chain.polymer_params->tail_leaving_index = 5;
    hydroxy_chain.polymer_params->tacticity = Tacticity::Atactic;

    const std::pair<MoleculeTemplate, ComponentConfig> cases[] = {{dummy_monomer(), polymer("p", 5, 2)},
                                                                  {hydroxy, hydroxy_chain}};
    for (const auto& [monomer, component] : cases) {
        const PolymerParams& params = *component.polymer_params;
        auto chain = Builder::generate_chain(monomer, params);
        ASSERT_TRUE(chain);
        double mass = 0.0;
        for (const Atom& atom : chain->atoms) mass += lookup_element(atom.element).mass;
        const double edge =
            std::pow(static_cast<double>(params.n_chains) * mass / (0.8 * 0.602214076), 0.3333333333333333);

        Builder b;
        b.add_template("p", monomer);
        b.recipe = recipe(0.8, {component});
        Status status;
        build_quietly(b, status);
        ASSERT_TRUE(status) << status.error().message();
        EXPECT_EQ((*b.recipe->system.cell_shape)[0], edge);
    }
}

// Density 0 gives the default 20 Å cube. Each axis gets the smallest n with n³ at least the count,
// at 20 / n × (k + 0.5). So 9 atoms need n = 3, giving 10/3, 10 and 50/3, and 28 need n = 4,
// giving 2.5 to 17.5.
TEST(Builder, SingleAtomsSitOnTheShuffledGrid) {
    struct Case {
        std::size_t count;
        std::vector<double> axis_points;  // grid coordinates along each axis of a 20 Å cube
    };
    const Case cases[] = {
        {1, {10.0}},
        {8, {5.0, 15.0}},
        {9, {10.0 / 3.0, 10.0, 50.0 / 3.0}},
        {27, {10.0 / 3.0, 10.0, 50.0 / 3.0}},
        {28, {2.5, 7.5, 12.5, 17.5}},
    };
    for (const Case& c : cases) {
        Builder b;
        b.add_template("ar", argon());
        b.recipe = recipe(0.0, {molecule("ar", c.count)});
        Status status;
        build_quietly(b, status);
        ASSERT_TRUE(status);
        ASSERT_EQ(b.system->atoms.size(), c.count);
        // The prepared atom sits at some offset from its template's origin;
        // each copy is that offset turned about the origin and moved to its
        // own grid point, so every atom is equally far from a distinct point.
        std::set<std::array<std::size_t, 3>> used;
        std::vector<double> offsets;
        for (const Atom& a : b.system->atoms) {
            std::array<std::size_t, 3> index{};
            Vec3 point;
            // Each coordinate is matched to its nearest grid value separately; the strict
            // comparison keeps the lower index on a tie.
            for (int k = 0; k < 3; ++k) {
                std::size_t nearest = 0;
                for (std::size_t p = 1; p < c.axis_points.size(); ++p) {
                    if (std::abs(a.pos[k] - c.axis_points[p]) < std::abs(a.pos[k] - c.axis_points[nearest]))
                        nearest = p;
                }
                index[static_cast<std::size_t>(k)] = nearest;
                point[k] = c.axis_points[nearest];
            }
            used.insert(index);
            offsets.push_back((a.pos - point).norm());
        }
        EXPECT_EQ(used.size(), c.count) << "two atoms share a grid point";
        for (double d : offsets) EXPECT_NEAR(d, offsets[0], 1e-9) << "count " << c.count;
    }
}

TEST(Builder, PlacedAtomsAreNumberedWrappedAndTagged) {
    Builder b;
    b.add_template("w", water());
    b.add_template("na", argon());
    b.add_template("p", dummy_monomer());
    b.recipe = recipe(0.0, {molecule("w", 5), polymer("p", 3, 2), molecule("na", std::nullopt, ComponentRole::Ion)},
                      std::array<double, 3>{6, 7, 8});
    Status status;
    build_quietly(b, status);
    ASSERT_TRUE(status) << status.error().message();
    const System& s = *b.system;
    // 5 waters, 2 chains of H-C6-H, 1 ion (count absent means 1).
    ASSERT_EQ(s.atoms.size(), 5u * 3 + 2u * 8 + 1);
    EXPECT_EQ(s.bonds.size(), 5u * 2 + 2u * 7);

    std::set<std::size_t> molecules;
    for (std::size_t k = 0; k < s.atoms.size(); ++k) {
        const Atom& a = s.atoms[k];
        EXPECT_EQ(a.id, k);
        // inv_cell maps a position to fractional coordinates, and each must lie in [0, 1] once
        // wrapped.
        Vec3 f = s.inv_cell * a.pos;
        for (int d = 0; d < 3; ++d) {
            EXPECT_GE(f[d], 0.0);
            EXPECT_LE(f[d], 1.0);
        }
        // Atoms come out in component order: positions 0 to 14 are the five waters, 15 to 30 the
        // two 8-atom chains, and 31 the ion.
        const std::size_t expected_component = k < 15 ? 0 : (k < 31 ? 1 : 2);
        EXPECT_EQ(a.component_index, expected_component) << k;
        // res_name is the component name, not the MOL that make_atom set.
        EXPECT_EQ(a.res_name, (std::array<const char*, 3>{"w", "p", "na"})[expected_component]);
        // res_id counts molecules from 1 across all components. Waters take 1 to 5, the chains 6
        // and 7 (the second starting at 15 + 8 = 23), and the ion 8.
        const std::size_t expected_molecule = k < 15 ? k / 3 + 1 : (k < 31 ? 6 + (k - 15) / 8 : 8);
        EXPECT_EQ(a.res_id, expected_molecule) << k;
        molecules.insert(a.res_id);
    }
    EXPECT_EQ(molecules.size(), 8u);
    for (const Bond& bond : s.bonds) {
        ASSERT_LT(bond.j, s.atoms.size());
        EXPECT_EQ(s.atoms[bond.i].res_id, s.atoms[bond.j].res_id);
        // Bonded atoms stay bonded across the periodic faces.
        Vec3 d = minimum_image(s, s.atoms[bond.i].pos - s.atoms[bond.j].pos);
        EXPECT_LT(d.norm(), 2.0);
    }
    // Copies carry the prepared template's partial charges.
    EXPECT_LT(s.atoms[0].charge, 0.0);
    EXPECT_GT(s.atoms[1].charge, 0.0);
}

// A progress line appears each time the running total crosses a multiple of 2000 atoms. So 1998
// prints none, 3000 one, and 4002 two, at 2000 and 4000. The template line prints even when no
// copy is placed.
TEST(Builder, ProgressLines) {
    struct Case {
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {0, "Optimizing template for w...\nStarting molecule placement...\nFinished placement (Total 0 atoms).\n"},
        {666, "Optimizing template for w...\nStarting molecule placement...\nFinished placement (Total 1998 atoms).\n"},
        {1000,
         "Optimizing template for w...\nStarting molecule placement...\n... 2000 atoms generated\n"
         "Finished placement (Total 3000 atoms).\n"},
        {1334,
         "Optimizing template for w...\nStarting molecule placement...\n... 2000 atoms generated\n"
         "... 4000 atoms generated\nFinished placement (Total 4002 atoms).\n"},
    };
    for (const Case& c : cases) {
        Builder b;
        b.add_template("w", water());
        b.recipe = recipe(0.0, {molecule("w", c.count)}, std::array<double, 3>{30, 30, 30});
        Status status;
        EXPECT_EQ(build_quietly(b, status), c.expected);
        ASSERT_TRUE(status);
        EXPECT_EQ(b.system->atoms.size(), 3 * c.count);
        expect_diagonal_cell(*b.system, 30, 30, 30);
    }
}

// Each builder first succeeds with 2 waters (6 atoms) and then fails. With a density, the mass
// pass runs first and names the component before anything is printed. With density 0 or a given
// cell, the failure comes later, after earlier templates are optimized, and carries the shorter
// messages. The 6-atom system survives every failure.
TEST(Builder, ErrorsKeepThePreviousSystem) {
    ComponentConfig bare_polymer = molecule("p", 1, ComponentRole::Polymer);
    ComponentConfig far_head = polymer("p", 2, 1);
    far_head.polymer_params->head_index = 9;
    struct Case {
        Recipe recipe;
        std::string message;
        std::string printed;
    };
    const Case cases[] = {
        {recipe(1.0, {molecule("w", 1), molecule("x", 1)}), "No template for x", ""},
        {recipe(1.0, {molecule("w", 1), bare_polymer}), "No polymer params for p", ""},
        {recipe(0.0, {molecule("x", 1)}), "No template", ""},
        {recipe(1.0, {molecule("x", 1)}, std::array<double, 3>{9, 9, 9}), "No template", ""},
        {recipe(0.0, {molecule("w", 1), bare_polymer}), "No params",
         "Optimizing template for w...\nOptimizing template for p...\n"},
    };
    for (const Case& c : cases) {
        Builder b;
        b.add_template("w", water());
        b.add_template("p", dummy_monomer());
        b.recipe = recipe(0.0, {molecule("w", 2)});
        Status status;
        build_quietly(b, status);
        ASSERT_TRUE(status);
        b.recipe = c.recipe;
        EXPECT_EQ(build_quietly(b, status), c.printed) << c.message;
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message(), c.message);
        ASSERT_TRUE(b.system);
        EXPECT_EQ(b.system->atoms.size(), 6u);
    }

    // Without a recipe the build fails at once and no system is ever created.
    Builder none;
    EXPECT_EQ(none.build().error().message(), "No recipe");
    EXPECT_FALSE(none.system);

    // Head index 9 lies outside the four-atom monomer, so the chain cannot be generated. With no
    // earlier build, no system exists afterwards.
    Builder chain_error;
    chain_error.add_template("p", dummy_monomer());
    chain_error.recipe = recipe(0.0, {far_head});
    Status status;
    build_quietly(chain_error, status);
    EXPECT_FALSE(status);
    EXPECT_FALSE(chain_error.system);
}

TEST(Builder, DensityBoxIsReusedByTheNextBuild) {
    Builder b;
    b.add_template("w", water());
    // Density 1.0 with no cell shape makes this build size the box from mass and store it in the
    // recipe.
    b.recipe = recipe(1.0, {molecule("w", 100)});
    Status status;
    build_quietly(b, status);
    ASSERT_TRUE(status);
    // Without its template the mass pass would fail with "No template for w";
    // the second build uses the stored box and fails later.
    b.templates.clear();
    build_quietly(b, status);
    EXPECT_EQ(status.error().message(), "No template");
}

// TempDirTest supplies write, which creates a file and returns its path, and path, which names a
// file without creating it.
class TemplateFileTest : public TempDirTest {};

TEST_F(TemplateFileTest, LoadsByExtension) {
    // This is a V2000 molfile with two atoms and one bond. The .sdf copy below adds the $$$$
    // record terminator and loads as well.
    const std::string mol =
        "methane\n  hand\n\n"
        "  2  1  0  0  0  0  0  0  0  0999 V2000\n"
        "    0.0000    0.0000    0.0000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "    1.0900    0.0000    0.0000 H   0  0  0  0  0  0  0  0  0  0  0  0\n"
        "  1  2  1  0\n"
        "M  END\n";
    Builder b;
    ASSERT_TRUE(b.load_template_file("w", write("water.mol2", kWaterMol2)));
    ASSERT_TRUE(b.load_template_file("m", write("m.mol", mol)));
    ASSERT_TRUE(b.load_template_file("s", write("m.sdf", mol + "$$$$\n")));
    ASSERT_EQ(b.templates.at("w").atoms.size(), 3u);
    EXPECT_EQ(b.templates.at("w").atoms[1].element, "H");
    EXPECT_EQ(b.templates.at("w").bonds.size(), 2u);
    EXPECT_EQ(b.templates.at("m").atoms.size(), 2u);
    EXPECT_EQ(b.templates.at("s").atoms[0].element, "C");

    // A second load under the same name replaces the first.
    ASSERT_TRUE(b.load_template_file("w", path("m.mol")));
    EXPECT_EQ(b.templates.at("w").atoms.size(), 2u);
    EXPECT_EQ(b.templates.size(), 3u);
}

// Extensions match case-sensitively, and a bare ".mol" counts as having no extension. The absent
// files report the read error even for "MOL", so the file is read before its extension is checked.
// No case adds a template.
TEST_F(TemplateFileTest, RefusedFormatsAndReadErrors) {
    struct Case {
        std::string name;
        bool exists;
        std::string message;
    };
    const Case cases[] = {
        {"water.MOL", true, "Unsupported template format: MOL. Only .mol2 and .mol are supported."},
        {"water.xyz", true, "Unsupported template format: xyz. Only .mol2 and .mol are supported."},
        {"water", true, "Unsupported template format: . Only .mol2 and .mol are supported."},
        {".mol", true, "Unsupported template format: . Only .mol2 and .mol are supported."},
        {"absent.MOL", false, "No such file or directory (os error 2)"},
        {"absent.mol2", false, "No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        Builder b;
        std::string p = c.exists ? write(c.name, "x\n") : path(c.name);
        auto status = b.load_template_file("w", p);
        ASSERT_FALSE(status) << c.name;
        EXPECT_EQ(status.error().message(), c.message) << c.name;
        EXPECT_TRUE(b.templates.empty());
    }
}

// Adding under an existing name overwrites the entry rather than keeping both.
TEST(Builder, AddTemplateReplaces) {
    Builder b;
    b.add_template("x", water());
    b.add_template("x", argon());
    ASSERT_EQ(b.templates.size(), 1u);
    EXPECT_EQ(b.templates.at("x").atoms.size(), 1u);
}

// Tolerances follow from the sample size. Each q_i has standard deviation 1/2, so the mean of
// 20000 has about 0.0035, and 0.02 is near six of those. q_i² has variance 1/8 - 1/16 = 1/16, so
// its mean has about 0.0018 against 0.01.
TEST(Quaternion, UnitLengthUniformAndRotates) {
    // E[q_i^2] = 1/4 for a uniform point on the unit 3-sphere; E[q_i] = 0.
    const int n = 20000;
    std::array<double, 4> sum{}, sum_sq{};
    for (int k = 0; k < n; ++k) {
        auto q = linalg::random_quaternion();
        EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0, 1e-12);
        for (int i = 0; i < 4; ++i) {
            sum[i] += q[i];
            sum_sq[i] += q[i] * q[i];
        }
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(sum[i] / n, 0.0, 0.02);
        EXPECT_NEAR(sum_sq[i] / n, 0.25, 0.01);
    }

    // A quarter turn about z: (cos 45°, 0, 0, sin 45°) takes x to y.
    const double h = std::sqrt(0.5);
    // The scalar part is the first component, as this quarter turn shows.
    Vec3 r = linalg::rotate({h, 0, 0, h}, {1, 0, 0});
    EXPECT_NEAR(r.x, 0.0, 1e-12);
    EXPECT_NEAR(r.y, 1.0, 1e-12);
    EXPECT_NEAR(r.z, 0.0, 1e-12);
    Vec3 v{0.3, -1.2, 2.0};
    auto q = linalg::random_quaternion();
    // A rotation by any unit quaternion keeps a vector's length, whatever q is drawn.
    EXPECT_NEAR(linalg::rotate(q, v).norm(), v.norm(), 1e-12);
}
