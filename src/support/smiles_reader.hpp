// Reader of SMILES text into an atom and bond graph, in two steps: the text
// into a tree whose ring-closure numbers are still open, then the tree into a
// graph with every ring bond joined. Both steps fail with a readable
// description (position in the text and cause).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/error.hpp"

namespace zorq::smiles {

enum class BondKind : std::uint8_t { Elided, Single, Double, Triple, Quadruple, Aromatic, Up, Down };

// Star: an unbracketed "*". Aliphatic and Aromatic: organic-subset atoms
// written without brackets. Bracket: everything written inside [ ].
enum class AtomKind : std::uint8_t { Star, Aliphatic, Aromatic, Bracket };

struct BondEntry {
    BondKind kind = BondKind::Elided;
    std::size_t target = 0;  // index of the other atom
};

struct SmilesAtom {
    AtomKind kind = AtomKind::Aliphatic;
    std::string symbol;  // as written: "C", "Cl", "c", "se", "*"
    std::optional<std::uint32_t> isotope;
    std::string chirality;                    // "@", "@@", "@TH1", ...; empty when none
    std::optional<std::uint32_t> hydrogens;   // bracket atoms only; a bare "H" is 1
    std::optional<int> charge;                // bracket atoms only
    std::optional<std::uint32_t> atom_class;  // bracket atoms only
    std::size_t position = 0;                 // byte offset of the atom in the text
    // Bonds in the order they are written around the atom: the bond to the
    // preceding atom, ring bonds, branches, the bond to the next atom. Each
    // entry is the bond as seen from this atom, so a "/" written towards the
    // next atom is listed there as "\" back to this one.
    std::vector<BondEntry> bonds;
};

// A ring-closure number whose bond entry awaits its partner.
struct RingBond {
    std::size_t atom = 0;   // atom the number follows
    std::size_t entry = 0;  // index of its placeholder in that atom's bond list
    std::uint32_t number = 0;
    BondKind kind = BondKind::Elided;
    std::size_t position = 0;  // byte offset of the number in the text
};

struct SmilesTree {
    std::vector<SmilesAtom> atoms;
    std::vector<RingBond> ring_bonds;  // in text order
};

struct SmilesGraph {
    std::vector<SmilesAtom> atoms;  // in text order, every bond listed at both ends
};

// Reads the grammar: organic-subset and bracket atoms, "*", branches, ring
// closures (digits and %nn, with a bond symbol on either side), the bond
// symbols - = # $ : / \ and the disconnection ".".
Result<SmilesTree> read(std::string_view text);

// Joins the ring closures; fails on an unclosed ring number, a ring bond
// from an atom to itself, bond symbols at the two ends of a ring bond that
// disagree (a "/" at one end matches a "\" at the other), or a second bond
// between the same two atoms.
Result<SmilesGraph> build_graph(SmilesTree tree);

}  // namespace zorq::smiles
