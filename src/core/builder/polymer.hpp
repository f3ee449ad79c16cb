// Placement of the monomer copies of a polymer chain, before the chain is
// relaxed (Builder::generate_chain relaxes what this places).
#pragma once

#include "core/builder/config.hpp"
#include "core/builder/types.hpp"
#include "support/error.hpp"

namespace zorq {

Result<MoleculeTemplate> place_chain(const MoleculeTemplate& monomer, const PolymerParams& params);

}  // namespace zorq
