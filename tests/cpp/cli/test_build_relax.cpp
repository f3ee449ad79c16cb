#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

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
