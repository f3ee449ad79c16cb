#include "parsers/mol.hpp"

#include <cmath>
#include <cstddef>
#include <vector>

#include "support/bounds.hpp"
#include "support/format.hpp"
#include "support/number_text.hpp"
#include "support/utf8.hpp"

namespace zorq::parsers {

namespace {

// Bytes `first` to `last` of the line (counted from 1, both included),
// clipped to the line and trimmed.
std::string_view field(std::string_view line, std::size_t first, std::size_t last) {
    if (line.size() < first) return {};
    return text::trim(line.substr(first - 1, last - first + 1));
}

// Counts and atom numbers: anything unreadable is 0.
std::size_t read_count(std::string_view s) { return text::parse_uint<std::size_t>(s).value_or(0); }

// The V2000 bond type 4 is aromatic; an unreadable type is a single bond.
double read_bond_order(std::string_view line) {
    if (line.size() < 9) return 1.0;
    auto value = text::parse_f64(field(line, 7, 9));
    if (!value) return 1.0;
    return *value == 4.0 ? 1.5 : *value;
}

}  // namespace

Result<MoleculeTemplate> parse_mol(std::string_view text) {
    const std::string_view record = text.substr(0, text.find("$$$$"));
    const std::vector<std::string_view> lines = text::split_lines(record);
    if (lines.size() < 4) return fail("Unexpected EOF in MOL counts line");

    const std::string title(text::trim(lines[0]));
    const std::string_view counts = lines[3];
    if (counts.find("V3000") != std::string_view::npos) {
        return fail("V3000 is not supported yet, please use V2000");
    }
    if (counts.size() < 6) return fail(text::format("Invalid MOL counts line: '{}'", counts));
    const std::size_t n_atoms = read_count(field(counts, 1, 3));
    const std::size_t n_bonds = read_count(field(counts, 4, 6));

    MoleculeTemplate tmpl;
    // A short atom line gives no atom but keeps its number, so bond atom
    // numbers name atom lines: line k is atom `atom_of_line[k]`, or none.
    constexpr std::size_t kNoAtom = static_cast<std::size_t>(-1);
    std::vector<std::size_t> atom_of_line;
    std::size_t next = 4;
    for (std::size_t k = 0; k < n_atoms; ++k, ++next) {
        if (next >= lines.size()) return fail("Unexpected EOF in atoms block");
        const std::string_view line = lines[next];
        atom_of_line.push_back(line.size() < 34 ? kNoAtom : tmpl.atoms.size());
        if (line.size() < 34) continue;
        Vec3 pos;
        for (int axis = 0; axis < 3; ++axis) {
            const std::size_t first = 1 + 10 * static_cast<std::size_t>(axis);
            auto value = text::parse_f64(field(line, first, first + 9));
            if (!value) return std::unexpected(value.error());
            pos[axis] = *value;
        }
        const std::string_view element = field(line, 32, 34);
        // Columns cut through a multi-byte character leave bytes that are
        // no text at all; such a symbol must not travel further.
        if (!text::is_valid_utf8(element)) return fail(text::format("Invalid MOL atom line: '{}'", line));
        Atom atom;
        atom.pos = pos;
        atom.id = k;
        atom.res_name = title;
        atom.element = std::string(element);
        tmpl.atoms.push_back(std::move(atom));
    }

    for (std::size_t k = 0; k < n_bonds; ++k, ++next) {
        if (next >= lines.size()) return fail("Unexpected EOF in bonds block");
        const std::string_view line = lines[next];
        if (line.size() < 6) continue;
        const std::size_t a = read_count(field(line, 1, 3));
        const std::size_t b = read_count(field(line, 4, 6));
        if (a == 0 || b == 0) continue;
        tmpl.bonds.push_back({a - 1, b - 1, read_bond_order(line)});
    }

    // Bond atom numbers name atom lines; one that names no atom read (past
    // the block, or a short line) has nothing to join.
    for (Bond& bond : tmpl.bonds) {
        for (std::size_t* end : {&bond.i, &bond.j}) {
            if (*end >= atom_of_line.size()) {
                return std::unexpected(bond_beyond_atoms(bond.i + 1, bond.j + 1, tmpl.atoms.size()));
            }
            if (atom_of_line[*end] == kNoAtom) {
                return fail(text::format("Bond between atoms {} and {} names atom {}, whose line gave no atom",
                                         bond.i + 1, bond.j + 1, *end + 1));
            }
        }
        bond = {atom_of_line[bond.i], atom_of_line[bond.j], bond.order};
    }
    return tmpl;
}

Result<std::string> write_mol(const MoleculeTemplate& tmpl, std::string_view name) {
    using text::Align;
    auto right = [](const std::string& s, std::size_t width) { return text::pad(s, width, Align::Right); };
    auto has_line_break = [](std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; };

    // The counts, coordinates, symbols and bond types have fixed columns,
    // and the reader takes the columns as they stand: a wider value would
    // read back as another molecule, or not at all.
    if (tmpl.atoms.size() > 999)
        return fail(
            text::format("MOL V2000 holds at most 999 atoms, and this molecule has {}: write it as MOL2 "
                         "(.mol2), which holds any number",
                         tmpl.atoms.size()));
    if (tmpl.bonds.size() > 999)
        return fail(
            text::format("MOL V2000 holds at most 999 bonds, and this molecule has {}: write it as MOL2 "
                         "(.mol2), which holds any number",
                         tmpl.bonds.size()));
    if (has_line_break(name))
        return fail(text::format("A MOL title is one line, and the name {} holds a line break", text::fmt_debug(name)));
    // The reader ends the record at the first "$$$$", wherever it stands.
    if (name.find("$$$$") != std::string_view::npos)
        return fail(text::format("A MOL title cannot hold \"$$$$\", which ends a record, and the name {} does",
                                 text::fmt_debug(name)));

    std::string out;
    out += name;
    out += "\n  ZORQ-v0.9.1\n\n";
    out += right(text::to_text(tmpl.atoms.size()), 3) + right(text::to_text(tmpl.bonds.size()), 3) +
           "  0  0  0  0  0  0  0  0999 V2000\n";
    for (std::size_t k = 0; k < tmpl.atoms.size(); ++k) {
        const Atom& atom = tmpl.atoms[k];
        for (int axis = 0; axis < 3; ++axis) {
            const std::string coordinate = text::fmt_fixed(atom.pos[axis], 4);
            if (coordinate.size() > 10)
                return fail(
                    text::format("MOL V2000 holds coordinates of at most 10 characters, and atom {} has {}: "
                                 "write it as MOL2 (.mol2), which holds any coordinate",
                                 k + 1, coordinate));
            out += right(coordinate, 10);
        }
        if (atom.element.size() > 3 || has_line_break(atom.element))
            return fail(
                text::format("MOL V2000 holds element symbols of at most 3 bytes on one line, and atom {} has "
                             "{}: write it as MOL2 (.mol2)",
                             k + 1, text::fmt_debug(atom.element)));
        out += " " + text::pad(atom.element, 3, Align::Left) + " 0  0  0  0  0  0  0  0  0  0  0  0\n";
    }
    for (std::size_t k = 0; k < tmpl.bonds.size(); ++k) {
        const Bond& bond = tmpl.bonds[k];
        // Adding 0.0 keeps a rounded -0 from printing with its sign.
        const std::string type = std::abs(bond.order - 1.5) < 0.1 ? "4" : text::fmt_float(std::round(bond.order) + 0.0);
        if (type.size() > 3)
            return fail(
                text::format("MOL V2000 holds bond types of at most 3 characters, and bond {} would have {} "
                             "digits: write it as MOL2 (.mol2)",
                             k + 1, type.size()));
        out += right(text::to_text(bond.i + 1), 3) + right(text::to_text(bond.j + 1), 3) + right(type, 3) +
               "  0  0  0  0\n";
    }
    out += "M  END\n";
    return out;
}

}  // namespace zorq::parsers
