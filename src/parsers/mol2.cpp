/*
 * Reads Tripos MOL2 text line by line and hands each line to the reader of the "@<TRIPOS>" section
 * open above it; every reader appends to one shared Mol2Data. Atom and bond numbers are shifted by
 * `first_atom`, the count of atoms read before the current MOLECULE record. Each record's bonds
 * are checked once the next MOLECULE header or the end of the text closes the record. parse_mol2
 * and parse_mol2_as_system both call parse_mol2_internal and keep different parts of its result.
 * write_mol2_full goes the other way, writing one record in fixed-width columns, with a CRYSIN
 * line computed from the cell when asked.
 */
#include "parsers/mol2.hpp"

#include <cmath>
#include <cstddef>

#include "support/bounds.hpp"
#include "support/format.hpp"
#include "support/letter_case.hpp"
#include "support/number_text.hpp"
#include "support/utf8.hpp"

namespace zorq::parsers {

namespace {

using Tokens = std::vector<std::string_view>;

constexpr double kDegToRad = 0.017453292519943295;

// Atom numbers count from 1; a 0 would wrap around as a 0-based index.
Result<std::size_t> read_index(std::string_view token) {
    auto number = text::parse_uint<std::size_t>(token);
    if (!number) return std::unexpected(number.error());
    // Without this check, `*number - 1` would wrap to the largest size_t and later pass as an
    // enormous index.
    if (*number == 0) return fail("Invalid atom number 0 (atoms are numbered from 1)");
    return *number - 1;
}

// `first_atom` is the number of atoms read before the current record: atom
// numbers count within their record.
Status read_atom(const Tokens& t, std::size_t first_atom, Mol2Data& data) {
    // A line of fewer than six tokens is skipped, not refused, so a truncated atom line adds no
    // atom.
    if (t.size() < 6) return {};
    auto id = read_index(t[0]);
    if (!id) return std::unexpected(id.error());
    Atom atom;
    for (int axis = 0; axis < 3; ++axis) {
        auto value = text::parse_f64(t[2 + static_cast<std::size_t>(axis)]);
        if (!value) return std::unexpected(value.error());
        atom.pos[axis] = *value;
    }
    atom.id = first_atom + *id;
    atom.res_name = data.name;
    atom.atom_type = std::string(t[5]);
    // The element is the SYBYL type up to its first dot, so "C.ar" gives "C" and "Cl" stays "Cl".
    atom.element = std::string(t[5].substr(0, t[5].find('.')));
    // The charge is the ninth token when present; a missing or unreadable charge leaves the atom's
    // default or becomes 0.0.
    if (t.size() >= 9) atom.charge = text::parse_f64(t[8]).value_or(0.0);
    data.atoms.push_back(std::move(atom));
    return {};
}

double bond_order(std::string_view type) {
    // "am" is read as 1.5 like "ar", and bond_type below writes every 1.5 back as "ar".
    if (type == "ar" || type == "am") return 1.5;
    if (type == "2") return 2.0;
    if (type == "3") return 3.0;
    return 1.0;
}

Status read_bond(const Tokens& t, std::size_t first_atom, Mol2Data& data) {
    if (t.size() < 4) return {};
    auto i = read_index(t[1]);
    if (!i) return std::unexpected(i.error());
    auto j = read_index(t[2]);
    if (!j) return std::unexpected(j.error());
    data.bonds.push_back({first_atom + *i, first_atom + *j, bond_order(t[3])});
    return {};
}

// A record's bonds count positions among that record's atoms, which may
// come after them; one that names an atom the record does not hold would
// join atoms the file never bonded.
Status check_record_bonds(const Mol2Data& data, std::size_t first_atom, std::size_t first_bond) {
    const std::size_t n_atoms = data.atoms.size() - first_atom;
    for (std::size_t k = first_bond; k < data.bonds.size(); ++k) {
        const Bond& bond = data.bonds[k];
        // The subtractions cannot wrap, because every bond of this record had first_atom added by
        // read_bond. For example, with first_atom 5 and a 3-atom record, the bond "1 2 4" stores j
        // = 8, and 8 - 5 = 3 >= 3 fails, reporting atoms 2 and 4 of 3.
        if (bond.i - first_atom >= n_atoms || bond.j - first_atom >= n_atoms) {
            return std::unexpected(bond_beyond_atoms(bond.i - first_atom + 1, bond.j - first_atom + 1, n_atoms));
        }
    }
    return {};
}

// Lengths a, b, c and angles alpha, beta, gamma: a along x, b in the xy plane.
Status read_crysin(const Tokens& t, Mol2Data& data) {
    if (t.size() < 6) return {};
    double v[6];
    for (std::size_t k = 0; k < 6; ++k) {
        auto value = text::parse_f64(t[k]);
        if (!value) return std::unexpected(value.error());
        v[k] = *value;
    }
    const double a = v[0], b = v[1], c = v[2];
    const double alpha = v[3] * kDegToRad, beta = v[4] * kDegToRad, gamma = v[5] * kDegToRad;
    const Vec3 va{a, 0.0, 0.0};
    const Vec3 vb{b * std::cos(gamma), b * std::sin(gamma), 0.0};
    const double x3 = c * std::cos(beta);
    const double y3 = c * (std::cos(alpha) - std::cos(beta) * std::cos(gamma)) / std::sin(gamma);
    // The z component follows from |c| = c, as the other two components are already fixed. For a =
    // b = c = 10 with all angles 90, vb is about (0, 10, 0) and vc about (0, 0, 10).
    const Vec3 vc{x3, y3, std::sqrt(c * c - x3 * x3 - y3 * y3)};
    // The cell vectors are stored as columns, and parse_mol2_as_system reads them back out with
    // column().
    data.cell = Mat3::from_columns(va, vb, vc);
    return {};
}

std::string fixed(double v, int decimals, std::size_t width) {
    return text::pad(text::fmt_fixed(v, decimals), width, text::Align::Right);
}

std::string right(const std::string& s, std::size_t width) { return text::pad(s, width, text::Align::Right); }
std::string left(const std::string& s, std::size_t width) { return text::pad(s, width, text::Align::Left); }

// Fields are read back as white-space separated tokens: an empty name, or
// one with blanks inside, would move the fields after it (the charge lost,
// a type read as a coordinate). Blank runs become underscores.
std::string token(std::string_view field, const char* if_empty) {
    std::string out;
    for (std::string_view word : text::split_whitespace(field)) {
        if (!out.empty()) out += '_';
        out += word;
    }
    // For example, "C 1" becomes "C_1", and an empty or all-blank field becomes `if_empty`.
    return out.empty() ? if_empty : out;
}

const char* bond_type(double order) {
    // Orders within 0.1 of 1.5, 2 or 3 get those types, and anything else is written as a single
    // bond.
    if (std::abs(order - 1.5) < 0.1) return "ar";
    if (std::abs(order - 2.0) < 0.1) return "2";
    if (std::abs(order - 3.0) < 0.1) return "3";
    return "1";
}

double angle_deg(const Vec3& u, const Vec3& v) { return std::acos(u.dot(v) / (u.norm() * v.norm())) * kRadToDeg; }

}  // namespace

// Several MOLECULE records (one per ligand, say) read as one system: each
// record's atom numbers and bond positions continue after the atoms of the
// records before it.
Result<Mol2Data> parse_mol2_internal(std::string_view text) {
    Mol2Data data;
    std::string_view section;  // none open before the first header
    bool in_record = false;    // whether a MOLECULE header was read
    std::size_t first_atom = 0, first_bond = 0;
    for (std::string_view raw : text::split_lines(text)) {
        const std::string_view line = text::trim(raw);
        // Comment lines starting with '#' and blank lines are dropped before any section sees
        // them.
        if (line.empty() || line.front() == '#') continue;
        if (line.starts_with("@<TRIPOS>")) {
            // Any section name other than the four handled below still opens, and its lines are
            // ignored until the next header.
            section = line.substr(9);
            if (section == "MOLECULE") {
                if (in_record) {
                    // A record is checked only when another MOLECULE header closes it, which is
                    // why the check must run before the offsets move on.
                    auto ok = check_record_bonds(data, first_atom, first_bond);
                    if (!ok) return std::unexpected(ok.error());
                    first_atom = data.atoms.size();
                    first_bond = data.bonds.size();
                }
                in_record = true;
            }
            continue;
        }
        Status status;
        if (section == "MOLECULE") {
            // Only the first name line of the first record is kept, so the count line after it,
            // and the names of later records, are ignored. Atoms read earlier get an empty residue
            // name.
            if (data.name.empty()) data.name = std::string(line);
        } else if (section == "ATOM") {
            status = read_atom(text::split_whitespace(line), first_atom, data);
        } else if (section == "BOND") {
            status = read_bond(text::split_whitespace(line), first_atom, data);
        } else if (section == "CRYSIN") {
            status = read_crysin(text::split_whitespace(line), data);
        }
        if (!status) return std::unexpected(status.error());
    }
    // This closes the last record; a text without any MOLECULE header is checked as one record
    // starting at atom 0.
    if (auto ok = check_record_bonds(data, first_atom, first_bond); !ok) return std::unexpected(ok.error());
    return data;
}

Result<MoleculeTemplate> parse_mol2(std::string_view text) {
    auto data = parse_mol2_internal(text);
    if (!data) return std::unexpected(data.error());
    return MoleculeTemplate{std::move(data->atoms), std::move(data->bonds)};
}

Result<System> parse_mol2_as_system(std::string_view text) {
    auto data = parse_mol2_internal(text);
    if (!data) return std::unexpected(data.error());
    const Mat3 cell = data->cell.value_or(Mat3::diagonal(20.0, 20.0, 20.0));
    const Vec3 a = cell.column(0), b = cell.column(1), c = cell.column(2);
    // The nine values are passed as a, b and c in turn, three components each.
    System system({a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z});
    system.atoms = std::move(data->atoms);
    system.bonds = std::move(data->bonds);
    return system;
}

std::string write_mol2_full(const System& system, bool with_crysin) {
    std::string out = "@<TRIPOS>MOLECULE\nZORQ_System\n";
    // The counts line gives atoms, bonds, one substructure and zero features and sets.
    out += right(text::to_text(system.atoms.size()), 5) + " " + right(text::to_text(system.bonds.size()), 5) + " " +
           right("1", 5) + " " + right("0", 5) + " " + right("0", 5) + "\n";
    out += "SMALL\nUSER_CHARGES\n\n@<TRIPOS>ATOM\n";
    for (const Atom& atom : system.atoms) {
        const std::string name = token(atom.element, "X");
        // An atom type of "XX" is replaced by the element symbol.
        const std::string type = token(atom.atom_type == "XX" ? atom.element : atom.atom_type, "X");
        // A residue number of 0 is written as 1.
        const std::size_t res_id = atom.res_id == 0 ? 1 : atom.res_id;
        const std::string res_name = token(text::to_upper(atom.res_name), "RES");
        // Atom ids are stored from 0 and written from 1. Bonds below are renumbered 1, 2, … in
        // vector order, with their atom indices also shifted by one.
        out += right(text::to_text(atom.id + 1), 7) + " " + left(name, 8) + " " + fixed(atom.pos.x, 6, 10) + " " +
               fixed(atom.pos.y, 6, 10) + " " + fixed(atom.pos.z, 6, 10) + " " + left(type, 8) + " " +
               right(text::to_text(res_id), 5) + " " + left(res_name, 8) + " " + fixed(atom.charge, 6, 10) + "\n";
    }
    out += "@<TRIPOS>BOND\n";
    std::size_t k = 0;
    for (const Bond& bond : system.bonds) {
        out += right(text::to_text(++k), 6) + " " + right(text::to_text(bond.i + 1), 6) + " " +
               right(text::to_text(bond.j + 1), 6) + " " + right(bond_type(bond.order), 3) + "\n";
    }
    if (with_crysin) {
        const Vec3 a = system.cell.column(0), b = system.cell.column(1), c = system.cell.column(2);
        out += "@<TRIPOS>CRYSIN\n";
        // The angles follow CRYSIN order: alpha between b and c, beta between a and c, gamma
        // between a and b, matching what read_crysin builds from.
        out += fixed(a.norm(), 4, 10) + " " + fixed(b.norm(), 4, 10) + " " + fixed(c.norm(), 4, 10) + " " +
               fixed(angle_deg(b, c), 4, 10) + " " + fixed(angle_deg(a, c), 4, 10) + " " +
               fixed(angle_deg(a, b), 4, 10) + " 1 1\n";
    }
    return out;
}

}  // namespace zorq::parsers
