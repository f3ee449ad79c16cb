#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "python/scripts/openff_read.hpp"
#include "python/scripts/openff_topology.hpp"
#include "python/scripts/rdkit_build.hpp"

namespace {

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// The module runs the compiled-in constants, lint and review see the files:
// they must be the same bytes, first and last line feed included.
TEST(EmbeddedScripts, HoldTheirFilesByteForByte) {
    struct Case {
        const char* file;
        std::string_view text;
    } cases[] = {
        {"rdkit_build.py", {zorq::py::RdkitBuildScript, sizeof zorq::py::RdkitBuildScript - 1}},
        {"openff_topology.py", {zorq::py::OpenffTopologyScript, sizeof zorq::py::OpenffTopologyScript - 1}},
        {"openff_read.py", {zorq::py::OpenffReadScript, sizeof zorq::py::OpenffReadScript - 1}},
    };
    for (const Case& c : cases) {
        const std::string expected = file_bytes(std::string(ZORQ_SCRIPTS_DIR) + "/" + c.file);
        EXPECT_FALSE(expected.empty()) << c.file;
        EXPECT_EQ(c.text, expected) << c.file;
    }
}
