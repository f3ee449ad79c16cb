/*
 * Tests the SMILES reader in its two stages. read turns text into a tree and reports syntax errors
 * with their position. build_graph consumes that tree, joins ring closures and reports ring-bond
 * errors. Table-driven cases check atom kinds and symbols, the parsed fields of bracket atoms, the
 * order of each atom's bond list with its direction flips, bond symmetry in larger molecules, and
 * the exact text of the error messages.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/smiles_reader.hpp"

using namespace zorq;
using namespace zorq::smiles;

namespace {

// Chains the two stages: a read error is passed on unchanged, so build_graph only ever receives a
// tree that read accepted.
Result<SmilesGraph> read_graph(std::string_view text) {
    auto tree = read(text);
    if (!tree) return std::unexpected(tree.error());
    return build_graph(std::move(*tree));
}

SmilesGraph must_read(std::string_view text) {
    auto graph = read_graph(text);
    // The message is built only when reading failed, because error() is called only on the false
    // branch of the ternary. EXPECT rather than ASSERT lets the test go on and still name the text
    // that failed.
    EXPECT_TRUE(graph.has_value()) << text << ": " << (graph ? "" : graph.error().message());
    // On failure an empty graph comes back, so the caller's ASSERT_EQ on the atom count stops that
    // case before anything indexes past the end.
    return graph ? *graph : SmilesGraph{};
}

// Bonds of one atom as (target, kind) pairs in list order.
std::vector<std::pair<std::size_t, BondKind>> bonds_of(const SmilesAtom& atom) {
    std::vector<std::pair<std::size_t, BondKind>> out;
    // Copies just target and kind so that EXPECT_EQ can compare a whole list against the table and
    // print both when they differ.
    for (const auto& b : atom.bonds) out.emplace_back(b.target, b.kind);
    return out;
}

using enum BondKind;

}  // namespace

TEST(SmilesReader, AtomKindsAndSymbols) {
    struct Case {
        const char* text;
        std::vector<std::pair<AtomKind, std::string>> atoms;
    };
    // Cl and Br are read as one symbol, but "Sc" outside brackets is S followed by aromatic c.
    // Outside brackets '*' is a Star atom, while inside brackets it is of kind Bracket, as is any
    // bracketed symbol such as aromatic "se". A '.' separates pieces without restarting the atom
    // count.
    const std::vector<Case> cases = {
        {"CCl", {{AtomKind::Aliphatic, "C"}, {AtomKind::Aliphatic, "Cl"}}},
        {"BrB", {{AtomKind::Aliphatic, "Br"}, {AtomKind::Aliphatic, "B"}}},
        {"Sc", {{AtomKind::Aliphatic, "S"}, {AtomKind::Aromatic, "c"}}},
        {"*C*", {{AtomKind::Star, "*"}, {AtomKind::Aliphatic, "C"}, {AtomKind::Star, "*"}}},
        {"[se]1cc[as]c1",
         {{AtomKind::Bracket, "se"},
          {AtomKind::Aromatic, "c"},
          {AtomKind::Aromatic, "c"},
          {AtomKind::Bracket, "as"},
          {AtomKind::Aromatic, "c"}}},
        {"[Na+].[Cl-]", {{AtomKind::Bracket, "Na"}, {AtomKind::Bracket, "Cl"}}},
        {"[*][Hg][H]", {{AtomKind::Bracket, "*"}, {AtomKind::Bracket, "Hg"}, {AtomKind::Bracket, "H"}}},
        {"FIPON",
         {{AtomKind::Aliphatic, "F"},
          {AtomKind::Aliphatic, "I"},
          {AtomKind::Aliphatic, "P"},
          {AtomKind::Aliphatic, "O"},
          {AtomKind::Aliphatic, "N"}}},
    };
    for (const auto& c : cases) {
        SmilesGraph g = must_read(c.text);
        // Stops this case before the loop below indexes past a short atom list.
        ASSERT_EQ(g.atoms.size(), c.atoms.size()) << c.text;
        for (std::size_t k = 0; k < c.atoms.size(); ++k) {
            EXPECT_EQ(g.atoms[k].kind, c.atoms[k].first) << c.text << " atom " << k;
            EXPECT_EQ(g.atoms[k].symbol, c.atoms[k].second) << c.text << " atom " << k;
        }
    }
}

TEST(SmilesReader, BracketAtomFields) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> isotope;
        std::string symbol;
        std::string chirality;
        std::optional<std::uint32_t> hydrogens;
        std::optional<int> charge;
        std::optional<std::uint32_t> atom_class;
    };
    // Unwritten fields stay empty: "[C]" has no hydrogen count while "[CH0]" has 0. A charge is
    // either a signed number or repeated signs, so "[Cu++]" gives 2. 15 is accepted here, and 16
    // fails in the error test below. Chirality is kept as written, '@' included, and "[2H+]" is H
    // with an isotope prefix.
    const std::vector<Case> cases = {
        {"[13CH3-:7]", 13, "C", "", 3, -1, 7},
        {"[NH4+]", {}, "N", "", 4, 1, {}},
        {"[nH]", {}, "n", "", 1, {}, {}},
        {"[CH0]", {}, "C", "", 0, {}, {}},
        {"[C]", {}, "C", "", {}, {}, {}},
        {"[Fe+6]", {}, "Fe", "", {}, 6, {}},
        {"[Cu++]", {}, "Cu", "", {}, 2, {}},
        {"[O--]", {}, "O", "", {}, -2, {}},
        {"[Ti+15]", {}, "Ti", "", {}, 15, {}},
        {"[S-2]", {}, "S", "", {}, -2, {}},
        {"[2H+]", 2, "H", "", {}, 1, {}},
        {"[C@@H]", {}, "C", "@@", 1, {}, {}},
        {"[C@H]", {}, "C", "@", 1, {}, {}},
        {"[Co@OH25]", {}, "Co", "@OH25", {}, {}, {}},
        {"[Fe@TB3+2]", {}, "Fe", "@TB3", {}, 2, {}},
        {"[*:1]", {}, "*", "", {}, {}, 1},
    };
    for (const auto& c : cases) {
        SmilesGraph g = must_read(c.text);
        // Each text holds exactly one bracket atom, so only index 0 is checked.
        ASSERT_EQ(g.atoms.size(), 1u) << c.text;
        const SmilesAtom& a = g.atoms[0];
        EXPECT_EQ(a.kind, AtomKind::Bracket) << c.text;
        EXPECT_EQ(a.isotope, c.isotope) << c.text;
        EXPECT_EQ(a.symbol, c.symbol) << c.text;
        EXPECT_EQ(a.chirality, c.chirality) << c.text;
        EXPECT_EQ(a.hydrogens, c.hydrogens) << c.text;
        EXPECT_EQ(a.charge, c.charge) << c.text;
        EXPECT_EQ(a.atom_class, c.atom_class) << c.text;
    }
}

TEST(SmilesReader, BondListsFollowTheWrittenOrder) {
    // Each atom lists the bond to the atom before it, then its ring bonds,
    // its branches and the bond to the atom after it; ring closures join in
    // place, with a bond symbol on either side.
    struct Case {
        const char* text;
        // One list per atom in index order, each holding (target, kind) pairs in the order that
        // atom's bonds were written.
        std::vector<std::vector<std::pair<std::size_t, BondKind>>> bonds;
    };
    // In "CC(=O)O", atom 1 lists its bond back to 0, then the branch to 2 with '=', then atom 3
    // after the branch. In "C1CC1", atom 0 holds the ring bond to 2 before the chain bond to 1.
    // Elided marks a bond written without a symbol and is kept apart from an explicit '-'.
    // "C(.C)C" leaves atom 1 with no bonds, and "C1CC1C1CC1" reuses ring number 1 once it has
    // closed.
    const std::vector<Case> cases = {
        {"CC(=O)O", {{{1, Elided}}, {{0, Elided}, {2, Double}, {3, Elided}}, {{1, Double}}, {{1, Elided}}}},
        {"C1CC1", {{{2, Elided}, {1, Elided}}, {{0, Elided}, {2, Elided}}, {{1, Elided}, {0, Elided}}}},
        {"C=1CC1", {{{2, Double}, {1, Elided}}, {{0, Elided}, {2, Elided}}, {{1, Elided}, {0, Double}}}},
        {"C1CC=1", {{{2, Double}, {1, Elided}}, {{0, Elided}, {2, Elided}}, {{1, Elided}, {0, Double}}}},
        {"C%12CC%12", {{{2, Elided}, {1, Elided}}, {{0, Elided}, {2, Elided}}, {{1, Elided}, {0, Elided}}}},
        {"C#N", {{{1, Triple}}, {{0, Triple}}}},
        {"C$C", {{{1, Quadruple}}, {{0, Quadruple}}}},
        {"c:c-c", {{{1, Aromatic}}, {{0, Aromatic}, {2, Single}}, {{1, Single}}}},
        // a direction reads the other way from the far atom
        {"F/C=C\\F", {{{1, Up}}, {{0, Down}, {2, Double}}, {{1, Double}, {3, Down}}, {{2, Up}}}},
        {"F/C=C/1.F\\1", {{{1, Up}}, {{0, Down}, {2, Double}}, {{1, Double}, {3, Up}}, {{2, Down}}}},
        {"F/C=C1.F/1", {{{1, Up}}, {{0, Down}, {2, Double}}, {{1, Double}, {3, Down}}, {{2, Up}}}},
        {"F/C=C\\1.F1", {{{1, Up}}, {{0, Down}, {2, Double}}, {{1, Double}, {3, Down}}, {{2, Up}}}},
        {"C(.C)C", {{{2, Elided}}, {}, {{0, Elided}}}},
        {"C(-C)(=C)C", {{{1, Single}, {2, Double}, {3, Elided}}, {{0, Single}}, {{0, Double}}, {{0, Elided}}}},
        {"C1CC1C1CC1",
         {{{2, Elided}, {1, Elided}},
          {{0, Elided}, {2, Elided}},
          {{1, Elided}, {0, Elided}, {3, Elided}},
          {{2, Elided}, {5, Elided}, {4, Elided}},
          {{3, Elided}, {5, Elided}},
          {{4, Elided}, {3, Elided}}}},
    };
    for (const auto& c : cases) {
        SmilesGraph g = must_read(c.text);
        // Comparing each whole list checks order as well as content. In "F/C=C/1.F\\1", the '/' at
        // the ring opening makes atom 2's bond to 3 Up, and atom 3 sees that same bond as Down.
        ASSERT_EQ(g.atoms.size(), c.bonds.size()) << c.text;
        for (std::size_t k = 0; k < c.bonds.size(); ++k)
            EXPECT_EQ(bonds_of(g.atoms[k]), c.bonds[k]) << c.text << " atom " << k;
    }
}

TEST(SmilesReader, LargerGraphs) {
    struct Case {
        const char* text;
        std::size_t atoms;
        std::size_t bonds;
    };
    const std::vector<Case> cases = {
        {"c1ccc2ccccc2c1", 10, 11},                 // naphthalene
        {"c1ccc2cc3ccccc3cc2c1", 14, 16},           // anthracene
        {"C1CC2CCC1CC2", 8, 9},                     // bicyclic
        {"[Na+].[Na+].[O-]S(=O)(=O)[O-]", 7, 4},    // a salt in three pieces
        {"CC(C)(C)C(C(C)C)C%10CCCCC%10", 14, 14},
        {"OC(=O)C(N)Cc1c[nH]c2ccccc12", 15, 16},     // tryptophan
    };
    // For each molecule, every list entry is checked for range and for a matching entry on the far
    // atom, and the total entry count gives the bond count.
    for (const auto& c : cases) {
        SmilesGraph g = must_read(c.text);
        EXPECT_EQ(g.atoms.size(), c.atoms) << c.text;
        std::size_t entries = 0;
        for (std::size_t k = 0; k < g.atoms.size(); ++k)
            for (const auto& b : g.atoms[k].bonds) {
                ++entries;
                // Asserted first because the lookup below indexes atoms by this target.
                ASSERT_LT(b.target, g.atoms.size()) << c.text;
                // Every bond is listed with both of its atoms.
                const auto& back = g.atoms[b.target].bonds;
                EXPECT_TRUE(std::any_of(back.begin(), back.end(), [&](const BondEntry& e) { return e.target == k; }))
                    << c.text;
            }
        // Each bond appears in both of its atoms' lists, so naphthalene's 11 bonds give 22
        // entries.
        EXPECT_EQ(entries, 2 * c.bonds) << c.text;
    }
}

TEST(SmilesReader, ReadErrorsNameThePositionAndCause) {
    // Positions count from 0. Reaching the end of the text is reported as such rather than as a
    // character. A multi-byte character such as "é" is quoted whole at the position of its first
    // byte. Bare "H" is no atom outside brackets, and a ring digit right after a closed branch is
    // already rejected by read.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"", "expected an atom at position 0, found the end of the text"},
        {"C=", "expected an atom at position 2, found the end of the text"},
        {"=C", "expected an atom at position 0, found '='"},
        {"C..C", "expected an atom at position 2, found '.'"},
        {"C()C", "expected an atom at position 2, found ')'"},
        {"C((C))", "expected an atom at position 2, found '('"},
        {"C(C", "branch opened at position 1 is never closed"},
        {"CC)C", "unmatched ')' at position 2"},
        {"C[", "bracket atom opened at position 1 is never closed"},
        {"[C:", "bracket atom opened at position 0 is never closed"},
        {"C[CH4", "bracket atom opened at position 1 is never closed"},
        {"[CH4+]]", "unexpected character ']' at position 6"},
        {"[Xy]", "expected an element symbol at position 1, found 'X'"},
        {"[cl]", "expected ']' at position 2, found 'l'"},
        {"[h]", "expected an element symbol at position 1, found 'h'"},
        {"[C+16]", "charge at position 2 is beyond 15"},
        {"[C@TH3]", "chirality @TH3 at position 2 is out of range (1 to 2)"},
        {"[C:]", "expected an atom class number at position 3, found ']'"},
        {"[CH4x]", "expected ']' at position 4, found 'x'"},
        {"C%1C", "expected two digits after '%' at position 2, found '1'"},
        {"C(C)1CC1", "expected an atom, a bond or a branch at position 4, found '1'"},
        {"CQ", "unexpected character 'Q' at position 1"},
        {"CCé", "unexpected character 'é' at position 2"},
        {"H", "expected an atom at position 0, found 'H'"},
    };
    for (const auto& [text, message] : cases) {
        auto tree = read(text);
        // Only read runs here, so each of these errors comes before any graph is built.
        ASSERT_FALSE(tree.has_value()) << text;
        EXPECT_EQ(tree.error().message(), message) << text;
    }
}

TEST(SmilesReader, GraphErrorsNameTheRingBond) {
    // These texts all parse, so every error comes from build_graph. Each position points at a ring
    // number's digit. "C12CCC12" joins atoms 0 and 3 twice, and "C1C1" repeats the chain bond 0–1.
    // Symbols written at both ends must match. In "F/C=C/1.F/1" both ends write '/', but read from
    // the closing atom that bond would need '\\'.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"C1CC", "ring bond 1 opened at position 1 is never closed"},
        {"C1CC2CC1", "ring bond 2 opened at position 4 is never closed"},
        {"C11", "ring bond 1 at position 2 would bond an atom to itself"},
        {"C=1CC#1", "ring bond 1 closed at position 6 with '#' but opened at position 2 with '='"},
        {"C/1CC-1", "ring bond 1 closed at position 6 with '-' but opened at position 2 with '/'"},
        {"F/C=C/1.F/1",
         "ring bond 1 closed at position 10 with '/' contradicts its opening '/' at position 6 (the closing atom "
         "writes it '\\')"},
        {"C12CCC12", "ring bond 2 at position 7 repeats the bond between atoms 0 and 3"},
        {"C1C1", "ring bond 1 at position 3 repeats the bond between atoms 0 and 1"},
    };
    for (const auto& [text, message] : cases) {
        auto tree = read(text);
        // A read failure stops the case here instead of being mistaken for the expected graph
        // error.
        ASSERT_TRUE(tree.has_value()) << text;
        auto graph = build_graph(std::move(*tree));
        ASSERT_FALSE(graph.has_value()) << text;
        EXPECT_EQ(graph.error().message(), message) << text;
    }
}
