// Partial charges of templates and systems: Gasteiger charges shifted so
// that they sum to the total formal charge. The member twins
// MoleculeTemplate::assign_partial_charges and System::assign_partial_charges
// are defined beside this function and call it.
#pragma once

#include <span>

#include "core/builder/types.hpp"

namespace zorq {

// Overwrites every atom's `charge`; reads elements, formal charges and bonds.
void assign_partial_charges(std::span<Atom> atoms, std::span<const Bond> bonds);

}  // namespace zorq
