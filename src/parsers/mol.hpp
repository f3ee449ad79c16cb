// MDL MOL files (connection table V2000): the first record of a MOL or SD
// text read into a template, and a template written back as MOL text.
#pragma once

#include <string>
#include <string_view>

#include "core/builder/types.hpp"
#include "support/error.hpp"

namespace zorq::parsers {

// Coordinates, element symbols and the bond table of the first record;
// every atom's residue name is the record's title.
Result<MoleculeTemplate> parse_mol(std::string_view text);

// The whole MOL text of `tmpl`, titled `name`; refused when a count, a
// coordinate, a symbol or a bond type would not fit its columns or the
// name is more than one line or holds the record end "$$$$", as such a
// text would not read back.
Result<std::string> write_mol(const MoleculeTemplate& tmpl, std::string_view name);

}  // namespace zorq::parsers
