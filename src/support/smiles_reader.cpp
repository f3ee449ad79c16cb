/*
 * Parses SMILES text in one left-to-right pass into atoms that list their own bonds, then pairs
 * the ring-closure numbers into bonds. Reader::run drives a small state machine that calls
 * read_atom and read_ring_number at the cursor. add_atom records each chain or branch bond at both
 * ends at once. A ring number only leaves a placeholder bond entry and a RingBond record, which
 * build_graph later matches and fills in, failing on any conflict.
 */
#include "support/smiles_reader.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "support/element_symbols.hpp"
#include "support/format.hpp"

namespace zorq::smiles {

namespace {

// Target of a ring-bond placeholder until build_graph joins it; a graph that build_graph returns
// has none left, since every ring number must close.
constexpr std::size_t kUnjoined = std::numeric_limits<std::size_t>::max();

// Aromatic symbols allowed inside brackets, two-letter ones first so that
// they win over their first letter.
constexpr std::array<std::string_view, 8> kAromaticSymbols = {"se", "as", "b", "c", "n", "o", "p", "s"};

bool is_element(std::string_view s) {
    return std::find(kElementSymbols.begin(), kElementSymbols.end(), s) != kElementSymbols.end();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Characters that may begin an atom: bare organic-subset letters (C and B also begin Cl and Br),
// their aromatic lower-case forms, '*', and '[' for a bracket atom.
bool starts_atom(char c) { return std::string_view("BCNOPSFIbcnops*[").find(c) != std::string_view::npos; }

std::optional<BondKind> bond_kind_of(char c) {
    switch (c) {
        case '-': return BondKind::Single;
        case '=': return BondKind::Double;
        case '#': return BondKind::Triple;
        case '$': return BondKind::Quadruple;
        case ':': return BondKind::Aromatic;
        case '/': return BondKind::Up;
        case '\\': return BondKind::Down;
        default: return std::nullopt;
    }
}

// The same bond seen from its other atom: "/" from one end is "\" from the
// other; every other kind reads the same both ways.
BondKind reversed(BondKind kind) {
    if (kind == BondKind::Up) return BondKind::Down;
    if (kind == BondKind::Down) return BondKind::Up;
    return kind;
}

std::string_view bond_symbol(BondKind kind) {
    switch (kind) {
        case BondKind::Single: return "-";
        case BondKind::Double: return "=";
        case BondKind::Triple: return "#";
        case BondKind::Quadruple: return "$";
        case BondKind::Aromatic: return ":";
        case BondKind::Up: return "/";
        case BondKind::Down: return "\\";
        case BondKind::Elided: break;
    }
    return "";
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    Result<SmilesTree> run();

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    SmilesTree tree_;

    bool at_end() const { return pos_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

    // The character at the cursor as quoted text (a whole UTF-8 sequence),
    // or "the end of the text".
    std::string found() const;
    std::unexpected<Error> expected(std::string_view what) const;
    // Inside a bracket atom, running out of text means the bracket is open.
    std::unexpected<Error> expected_in_bracket(std::string_view what, std::size_t start) const;

    void add_atom(SmilesAtom atom, std::optional<std::size_t> prev, BondKind kind);
    Result<SmilesAtom> read_atom();
    Result<SmilesAtom> read_bracket_atom();
    Result<std::uint32_t> read_number(std::string_view what);
    Status read_chirality(SmilesAtom& atom);
    Status read_charge(SmilesAtom& atom);
    Status read_ring_number(BondKind kind);
};

std::string Reader::found() const {
    if (at_end()) return "the end of the text";
    auto lead = static_cast<unsigned char>(text_[pos_]);
    // Length of the UTF-8 sequence from its lead byte, so a message never splits a character: 0xC3
    // gives 2 and 0xE2 gives 3; a stray continuation byte counts as 1.
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return "'" + std::string(text_.substr(pos_, length)) + "'";
}

std::unexpected<Error> Reader::expected(std::string_view what) const {
    return fail(text::format("expected {} at position {}, found {}", what, pos_, found()));
}

std::unexpected<Error> Reader::expected_in_bracket(std::string_view what, std::size_t start) const {
    if (at_end()) return fail(text::format("bracket atom opened at position {} is never closed", start));
    return expected(what);
}

// Alternates between two states. With expect_atom set, an atom must come next. Otherwise the
// cursor sits after an atom, where ring numbers, bonds, '.', branches or another atom may follow.
// prev and pending carry the bond to the next atom, and branches keeps, for each open '(', the
// atom to return to.
Result<SmilesTree> Reader::run() {
    struct Branch {
        std::optional<std::size_t> atom;
        std::size_t position;
    };
    std::vector<Branch> branches;
    std::optional<std::size_t> prev;  // the atom the next one bonds to
    BondKind pending = BondKind::Elided;
    bool expect_atom = true;
    bool bond_allowed = false;  // right after '(' a bond symbol or '.' may come first
    bool ring_allowed = false;  // ring numbers follow their atom before any branch

    while (true) {
        if (expect_atom) {
            // Only one symbol is taken after '(', since bond_allowed is cleared first: in "C(=O)O"
            // the '=' becomes pending, so O bonds doubly to atom 0, while "C(==O)" fails on the
            // second '='.
            if (bond_allowed) {
                bond_allowed = false;
                if (auto kind = bond_kind_of(peek()); kind && !at_end()) {
                    pending = *kind;
                    ++pos_;
                    continue;
                }
                if (peek() == '.' && !at_end()) {
                    prev.reset();
                    ++pos_;
                    continue;
                }
            }
            // Empty text fails here with "expected an atom at position 0, found the end of the
            // text", as does text ending in a bond symbol or '.'.
            if (at_end() || !starts_atom(peek())) return expected("an atom");
            auto atom = read_atom();
            if (!atom) return std::unexpected(atom.error());
            add_atom(std::move(*atom), prev, pending);
            prev = tree_.atoms.size() - 1;
            pending = BondKind::Elided;
            expect_atom = false;
            ring_allowed = true;
            continue;
        }
        if (at_end()) break;
        char c = peek();
        if (is_digit(c) || c == '%') {
            // After ')' the newest atom lies inside the closed branch, so a number there, as in
            // "C(C)1", is refused; read_ring_number would attach it to that newest atom.
            if (!ring_allowed) return expected("an atom, a bond or a branch");
            if (auto ok = read_ring_number(BondKind::Elided); !ok) return std::unexpected(ok.error());
        } else if (auto kind = bond_kind_of(c)) {
            ++pos_;
            // A bond symbol directly before a ring number belongs to that ring bond, as in
            // "C=1CCC1"; before anything else it is held in pending for the next atom.
            if (is_digit(peek()) || peek() == '%') {
                if (!ring_allowed) return expected("an atom");
                if (auto ok = read_ring_number(*kind); !ok) return std::unexpected(ok.error());
            } else {
                pending = *kind;
                expect_atom = true;
            }
        } else if (c == '.') {
            ++pos_;
            prev.reset();
            expect_atom = true;
        } else if (c == '(') {
            branches.push_back({prev, pos_});
            ++pos_;
            expect_atom = true;
            bond_allowed = true;
        } else if (c == ')') {
            if (branches.empty()) return fail(text::format("unmatched ')' at position {}", pos_));
            // Restores the branch's atom, so the next atom, or the next '(' as in "C(C)(C)C",
            // bonds to it again.
            prev = branches.back().atom;
            branches.pop_back();
            ++pos_;
            ring_allowed = false;
        } else if (starts_atom(c)) {
            // Nothing is consumed: switching state lets the atom be read on the next pass, with an
            // elided bond to prev.
            expect_atom = true;
        } else {
            return fail(text::format("unexpected character {} at position {}", found(), pos_));
        }
    }
    if (!branches.empty())
        return fail(text::format("branch opened at position {} is never closed", branches.back().position));
    return std::move(tree_);
}

// Writes the bond at both ends, each as seen from its own atom: for "C/C", atom 0 gets Up towards
// 1 and atom 1 gets Down towards 0. Because this runs before any ring number of the new atom, this
// bond comes first in its list.
void Reader::add_atom(SmilesAtom atom, std::optional<std::size_t> prev, BondKind kind) {
    std::size_t index = tree_.atoms.size();
    if (prev) {
        atom.bonds.push_back({reversed(kind), *prev});
        tree_.atoms[*prev].bonds.push_back({kind, index});
    }
    tree_.atoms.push_back(std::move(atom));
}

Result<SmilesAtom> Reader::read_atom() {
    if (peek() == '[') return read_bracket_atom();
    SmilesAtom atom;
    atom.position = pos_;
    char c = peek();
    if (c == '*') {
        atom.kind = AtomKind::Star;
        atom.symbol = "*";
        ++pos_;
    } else if ((c == 'C' && peek(1) == 'l') || (c == 'B' && peek(1) == 'r')) {
        atom.symbol = std::string(text_.substr(pos_, 2));
        pos_ += 2;
    } else {
        atom.kind = is_lower(c) ? AtomKind::Aromatic : AtomKind::Aliphatic;
        atom.symbol = std::string(1, c);
        ++pos_;
    }
    return atom;
}

// Accumulates in 64 bits and fails as soon as the value passes the 32-bit maximum, so "4294967296"
// fails on its last digit. Leading zeros are accepted, and callers check that a digit is present
// first.
Result<std::uint32_t> Reader::read_number(std::string_view what) {
    std::size_t start = pos_;
    std::uint64_t value = 0;
    while (is_digit(peek())) {
        value = value * 10 + static_cast<std::uint64_t>(peek() - '0');
        if (value > std::numeric_limits<std::uint32_t>::max())
            return fail(text::format("{} at position {} is too large", what, start));
        ++pos_;
    }
    return static_cast<std::uint32_t>(value);
}

// Reads the parts in a fixed order: isotope, symbol, chirality, hydrogen count, charge, class,
// then ']'. A part written out of that order fails at the ']' check.
Result<SmilesAtom> Reader::read_bracket_atom() {
    SmilesAtom atom;
    atom.kind = AtomKind::Bracket;
    atom.position = pos_;
    ++pos_;
    if (is_digit(peek())) {
        auto isotope = read_number("isotope");
        if (!isotope) return std::unexpected(isotope.error());
        atom.isotope = *isotope;
    }

    auto take_symbol = [&](std::size_t length) {
        atom.symbol = std::string(text_.substr(pos_, length));
        pos_ += length;
    };
    if (peek() == '*') {
        take_symbol(1);
    } else if (is_lower(peek())) {
        // Lower case may only be one of the listed aromatic symbols; "se" is tried before "s", so
        // [se] reads as one symbol.
        auto match = std::find_if(kAromaticSymbols.begin(), kAromaticSymbols.end(),
                                  [&](std::string_view s) { return text_.substr(pos_, s.size()) == s; });
        if (match == kAromaticSymbols.end()) return expected_in_bracket("an element symbol", atom.position);
        take_symbol(match->size());
    } else if (is_upper(peek()) && is_lower(peek(1)) && is_element(text_.substr(pos_, 2))) {
        take_symbol(2);
    } else if (is_upper(peek()) && is_element(text_.substr(pos_, 1))) {
        take_symbol(1);
    } else {
        return expected_in_bracket("an element symbol", atom.position);
    }

    if (peek() == '@') {
        if (auto ok = read_chirality(atom); !ok) return std::unexpected(ok.error());
    }
    if (peek() == 'H') {
        ++pos_;
        atom.hydrogens = 1;
        if (is_digit(peek())) {
            atom.hydrogens = static_cast<std::uint32_t>(peek() - '0');
            ++pos_;
        }
    }
    if (peek() == '+' || peek() == '-') {
        if (auto ok = read_charge(atom); !ok) return std::unexpected(ok.error());
    }
    if (peek() == ':') {
        ++pos_;
        if (!is_digit(peek())) return expected_in_bracket("an atom class number", atom.position);
        auto atom_class = read_number("atom class");
        if (!atom_class) return std::unexpected(atom_class.error());
        atom.atom_class = *atom_class;
    }
    if (peek() != ']' || at_end()) return expected_in_bracket("']'", atom.position);
    ++pos_;
    return atom;
}

// "@@" is taken as it stands. After a single '@', a class name TH, AL, SP, TB or OH counts only
// when a digit follows, and at most two digits are read. The text is stored before the range check
// so the message can show it: "@TH3" fails as beyond 2.
Status Reader::read_chirality(SmilesAtom& atom) {
    std::size_t start = pos_;
    ++pos_;
    if (peek() == '@') {
        ++pos_;
        atom.chirality = "@@";
        return {};
    }
    atom.chirality = "@";
    struct ChiralClass {
        std::string_view name;
        std::uint32_t max;
    };
    constexpr std::array<ChiralClass, 5> classes = {{{"TH", 2}, {"AL", 2}, {"SP", 3}, {"TB", 20}, {"OH", 30}}};
    for (const auto& cls : classes) {
        if (text_.substr(pos_, 2) != cls.name || !is_digit(peek(2))) continue;
        pos_ += 2;
        std::size_t digits = is_digit(peek(1)) ? 2 : 1;
        auto number = std::string(text_.substr(pos_, digits));
        pos_ += digits;
        auto value = std::stoul(number);
        atom.chirality = "@" + std::string(cls.name) + number;
        if (value < 1 || value > cls.max)
            return fail(
                text::format("chirality {} at position {} is out of range (1 to {})", atom.chirality, start, cls.max));
        return {};
    }
    return {};
}

// A repeated sign means 2 ("++" gives +2; a third sign fails later at ']'). Up to two digits give
// the magnitude, with 15 the limit, and a lone sign means 1.
Status Reader::read_charge(SmilesAtom& atom) {
    std::size_t start = pos_;
    char sign = peek();
    ++pos_;
    int magnitude = 1;
    if (peek() == sign) {
        magnitude = 2;
        ++pos_;
    } else if (is_digit(peek())) {
        magnitude = peek() - '0';
        ++pos_;
        if (is_digit(peek())) {
            magnitude = magnitude * 10 + (peek() - '0');
            ++pos_;
        }
        if (magnitude > 15) return fail(text::format("charge at position {} is beyond 15", start));
    }
    atom.charge = sign == '-' ? -magnitude : magnitude;
    return {};
}

// A single digit gives 0 to 9, and '%' with exactly two digits gives 0 to 99, which fits
// build_graph's table of 100. The placeholder goes on the newest atom, and the RingBond records
// its index so build_graph can overwrite it.
Status Reader::read_ring_number(BondKind kind) {
    std::size_t start = pos_;
    std::uint32_t number = 0;
    if (peek() == '%') {
        ++pos_;
        if (!is_digit(peek()) || !is_digit(peek(1))) return expected("two digits after '%'");
        number = static_cast<std::uint32_t>((peek() - '0') * 10 + (peek(1) - '0'));
        pos_ += 2;
    } else {
        number = static_cast<std::uint32_t>(peek() - '0');
        ++pos_;
    }
    std::size_t atom = tree_.atoms.size() - 1;
    std::size_t entry = tree_.atoms[atom].bonds.size();
    tree_.atoms[atom].bonds.push_back({kind, kUnjoined});
    tree_.ring_bonds.push_back({atom, entry, number, kind, start});
    return {};
}

}  // namespace

Result<SmilesTree> read(std::string_view text) { return Reader(text).run(); }

// Pairs ring numbers in text order: the first use of a number opens it, and the next closes it and
// frees it again, so "C1CC1C1CC1" makes two separate rings.
Result<SmilesGraph> build_graph(SmilesTree tree) {
    auto& atoms = tree.atoms;
    std::array<std::optional<std::size_t>, 100> open{};  // ring number -> its opening in ring_bonds
    for (std::size_t r = 0; r < tree.ring_bonds.size(); ++r) {
        const RingBond& closing = tree.ring_bonds[r];
        auto& slot = open[closing.number];
        if (!slot) {
            slot = r;
            continue;
        }
        const RingBond& opening = tree.ring_bonds[*slot];
        slot.reset();
        if (opening.atom == closing.atom)
            return fail(text::format("ring bond {} at position {} would bond an atom to itself", closing.number,
                                     closing.position));
        // Each end writes the bond as seen from its own atom.
        BondKind kind = opening.kind == BondKind::Elided ? reversed(closing.kind) : opening.kind;
        // For kinds other than Up and Down, reversed changes nothing, so a mismatch means two
        // different symbols. Two equal symbols reach the second message only when both are '/' or
        // both are '\', which disagree once turned round.
        if (opening.kind != BondKind::Elided && closing.kind != BondKind::Elided &&
            closing.kind != reversed(opening.kind)) {
            if (closing.kind != opening.kind)
                return fail(text::format(
                    "ring bond {} closed at position {} with '{}' but opened at position {} with '{}'", closing.number,
                    closing.position, bond_symbol(closing.kind), opening.position, bond_symbol(opening.kind)));
            return fail(
                text::format("ring bond {} closed at position {} with '{}' contradicts its opening '{}' at "
                             "position {} (the closing atom writes it '{}')",
                             closing.number, closing.position, bond_symbol(closing.kind), bond_symbol(opening.kind),
                             opening.position, bond_symbol(reversed(opening.kind))));
        }
        // Placeholders still hold kUnjoined and never match here. "C1C1" fails because the chain
        // already bonds atoms 0 and 1, and "C12CC12" fails on its second closure.
        const auto& existing = atoms[opening.atom].bonds;
        if (std::any_of(existing.begin(), existing.end(), [&](const BondEntry& b) { return b.target == closing.atom; }))
            return fail(text::format("ring bond {} at position {} repeats the bond between atoms {} and {}",
                                     closing.number, closing.position, opening.atom, closing.atom));
        atoms[opening.atom].bonds[opening.entry] = {kind, closing.atom};
        atoms[closing.atom].bonds[closing.entry] = {reversed(kind), opening.atom};
    }
    // Any number still open holds the index of its opening, so scanning in text order reports the
    // earliest one left open.
    for (const RingBond& ring : tree.ring_bonds) {
        auto& slot = open[ring.number];
        if (slot && &tree.ring_bonds[*slot] == &ring)
            return fail(text::format("ring bond {} opened at position {} is never closed", ring.number, ring.position));
    }
    return SmilesGraph{std::move(atoms)};
}

}  // namespace zorq::smiles
