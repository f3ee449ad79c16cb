/*
 * Checks which FileFormat each caller's rules choose for a path, or the exact message when they
 * refuse. Reads go through reader_format, which also takes an optional format name that takes the
 * place of the extension; writes go through writer_format with the path alone. The rule sets
 * differ in case sensitivity and in which extensions they accept. Trajectory reading never refuses
 * and falls back to LAMMPS.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "parsers/formats.hpp"

using namespace zorq;
using parsers::FileFormat;

namespace {

// Chooses which of the two dispatch functions a case calls.
enum class Direction { read, write };

// named is passed only on reads, and message is compared only when format is empty.
struct DispatchCase {
    const parsers::FormatRules& rules;
    Direction direction;
    std::string path;
    std::optional<std::string> named;
    std::optional<FileFormat> format;  // empty: refused with `message`
    std::string message;
};

TEST(FormatDispatch, EachCallersRules) {
    using enum Direction;
    // ".mol" alone counts as having no extension for templates, yet "dir/.gro" is a GRO
    // trajectory, because trajectories test how the whole path string ends. The "\xff" extension
    // is not valid text, so the build message shows it as empty.
    const DispatchCase cases[] = {
        // System.from_file: .mol2 in any case; an explicit format stands instead of the extension.
        {parsers::system_reading, read, "dir/a.MOL2", std::nullopt, FileFormat::mol2, ""},
        {parsers::system_reading, read, "there.xyz", "Mol2", FileFormat::mol2, ""},
        {parsers::system_reading, read, "there.mol2", ".mol2", std::nullopt,
         "Only .mol2 is supported for System.from_file currently"},
        {parsers::system_reading, read, "noext", std::nullopt, std::nullopt,
         "Only .mol2 is supported for System.from_file currently"},
        // System.to_file.
        {parsers::system_writing, write, "out.Mol2", std::nullopt, FileFormat::mol2, ""},
        {parsers::system_writing, write, "out.mol", std::nullopt, std::nullopt,
         "Only .mol2 is supported for to_file currently"},
        // Molecule.from_file names what it refuses, in lower case.
        {parsers::molecule_reading, read, "W.MOL2", std::nullopt, FileFormat::mol2, ""},
        {parsers::molecule_reading, read, "w.xyz", "MOL", FileFormat::mol, ""},
        {parsers::molecule_reading, read, "w.SDF", std::nullopt, std::nullopt, "Unsupported file format: sdf"},
        {parsers::molecule_reading, read, "w.mol", "PDB", std::nullopt, "Unsupported file format: pdb"},
        {parsers::molecule_reading, read, "noext", std::nullopt, std::nullopt, "Unsupported file format: "},
        // Molecule.to_file.
        {parsers::molecule_writing, write, "w.MOL", std::nullopt, FileFormat::mol, ""},
        {parsers::molecule_writing, write, "w.mol2", std::nullopt, FileFormat::mol2, ""},
        {parsers::molecule_writing, write, "w.sdf", std::nullopt, std::nullopt,
         "Supported formats for Molecule.to_file: .mol, .mol2"},
        // zorq-build's output: case matters, and a name that is not valid text is not quoted.
        {parsers::build_output, write, "out.mol2", std::nullopt, FileFormat::mol2, ""},
        {parsers::build_output, write, "out.MOL2", std::nullopt, std::nullopt,
         "Unsupported output format: MOL2. Use .mol2"},
        {parsers::build_output, write, "dir/.mol2", std::nullopt, std::nullopt,
         "Unsupported output format: . Use .mol2"},
        {parsers::build_output, write, "out.\xff", std::nullopt, std::nullopt,
         "Unsupported output format: . Use .mol2"},
        // Templates: .sdf reads as MOL; case matters.
        {parsers::template_reading, read, "w.sdf", std::nullopt, FileFormat::mol, ""},
        {parsers::template_reading, read, "w.mol", std::nullopt, FileFormat::mol, ""},
        {parsers::template_reading, read, "w.mol2", std::nullopt, FileFormat::mol2, ""},
        {parsers::template_reading, read, "water.MOL", std::nullopt, std::nullopt,
         "Unsupported template format: MOL. Only .mol2 and .mol are supported."},
        {parsers::template_reading, read, ".mol", std::nullopt, std::nullopt,
         "Unsupported template format: . Only .mol2 and .mol are supported."},
        // Trajectories go by how the whole path ends; everything else is a LAMMPS dump.
        {parsers::trajectory_reading, read, "run.GRO", std::nullopt, FileFormat::gro, ""},
        {parsers::trajectory_reading, read, "dir/.gro", std::nullopt, FileFormat::gro, ""},
        {parsers::trajectory_reading, read, "run.gro/", std::nullopt, FileFormat::lammps, ""},
        {parsers::trajectory_reading, read, "a.gro.d/dump", std::nullopt, FileFormat::lammps, ""},
        {parsers::trajectory_reading, read, "noext", std::nullopt, FileFormat::lammps, ""},
    };
    for (const DispatchCase& c : cases) {
        // Labels every failure with the path and any named format.
        SCOPED_TRACE(c.path + (c.named ? " as " + *c.named : ""));
        // named is ignored for writes because writer_format takes no format name.
        Result<FileFormat> got = c.direction == read ? parsers::reader_format(c.rules, c.path, c.named)
                                                     : parsers::writer_format(c.rules, c.path);
        if (c.format) {
            // On an unexpected refusal the error message is printed.
            ASSERT_TRUE(got.has_value()) << got.error().message();
            EXPECT_EQ(*got, *c.format);
        } else {
            ASSERT_FALSE(got.has_value());
            // The whole message text must match, including case and punctuation.
            EXPECT_EQ(got.error().message(), c.message);
        }
    }
}

}  // namespace
