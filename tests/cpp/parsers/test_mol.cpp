/*
 * Checks the MOL V2000 reader parse_mol and writer write_mol, which meet in MoleculeTemplate with
 * its atoms and bonds. Reader tests build records from fixed-column lines with record and
 * two_atoms_with_bond, or read an SD text of two records of which only the first is taken. Writer
 * tests compare exact text, try each column limit against its refusal message, and read the
 * written text back. Each SD check runs twice, as written and through with_crlf.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_ends.hpp"
#include "parsers/mol.hpp"

using namespace zorq;
using parsers::parse_mol;
using parsers::write_mol;

namespace {

// Fixed V2000 columns: x, y, z in three ten-wide fields, then a space and the element field from
// byte 31. Cutting kAtomC at 33 bytes ends the line inside that field.
const std::string kAtomC = "    1.0000    2.0000   -3.5000 C   0  0  0  0  0  0  0  0  0  0  0  0";
const std::string kAtomO = "   -0.5000    0.0000    1.2500 O   0  0  0  0  0  0  0  0  0  0  0  0";

// A record with an empty header, the given counts line and body lines.
std::string record(const std::string& counts, const std::vector<std::string>& body) {
    // The title line and two empty lines come before the counts line; the title is what every atom
    // gets as res_name.
    std::string out = "title\n\n\n" + counts + "\n";
    for (const std::string& line : body) out += line + "\n";
    return out;
}

std::string two_atoms_with_bond(const std::string& bond_line) {
    return record("  2  1  0  0  0  0  0  0  0  0999 V2000", {kAtomC, kAtomO, bond_line, "M  END"});
}

// Holds three atoms, two bonds, an M  CHG line, a data item and then a second record after $$$$,
// which parse_mol does not read.
const char* kSdf =
    "  ethanal  \n"
    "  some program line\n"
    "\n"
    "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
    "    1.0000    2.0000   -3.5000 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "   -0.5000    0.0000    1.2500 O   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "    0.0000    0.0000    1e-3   Cl  0  0  0  0  0  0  0  0  0  0  0  0\n"
    "  1  2  2  0  0  0  0\n"
    "  1  3  4  0  0  0  0\n"
    "M  CHG  1   2  -1\n"
    "M  END\n"
    "> <prop>\n"
    "value\n"
    "\n"
    "$$$$\n"
    "second\n"
    "\n"
    "\n"
    "  1  0  0  0  0  0  0  0  0  0999 V2000\n"
    "    9.0000    9.0000    9.0000 N   0  0  0  0  0  0  0  0  0  0  0  0\n"
    "M  END\n"
    "$$$$\n";

}  // namespace

TEST(MolRead, FirstRecordOfAnSdFileWithLfOrCrlfLineEnds) {
    for (const std::string& text : {std::string(kSdf), with_crlf(kSdf)}) {
        auto tmpl = parse_mol(text);
        ASSERT_TRUE(tmpl.has_value()) << tmpl.error().message();
        ASSERT_EQ(tmpl->atoms.size(), 3u);
        const std::vector<std::string> elements = {"C", "O", "Cl"};
        const std::vector<Vec3> positions = {{1.0, 2.0, -3.5}, {-0.5, 0.0, 1.25}, {0.0, 0.0, 0.001}};
        for (std::size_t k = 0; k < 3; ++k) {
            const Atom& atom = tmpl->atoms[k];
            EXPECT_EQ(atom.element, elements[k]);
            EXPECT_EQ(atom.pos, positions[k]);
            EXPECT_EQ(atom.id, k);
            // The title is trimmed of its spaces before it becomes res_name.
            EXPECT_EQ(atom.res_name, "ethanal");
            // MOL atom lines carry no atom type or partial charge, so "XX" and 0 appear, and the M
            // CHG line does not set formal_charge.
            EXPECT_EQ(atom.atom_type, "XX");
            EXPECT_EQ(atom.charge, 0.0);
            EXPECT_EQ(atom.formal_charge, 0.0f);
            EXPECT_EQ(atom.res_id, 0u);
        }
        ASSERT_EQ(tmpl->bonds.size(), 2u);
        EXPECT_EQ(tmpl->bonds[0].i, 0u);
        EXPECT_EQ(tmpl->bonds[0].j, 1u);
        EXPECT_EQ(tmpl->bonds[0].order, 2.0);
        EXPECT_EQ(tmpl->bonds[1].j, 2u);
        // Bond type 4 is read as order 1.5, and atom numbers counted from 1 become indices from 0.
        EXPECT_EQ(tmpl->bonds[1].order, 1.5);
    }
}

TEST(MolRead, RefusedTexts) {
    const std::string counts = "  2  1  0  0  0  0  0  0  0  0999 V2000";
    struct Case {
        std::string text;
        std::string message;
    };
    // A counts line under six bytes is refused, and V3000 is refused even on a bare line. Counts
    // promising more lines than the text holds give an EOF message for that block. A bond naming a
    // line past the count, or a line too short to give an atom, is refused with both atom numbers.
    const std::vector<Case> cases = {
        {"", "Unexpected EOF in MOL counts line"},
        {"title\n\n\n", "Unexpected EOF in MOL counts line"},
        {"$$$$\n" + std::string(kSdf), "Unexpected EOF in MOL counts line"},
        {record("  1  0  0  0  0  0  0  0  0  0999 V3000", {kAtomC}), "V3000 is not supported yet, please use V2000"},
        {"t\n\n\nV3000", "V3000 is not supported yet, please use V2000"},
        {"t\n\n\n  1 0", "Invalid MOL counts line: '  1 0'"},
        {record(counts, {kAtomC}), "Unexpected EOF in atoms block"},
        {record(counts, {kAtomC, kAtomO}), "Unexpected EOF in bonds block"},
        {record(counts, {kAtomC, "   -0.5000       abc    1.2500 O   0", "  1  2  1"}), "invalid float literal"},
        {record(counts, {kAtomC, "   -0.5000    0.0000           O   0", "  1  2  1"}),
         "cannot parse float from empty string"},
        {record(counts, {kAtomC, kAtomO, "  1  3  1"}),
         "Bond between atoms 1 and 3 names an atom that was not read (2 atoms)"},
        // The first atom line is too short to give an atom, so atom 1 does not exist.
        {record(counts, {kAtomC.substr(0, 33), kAtomO, "  1  2  1"}),
         "Bond between atoms 1 and 2 names atom 1, whose line gave no atom"},
        {record("  3  1", {kAtomO, kAtomC.substr(0, 33), kAtomC, "  3  2  1"}),
         "Bond between atoms 3 and 2 names atom 2, whose line gave no atom"},
        // A bond block cut short is reported before the bonds are checked.
        {record(counts, {kAtomC.substr(0, 33), kAtomO}), "Unexpected EOF in bonds block"},
        {record("  1  0", {"    1.0000    2.0000   -3.5000 CC\xC3\xA9  0"}),
         "Invalid MOL atom line: '    1.0000    2.0000   -3.5000 CC\xC3\xA9  0'"},
    };
    for (const Case& c : cases) {
        auto tmpl = parse_mol(c.text);
        ASSERT_FALSE(tmpl.has_value()) << c.text;
        EXPECT_EQ(tmpl.error().message(), c.message) << c.text;
    }
}

TEST(MolRead, UnreadableCountsAndShortLinesAreNoErrors) {
    // A counts field that is not a number gives an empty template rather than an error, and the
    // atom line after it is not taken.
    auto no_counts = parse_mol(record("abc  1  0  0  0  0  0  0  0  0999 V2000", {kAtomC}));
    ASSERT_TRUE(no_counts.has_value());
    EXPECT_TRUE(no_counts->atoms.empty());
    EXPECT_TRUE(no_counts->bonds.empty());

    // Six bytes, the two three-wide count fields, are enough for a counts line.
    auto six_bytes = parse_mol(record("  1  0", {kAtomC}));
    ASSERT_TRUE(six_bytes.has_value());
    EXPECT_EQ(six_bytes->atoms.size(), 1u);

    // A 33-byte atom line gives no atom but still takes its id; 34 bytes is enough.
    auto skipped = parse_mol(record("  3  0", {kAtomC.substr(0, 33), kAtomO, kAtomC.substr(0, 34)}));
    ASSERT_TRUE(skipped.has_value());
    ASSERT_EQ(skipped->atoms.size(), 2u);
    // ids follow line position, so the second and third lines give ids 1 and 2 although the first
    // gave no atom.
    EXPECT_EQ(skipped->atoms[0].id, 1u);
    EXPECT_EQ(skipped->atoms[0].element, "O");
    EXPECT_EQ(skipped->atoms[1].id, 2u);
    EXPECT_EQ(skipped->atoms[1].element, "C");
}

TEST(MolRead, BondAtomNumbersNameAtomLinesPastAShortOne) {
    // O, a 33-byte line, Cl: bond 1-3 joins O and Cl, bond 3-4 Cl and N.
    const std::string cl = "    0.0000    0.0000    1.0000 Cl  0  0  0  0  0  0  0  0  0  0  0  0";
    const std::string n = "    0.0000    1.0000    0.0000 N   0  0  0  0  0  0  0  0  0  0  0  0";
    auto tmpl = parse_mol(record("  4  2", {kAtomO, kAtomC.substr(0, 33), cl, n, "  1  3  2", "  3  4  1"}));
    ASSERT_TRUE(tmpl.has_value()) << tmpl.error().message();
    ASSERT_EQ(tmpl->atoms.size(), 3u);
    ASSERT_EQ(tmpl->bonds.size(), 2u);
    const std::vector<std::pair<std::string, std::string>> joined = {{"O", "Cl"}, {"Cl", "N"}};
    for (std::size_t k = 0; k < 2; ++k) {
        const Bond& bond = tmpl->bonds[k];
        EXPECT_EQ(tmpl->atoms[bond.i].element, joined[k].first) << k;
        EXPECT_EQ(tmpl->atoms[bond.j].element, joined[k].second) << k;
    }
    // id keeps the line position, so N on the fourth line has id 3 while it sits at index 2.
    EXPECT_EQ(tmpl->atoms[tmpl->bonds[1].j].id, 3u);
    EXPECT_EQ(tmpl->bonds[0].order, 2.0);
}

TEST(MolRead, BondLines) {
    struct Case {
        std::string line;
        bool kept;
        double order;
    };
    // Bond lines use three-wide fields, and the type field, bytes 6 to 8, is read as a number. 4
    // becomes 1.5 and any other number, even 0.5, is kept as the order. A type field that is not a
    // number, blank, absent or shorter than three bytes gives 1.0. A line under six bytes, or an
    // atom number that is 0, negative or not a number, drops the bond without an error.
    const std::vector<Case> cases = {
        {"  1  2  2  0  0  0  0", true, 2.0},
        {"  1  2  4  0  0  0  0", true, 1.5},
        {"  2  1  3", true, 3.0},
        {"  1  2  x  0  0  0  0", true, 1.0},
        {"  1  2   ", true, 1.0},
        {"  1  2", true, 1.0},
        {"  1  2 2", true, 1.0},
        {"+1 +2 0.5", true, 0.5},
        {"  1 2", false, 0.0},
        {"  0  2  1  0  0  0  0", false, 0.0},
        {"  1 -2  1  0  0  0  0", false, 0.0},
        {"  a  2  1  0  0  0  0", false, 0.0},
    };
    for (const Case& c : cases) {
        auto tmpl = parse_mol(two_atoms_with_bond(c.line));
        ASSERT_TRUE(tmpl.has_value()) << c.line << ": " << tmpl.error().message();
        ASSERT_EQ(tmpl->bonds.size(), c.kept ? 1u : 0u) << c.line;
        if (c.kept) {
            EXPECT_EQ(tmpl->bonds[0].order, c.order) << c.line;
        }
    }
}

TEST(MolWrite, ColumnsAndBondTypes) {
    MoleculeTemplate tmpl;
    Atom c, cl;
    c.element = "C";
    c.pos = {0.0, 1.5, -2.25};
    cl.element = "Cl";
    cl.pos = {-10.12346, 0.00004, 3.0};
    tmpl.atoms = {c, cl};
    // Orders become V2000 types: 1.5 and 1.45 give 4, 2.4 gives 2, 2.5 gives 3 and 1.0 gives 1.
    // Indices are written from 1 in stored order, so {1, 0} stays "2 1".
    tmpl.bonds = {{0, 1, 1.5}, {0, 1, 2.4}, {1, 0, 2.5}, {0, 1, 1.0}, {0, 1, 1.45}};
    // Coordinates are rounded to four decimals in ten-wide fields: -10.12346 becomes -10.1235 and
    // 0.00004 becomes 0.0000.
    EXPECT_EQ(write_mol(tmpl, "my molecule").value(),
              "my molecule\n"
              "  ZORQ-v0.9.1\n"
              "\n"
              "  2  5  0  0  0  0  0  0  0  0999 V2000\n"
              "    0.0000    1.5000   -2.2500 C   0  0  0  0  0  0  0  0  0  0  0  0\n"
              "  -10.1235    0.0000    3.0000 Cl  0  0  0  0  0  0  0  0  0  0  0  0\n"
              "  1  2  4  0  0  0  0\n"
              "  1  2  2  0  0  0  0\n"
              "  2  1  3  0  0  0  0\n"
              "  1  2  1  0  0  0  0\n"
              "  1  2  4  0  0  0  0\n"
              "M  END\n");

    // An empty template still gives all header lines, with an empty title and zero counts.
    EXPECT_EQ(write_mol({}, "").value(), "\n  ZORQ-v0.9.1\n\n  0  0  0  0  0  0  0  0  0  0999 V2000\nM  END\n");
}

// Each text holds what its columns can: the widest value, and one past it,
// which is refused with the limit rather than written to read back wrong.
TEST(MolWrite, WhatTheColumnsCannotHoldIsRefused) {
    auto atom_at = [](const char* element, Vec3 pos) {
        Atom atom;
        atom.element = element;
        atom.pos = pos;
        return atom;
    };
    // Bonds join neighbours and wrap at the end so they can outnumber atoms; x repeats every 50
    // atoms, topping out at 73.5, so no coordinate nears ten characters.
    auto chain = [&](std::size_t n_atoms, std::size_t n_bonds) {
        MoleculeTemplate tmpl;
        for (std::size_t k = 0; k < n_atoms; ++k) tmpl.atoms.push_back(atom_at("C", {1.5 * double(k % 50), 0, 0}));
        for (std::size_t k = 0; k < n_bonds; ++k) tmpl.bonds.push_back({k % n_atoms, (k + 1) % n_atoms, 1.0});
        return tmpl;
    };
    auto one = [&](const char* element, Vec3 pos, double order = 1.0) {
        MoleculeTemplate tmpl;
        tmpl.atoms = {atom_at(element, pos), atom_at("C", {})};
        tmpl.bonds = {{0, 1, order}};
        return tmpl;
    };
    struct Case {
        MoleculeTemplate tmpl;
        std::string name;
        std::string refusal;  // empty: written, and reads back with the same counts
    };
    // Widest accepted: 999 atoms and bonds; 99999.99994 and -9999.99994, which round to the ten
    // characters 99999.9999 and -9999.9999; a three-byte element; order 999. One past each: 1000,
    // 123456.5 and -10000.0 at eleven characters, four bytes, and 1e300. Titles fail on either
    // line break or on "$$$$" anywhere, but "a$$$b$" has no four in a row.
    const Case cases[] = {
        {chain(999, 999), "x", ""},
        {chain(1000, 10), "x", "MOL V2000 holds at most 999 atoms, and this molecule has 1000: write it as MOL2"},
        {chain(10, 1000), "x", "MOL V2000 holds at most 999 bonds, and this molecule has 1000: write it as MOL2"},
        {one("C", {}), "two\nlines", "A MOL title is one line, and the name \"two\\nlines\" holds a line break"},
        {one("C", {}), "cr\r", "A MOL title is one line"},
        {one("C", {}), "a$$$$b", "A MOL title cannot hold \"$$$$\", which ends a record, and the name \"a$$$$b\" does"},
        {one("C", {}), "$$$$", "A MOL title cannot hold \"$$$$\""},
        {one("C", {}), "a$$$b$", ""},
        {one("C", {99999.99994, -9999.99994, 0}), "x", ""},
        {one("N", {123456.5, 0, 0}), "x",
         "MOL V2000 holds coordinates of at most 10 characters, and atom 1 has 123456.5000"},
        {one("N", {0, -10000.0, 0}), "x",
         "MOL V2000 holds coordinates of at most 10 characters, and atom 1 has -10000.0000"},
        {one("Abc", {}), "x", ""},
        {one("Abcd", {}), "x",
         "MOL V2000 holds element symbols of at most 3 bytes on one line, and atom 1 has \"Abcd\""},
        {one("C", {}, 999.0), "x", ""},
        {one("C", {}, 1e300), "x",
         "MOL V2000 holds bond types of at most 3 characters, and bond 1 would have 301 digits"},
    };
    for (const Case& c : cases) {
        auto written = write_mol(c.tmpl, c.name);
        if (c.refusal.empty()) {
            ASSERT_TRUE(written) << written.error().message();
            auto back = parse_mol(*written);
            ASSERT_TRUE(back) << back.error().message();
            EXPECT_EQ(back->atoms.size(), c.tmpl.atoms.size());
            EXPECT_EQ(back->bonds.size(), c.tmpl.bonds.size());
            EXPECT_EQ(back->atoms[0].element, c.tmpl.atoms[0].element);
            EXPECT_NEAR(back->atoms[0].pos.x, c.tmpl.atoms[0].pos.x, 1e-4);
        } else {
            ASSERT_FALSE(written) << c.refusal;
            // Only the start of the message is compared, so a case may give a prefix of the full
            // text.
            EXPECT_EQ(written.error().message().substr(0, c.refusal.size()), c.refusal);
        }
    }
}

TEST(MolRoundTrip, AtomsAndBondsComeBack) {
    MoleculeTemplate tmpl;
    const std::vector<std::pair<const char*, Vec3>> atoms = {
        {"C", {-0.988, -0.051, -0.058}}, {"C", {0.459, 0.292, 0.097}},   {"O", {0.842, 1.465, 0.397}},
        {"O", {1.375, -0.749, -0.105}},  {"H", {-1.468, -0.144, 0.937}}, {"Br", {2.375, -0.61849, -12.02301}},
    };
    for (const auto& [element, pos] : atoms) {
        Atom atom;
        atom.element = element;
        atom.pos = pos;
        atom.charge = 0.3;
        atom.atom_type = "C.3";
        tmpl.atoms.push_back(atom);
    }
    tmpl.bonds = {{0, 1, 1.0}, {1, 2, 2.0}, {1, 3, 1.5}, {0, 4, 3.0}, {3, 5, 1.0}};

    // Positions return within 5e-5, half the last of the four written decimals, and orders 1, 2,
    // 1.5 and 3 return exactly through types 1, 2, 4 and 3.
    auto back = parse_mol(write_mol(tmpl, "acid").value());
    ASSERT_TRUE(back.has_value()) << back.error().message();
    ASSERT_EQ(back->atoms.size(), tmpl.atoms.size());
    for (std::size_t k = 0; k < tmpl.atoms.size(); ++k) {
        const Atom& atom = back->atoms[k];
        EXPECT_EQ(atom.element, tmpl.atoms[k].element);
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(atom.pos[axis], tmpl.atoms[k].pos[axis], 5e-5);
        EXPECT_EQ(atom.id, k);
        // res_name comes from the written title, so every atom gets "acid".
        EXPECT_EQ(atom.res_name, "acid");
        // Charges and atom types are not part of the format.
        EXPECT_EQ(atom.charge, 0.0);
        EXPECT_EQ(atom.atom_type, "XX");
    }
    ASSERT_EQ(back->bonds.size(), tmpl.bonds.size());
    for (std::size_t k = 0; k < tmpl.bonds.size(); ++k) {
        EXPECT_EQ(back->bonds[k].i, tmpl.bonds[k].i);
        EXPECT_EQ(back->bonds[k].j, tmpl.bonds[k].j);
        EXPECT_EQ(back->bonds[k].order, tmpl.bonds[k].order);
    }
}
