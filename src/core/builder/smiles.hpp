// Molecule templates from SMILES text, and the head and tail atoms of
// polymer monomers.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "core/builder/config.hpp"
#include "core/builder/types.hpp"
#include "support/error.hpp"

namespace zorq {

// Heavy atoms and bonds from the text, hydrogens from the valence table, on
// rough random coordinates. Fails with "Failed to parse SMILES '...': ..."
// or "Failed to build graph: ...".
Result<MoleculeTemplate> parse_smiles_with_hydrogens(std::string_view smiles);

// The same, with the geometry shaped by VSEPR and relaxed with UFF.
Result<MoleculeTemplate> parse_smiles(std::string_view smiles);

// Atom ids of a monomer's ends: the atoms that leave at the joints (none when
// there is nothing to leave) and the head and tail atoms that bond.
struct PolymerIndices {
    std::optional<std::size_t> head_leaving;
    std::size_t head = 0;
    std::size_t tail = 0;
    std::optional<std::size_t> tail_leaving;
};

// From the first two attachment dummies ("R") when both have a partner;
// otherwise from the given positions among the heavy atoms (first and last
// heavy atom by default), with a bonded hydrogen as each leaving atom.
Result<PolymerIndices> resolve_polymer_indices(const MoleculeTemplate& monomer, std::optional<std::size_t> head,
                                               std::optional<std::size_t> tail);

// The ends `params` leaves out, taken from `ends`.
void fill_missing_ends(PolymerParams& params, const PolymerIndices& ends);

}  // namespace zorq
