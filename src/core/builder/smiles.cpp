/*
 * Turns a SMILES string into a molecule template: the reader's atoms become heavy atoms laid out
 * in a jittered line, its bonds get orders, and each heavy atom receives the hydrogens its written
 * count or its valence calls for. parse_smiles then hands that template to prepare_template for
 * real coordinates, while parse_smiles_with_hydrogens stops before shaping.
 * resolve_polymer_indices picks a monomer's head and tail with their leaving atoms, and
 * fill_missing_ends copies them into whichever ends a caller left unset.
 */
#include "core/builder/smiles.hpp"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/builder/prepare.hpp"
#include "support/format.hpp"
#include "support/letter_case.hpp"
#include "support/random.hpp"
#include "support/smiles_reader.hpp"

namespace zorq {

namespace {

// A reader atom reduced to what the template needs; hydrogens and charge can be nonzero only for
// bracket atoms, and "R" stands for a star atom.
struct HeavyAtom {
    std::string element;
    bool aromatic = false;
    int hydrogens = 0;
    int charge = 0;
};

// Counts and charges outside the range the builder handles count as none.
int hydrogen_count(std::optional<std::uint32_t> count) {
    // A written count of 0 also gives 0, so implicit_hydrogens treats it as unwritten and falls
    // back to valence: [C] gets four hydrogens.
    return count && *count >= 1 && *count <= 4 ? static_cast<int>(*count) : 0;
}
int formal_charge(std::optional<int> charge) { return charge && *charge >= -4 && *charge <= 4 ? *charge : 0; }

std::string capitalised(std::string symbol) {
    if (!symbol.empty()) symbol[0] = text::ascii_upper(symbol[0]);
    return symbol;
}

// Unbracketed atoms carry no hydrogen count or charge; their hydrogens come from valence later.
// Aromatic symbols get a capital first letter, so "c" becomes element "C" marked aromatic.
HeavyAtom heavy_atom(const smiles::SmilesAtom& atom) {
    switch (atom.kind) {
        case smiles::AtomKind::Star: return {"R", false, 0, 0};
        case smiles::AtomKind::Aliphatic: return {atom.symbol, false, 0, 0};
        case smiles::AtomKind::Aromatic: return {capitalised(atom.symbol), true, 0, 0};
        case smiles::AtomKind::Bracket: break;
    }
    HeavyAtom heavy{"R", false, hydrogen_count(atom.hydrogens), formal_charge(atom.charge)};
    if (atom.symbol != "*") {
        // A lowercase first letter marks an aromatic bracket atom: [nH] becomes aromatic "N" with
        // one written hydrogen.
        heavy.aromatic = atom.symbol[0] >= 'a' && atom.symbol[0] <= 'z';
        heavy.element = capitalised(atom.symbol);
    }
    return heavy;
}

// An unwritten bond between two aromatic atoms counts 1.5, as an explicit aromatic bond does;
// every kind not listed gives 1.
double bond_order(smiles::BondKind kind, bool both_aromatic) {
    switch (kind) {
        case smiles::BondKind::Elided: return both_aromatic ? 1.5 : 1.0;
        case smiles::BondKind::Double: return 2.0;
        case smiles::BondKind::Triple: return 3.0;
        case smiles::BondKind::Aromatic: return 1.5;
        case smiles::BondKind::Single:
        case smiles::BondKind::Quadruple:
        case smiles::BondKind::Up:
        case smiles::BondKind::Down: break;
    }
    return 1.0;
}

// The total bond order that hydrogens fill up to; a positive charge lifts N and P from 3 to 4, and
// an unlisted element gives 0, so it gets no implicit hydrogens.
int valence(const std::string& element, float formal_charge) {
    std::string upper = text::to_upper(element);
    if (upper == "C") return 4;
    if (upper == "N" || upper == "P") return formal_charge > 0.5f ? 4 : 3;
    if (upper == "O" || upper == "S") return 2;
    if (upper == "F" || upper == "I" || upper == "H" || upper == "CL" || upper == "BR") return 1;
    return 0;
}

// The id equals the atom's index in the template, and resolve_polymer_indices compares ids with
// bond ends.
Atom template_atom(std::size_t id, Vec3 pos, const std::string& element, float formal_charge) {
    Atom atom;
    atom.pos = pos;
    atom.charge = 0.0;
    atom.id = id;
    atom.res_id = 0;
    atom.formal_charge = formal_charge;
    atom.component_index = 0;
    atom.res_name = "MOL";
    atom.element = element;
    atom.atom_type = element;
    return atom;
}

// Hydrogens an atom still needs: its written count, or what its valence
// leaves after its bonds. Anions take none unless written.
long implicit_hydrogens(const MoleculeTemplate& tmpl, std::size_t k, int written) {
    if (written >= 1) return written;
    const Atom& atom = tmpl.atoms[k];
    if (atom.formal_charge < -0.01f) return 0;
    double bonded = 0.0;
    for (const Bond& bond : tmpl.bonds)
        if (bond.i == k || bond.j == k) bonded += bond.order;
    // Aromatic bonds count 1.5 here: a benzene carbon gets 4 − 1.5 − 1.5 = 1 hydrogen, a pyridine
    // nitrogen 3 − 3 = 0; a result of zero or less adds none.
    return std::lround(valence(atom.element, atom.formal_charge) - bonded);
}

}  // namespace

Result<MoleculeTemplate> parse_smiles_with_hydrogens(std::string_view smiles) {
    auto tree = smiles::read(smiles);
    if (!tree)
        return wrap_error(tree.error(), text::format("Failed to parse SMILES '{}': {}", smiles,
                                                     text::fmt_debug(tree.error().message())));
    auto graph = smiles::build_graph(std::move(*tree));
    if (!graph)
        return wrap_error(graph.error(),
                          text::format("Failed to build graph: {}", text::fmt_debug(graph.error().message())));
    const auto& reader_atoms = graph->atoms;

    MoleculeTemplate tmpl;
    std::vector<HeavyAtom> heavy;
    for (std::size_t k = 0; k < reader_atoms.size(); ++k) {
        heavy.push_back(heavy_atom(reader_atoms[k]));
        // Heavy atom k starts at x = 1.5 k with y and z random within 0.3, so no two start on one
        // spot before shaping.
        double y = random::uniform(-0.3, 0.3);
        double z = random::uniform(-0.3, 0.3);
        tmpl.atoms.push_back(template_atom(k, {1.5 * static_cast<double>(k), y, z}, heavy[k].element,
                                           static_cast<float>(heavy[k].charge)));
    }

    // Each bond appears in both atoms' lists; taking it only from its lower-index end adds it
    // once.
    for (std::size_t k = 0; k < reader_atoms.size(); ++k)
        for (const auto& entry : reader_atoms[k].bonds)
            if (entry.target > k)
                tmpl.bonds.push_back(
                    {k, entry.target, bond_order(entry.kind, heavy[k].aromatic && heavy[entry.target].aromatic)});

    // Four hydrogen offsets 1.1 from the parent, along +y, −y, +z and −z, across the line of heavy
    // atoms; q % 4 picks them in turn.
    constexpr std::array<double, 4> A = {1.1, -1.1, 0.0, 0.0};
    constexpr std::array<double, 4> B = {0.0, 0.0, 1.1, -1.1};
    for (std::size_t k = 0; k < reader_atoms.size(); ++k) {
        if (heavy[k].element == "R") continue;
        // Hydrogens added to earlier atoms bond only to those atoms, so the sum for atom k sees
        // only its bonds to other heavy atoms.
        long h = implicit_hydrogens(tmpl, k, heavy[k].hydrogens);
        for (long q = 0; q < h; ++q) {
            double ex = random::uniform(-0.1, 0.1);
            double ey = random::uniform(-0.1, 0.1);
            double ez = random::uniform(-0.1, 0.1);
            Vec3 pos = tmpl.atoms[k].pos + Vec3{0.0, A[q % 4], B[q % 4]} + Vec3{ex, ey, ez};
            std::size_t index = tmpl.atoms.size();
            tmpl.atoms.push_back(template_atom(index, pos, "H", 0.0f));
            tmpl.bonds.push_back({k, index, 1.0});
        }
    }
    return tmpl;
}

Result<MoleculeTemplate> parse_smiles(std::string_view smiles) {
    auto tmpl = parse_smiles_with_hydrogens(smiles);
    if (!tmpl) return tmpl;
    // On a shaping failure the template is dropped and only prepare_template's error, which names
    // the SMILES, is returned.
    if (auto shaped = prepare_template(*tmpl, smiles); !shaped) return std::unexpected(shaped.error());
    return tmpl;
}

Result<PolymerIndices> resolve_polymer_indices(const MoleculeTemplate& monomer, std::optional<std::size_t> head,
                                               std::optional<std::size_t> tail) {
    const auto& atoms = monomer.atoms;
    auto element_is = [&](std::size_t index, std::string_view element) {
        return index < atoms.size() && atoms[index].element == element;
    };
    auto in_range = [&](const Bond& bond) { return bond.i < atoms.size() && bond.j < atoms.size(); };

    std::vector<std::size_t> dummies;
    for (std::size_t a = 0; a < atoms.size(); ++a)
        if (atoms[a].element == "R") dummies.push_back(a);
    // Only the first two R atoms in atom order are used: the first becomes the head's leaving atom
    // and the second the tail's, each paired with its first bonded neighbour that is not hydrogen;
    // if either has none, heavy-atom positions decide instead.
    if (dummies.size() >= 2) {
        auto partner = [&](const Atom& dummy) -> std::optional<std::size_t> {
            for (const Bond& bond : monomer.bonds) {
                if (!in_range(bond)) continue;
                if (bond.i == dummy.id && !element_is(bond.j, "H")) return bond.j;
                if (bond.j == dummy.id && !element_is(bond.i, "H")) return bond.i;
            }
            return std::nullopt;
        };
        const Atom& d1 = atoms[dummies[0]];
        const Atom& d2 = atoms[dummies[1]];
        auto p1 = partner(d1);
        auto p2 = partner(d2);
        if (p1 && p2) return PolymerIndices{d1.id, *p1, *p2, d2.id};
    }

    std::vector<std::size_t> heavy;
    for (std::size_t a = 0; a < atoms.size(); ++a)
        if (atoms[a].element != "H" && atoms[a].element != "R") heavy.push_back(a);
    if (heavy.empty()) return fail("No heavy atoms found in template");
    // Head and tail index the heavy atoms only, skipping H and R: for CC(C)O an unset tail is the
    // oxygen, heavy atom 3.
    std::size_t h = head.value_or(0);
    std::size_t t = tail.value_or(heavy.size() - 1);
    if (h >= heavy.size() || t >= heavy.size())
        return fail(text::format("Head/Tail index out of bounds. Found {} heavy atoms.", heavy.size()));

    // The first hydrogen bonded to an end leaves when the chain grows; an end with no hydrogen
    // gets no leaving atom.
    auto leaving_hydrogen = [&](std::size_t end) -> std::optional<std::size_t> {
        for (const Bond& bond : monomer.bonds) {
            if (!in_range(bond)) continue;
            if (bond.i == end && element_is(bond.j, "H")) return bond.j;
            if (bond.j == end && element_is(bond.i, "H")) return bond.i;
        }
        return std::nullopt;
    };
    std::size_t head_id = atoms[heavy[h]].id;
    std::size_t tail_id = atoms[heavy[t]].id;
    return PolymerIndices{leaving_hydrogen(head_id), head_id, tail_id, leaving_hydrogen(tail_id)};
}

// Only ends still unset are filled, so indices the caller gave win over the resolved ones.
void fill_missing_ends(PolymerParams& params, const PolymerIndices& ends) {
    if (!params.head_index) params.head_index = ends.head;
    if (!params.tail_index) params.tail_index = ends.tail;
    if (!params.head_leaving_index) params.head_leaving_index = ends.head_leaving;
    if (!params.tail_leaving_index) params.tail_leaving_index = ends.tail_leaving;
}

}  // namespace zorq
