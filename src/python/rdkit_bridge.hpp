// Conversions between the toolkit's records and RDKit molecules, which live
// in the host interpreter. Every failure is the pending Python error, raised
// as pybind11::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include <span>
#include <string>

#include "core/builder/types.hpp"
#include "support/vec.hpp"

namespace zorq::py {

namespace pyb = pybind11;

// An RDKit molecule (formal charges, residue names, bond orders, one
// conformer) built by the embedded RdkitBuildScript.
pyb::object to_rdkit_impl(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions);

MoleculeTemplate extract_rdkit_template(pyb::handle mol, const std::string& name);

// Refuses, with a ValueError, a bond naming an atom at or beyond n_atoms:
// such a bond would break every later operation on the atoms.
void check_bond_indices(std::span<const Bond> bonds, std::size_t n_atoms);

}  // namespace zorq::py
