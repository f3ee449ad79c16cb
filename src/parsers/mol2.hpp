// Tripos MOL2 files: MOLECULE, ATOM, BOND and CRYSIN sections read into
// atoms, bonds, a name and an optional cell; systems written back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/builder/system.hpp"
#include "core/builder/types.hpp"
#include "support/error.hpp"
#include "support/vec.hpp"

namespace zorq::parsers {

struct Mol2Data {
    std::optional<Mat3> cell;  // columns are the cell vectors; set by a CRYSIN line
    std::string name;
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
};

Result<Mol2Data> parse_mol2_internal(std::string_view text);

// The atoms and bonds alone.
Result<MoleculeTemplate> parse_mol2(std::string_view text);

// A system in the file's cell, or in a 20 Å cube when the file has none.
Result<System> parse_mol2_as_system(std::string_view text);

std::string write_mol2_full(const System& system, bool with_crysin);

}  // namespace zorq::parsers
