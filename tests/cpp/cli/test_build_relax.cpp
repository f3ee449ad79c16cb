#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "core/builder/model.hpp"
#include "core/builder/relax.hpp"
#include "core/builder/rings.hpp"
#include "core/builder/system.hpp"
#include "core/cli/build.hpp"
#include "parsers/mol2.hpp"
#include "support/file_io.hpp"
#include "support/random.hpp"

using namespace zorq;

namespace {

// The example polymer melt (ten chains of twenty propylene units and some
// toluene), built and relaxed by the command line with one seed of the
// thread's generator per build. Chains grown as straight rods through their
// own images, or threaded through a ring, came out of the relaxation with
// C-C bonds stretched to 2-3.6 Å.
class MeltRelaxation : public testing::TestWithParam<unsigned> {};

}  // namespace

TEST_P(MeltRelaxation, KeepsEveryBondShort) {
    random::generator().seed(GetParam());
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() /
        ("zorq-" + std::to_string(::getpid()) + "-melt-" + std::to_string(GetParam()) + ".mol2");
    testing::internal::CaptureStdout();
    const Status status =
        cli::run_build_cli({"zorq-build", "--recipe", ZORQ_TEST_DATA "/../../examples/polymer_melt.yaml", "--output",
                            out.string(), "--relax"});
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(status) << status.error().message();
    auto written = text::read_file(out.string());
    std::filesystem::remove(out);
    ASSERT_TRUE(written);
    auto melt = parsers::parse_mol2_as_system(*written);
    ASSERT_TRUE(melt) << melt.error().message();
    ASSERT_EQ(melt->atoms.size(), 2000u);

    // The command line leaves the atoms wrapped into the cell: bonds are
    // measured to the nearest image.
    double longest = 0.0;
    for (const Bond& b : melt->bonds)
        longest = std::max(longest, minimum_image(*melt, melt->atoms[b.i].pos - melt->atoms[b.j].pos).norm());
    EXPECT_LT(longest, 1.9);
}

INSTANTIATE_TEST_SUITE_P(TenBuilds, MeltRelaxation, testing::Range(1u, 11u));

namespace {

// Dense boxes of aromatic molecules and chains, packed from SMILES as the
// command line packs them and relaxed with its settings, one seed of the
// thread's generator each. Packing leaves atoms of different molecules a
// tenth of an ångström apart and bonds through rings; a relaxation that met
// them with the full repulsion tore bonds to 2-3.6 Å (every polystyrene
// melt, and the benzene and toluene seeds below) or locked a bond in a ring.
struct PackedBox {
    const char* name;
    const char* recipe;
    unsigned seed;
};

std::ostream& operator<<(std::ostream& out, const PackedBox& box) { return out << box.name << " " << box.seed; }

constexpr const char* kPolystyrene =
    "system: {density: 1.0}\n"
    "components:\n"
    "  - {name: PS, role: polymer, input: {smiles: '*CC(c1ccccc1)*'},\n"
    "     polymer_params: {degree: 20, n_chains: 10, tacticity: atactic}}\n";
constexpr const char* kBenzene =
    "system: {density: 0.876}\ncomponents: [{name: BNZ, role: molecule, input: {smiles: c1ccccc1}, count: 300}]\n";
constexpr const char* kToluene =
    "system: {density: 0.867}\ncomponents: [{name: TOL, role: molecule, input: {smiles: Cc1ccccc1}, count: 300}]\n";
constexpr const char* kPolyethylene =
    "system: {density: 0.85}\n"
    "components: [{name: PE, role: polymer, input: {smiles: '*CC*'}, polymer_params: {degree: 20, n_chains: 10, "
    "tacticity: atactic}}]\n";
constexpr const char* kEthanolWater =
    "system: {density: 0.9}\n"
    "components:\n"
    "  - {name: ETH, role: molecule, input: {smiles: CCO}, count: 200}\n"
    "  - {name: WAT, role: molecule, input: {smiles: O}, count: 200}\n";

class PackedBoxRelaxation : public testing::TestWithParam<PackedBox> {};

}  // namespace

TEST_P(PackedBoxRelaxation, KeepsEveryBondAndThreadsNoRing) {
    const PackedBox& box = GetParam();
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("zorq-" + std::to_string(::getpid()) + "-box-" + box.name + std::to_string(box.seed) + ".yaml");
    std::ofstream(path) << box.recipe;
    random::generator().seed(box.seed);
    auto recipe = Recipe::from_yaml(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(recipe) << recipe.error().message();
    Builder builder;
    testing::internal::CaptureStdout();
    Status built = cli::load_templates(builder, *recipe, path.parent_path());
    if (built) {
        builder.recipe = std::move(*recipe);
        built = builder.build();
    }
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(built) << built.error().message();
    System& system = *builder.system;
    RelaxParams params;  // the command line's: threshold 1, cutoff 6, 1000 steps
    relax::minimize(system, params);

    double longest = 0.0;
    for (const Bond& b : system.bonds)
        longest = std::max(longest, minimum_image(system, system.atoms[b.i].pos - system.atoms[b.j].pos).norm());
    EXPECT_LT(longest, 1.9);
    const auto rings = rings::find_rings(system.atoms.size(), system.bonds);
    EXPECT_TRUE(rings::find_piercings(system, rings).empty());
}

INSTANTIATE_TEST_SUITE_P(Boxes, PackedBoxRelaxation,
                         testing::Values(PackedBox{"polystyrene", kPolystyrene, 1},
                                         PackedBox{"polystyrene", kPolystyrene, 2}, PackedBox{"benzene", kBenzene, 6},
                                         PackedBox{"toluene", kToluene, 1}, PackedBox{"toluene", kToluene, 14},
                                         PackedBox{"toluene", kToluene, 20},
                                         PackedBox{"polyethylene", kPolyethylene, 1},
                                         PackedBox{"ethanol_water", kEthanolWater, 1}),
                         [](const testing::TestParamInfo<PackedBox>& info) {
                             return std::string(info.param.name) + "_" + std::to_string(info.param.seed);
                         });
