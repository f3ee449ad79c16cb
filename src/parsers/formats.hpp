// Which reader or writer a file goes to, chosen by its extension. Each place
// that reads or writes files by name has its own rules (the names it takes,
// whether case matters, what it says of any other name); they are written
// here as data, side by side, and one function per direction applies them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "support/error.hpp"
#include "support/path.hpp"

namespace zorq::parsers {

enum class FileFormat { mol, mol2, gro, lammps };

struct FormatName {
    std::string_view name;  // an extension without its dot, or a `format=` value
    FileFormat format;
};

struct FormatRules {
    std::span<const FormatName> names;
    bool ignore_case;                         // names compared in lower case
    std::string_view refusal;                 // for any other name; "{}" stands for it
    std::optional<FileFormat> otherwise = {};  // taken instead of refusing
    std::string (*extension_of)(std::string_view path) = file_extension;
};

// The text after the last '.' of the whole path, directories included. The
// analyzer has always gone by how the path ends, so a file named ".gro" is GRO.
std::string path_ending(std::string_view path);

// The format of the file at `path`; `named` (an explicit `format=`), when
// given, stands instead of the extension.
Result<FileFormat> reader_format(const FormatRules& rules, std::string_view path,
                                 std::optional<std::string_view> named = {});

// The format to write the file at `path` in.
Result<FileFormat> writer_format(const FormatRules& rules, std::string_view path);

inline constexpr FormatName mol2_only[] = {{"mol2", FileFormat::mol2}};
inline constexpr FormatName mol_or_mol2[] = {{"mol", FileFormat::mol}, {"mol2", FileFormat::mol2}};
inline constexpr FormatName template_names[] = {
    {"mol", FileFormat::mol}, {"sdf", FileFormat::mol}, {"mol2", FileFormat::mol2}};
inline constexpr FormatName trajectory_names[] = {{"gro", FileFormat::gro}};

// System.from_file and System.to_file.
inline constexpr FormatRules system_reading{mol2_only, true, "Only .mol2 is supported for System.from_file currently"};
inline constexpr FormatRules system_writing{mol2_only, true, "Only .mol2 is supported for to_file currently"};
// Molecule.from_file and Molecule.to_file.
inline constexpr FormatRules molecule_reading{mol_or_mol2, true, "Unsupported file format: {}"};
inline constexpr FormatRules molecule_writing{mol_or_mol2, true, "Supported formats for Molecule.to_file: .mol, .mol2"};
// zorq-build's output and the builder's templates.
inline constexpr FormatRules build_output{mol2_only, false, "Unsupported output format: {}. Use .mol2"};
inline constexpr FormatRules template_reading{template_names, false,
                                              "Unsupported template format: {}. Only .mol2 and .mol are supported."};
// zorq-analyze's trajectories: anything not GRO is read as a LAMMPS dump.
inline constexpr FormatRules trajectory_reading{trajectory_names, true, "", FileFormat::lammps, path_ending};

}  // namespace zorq::parsers
