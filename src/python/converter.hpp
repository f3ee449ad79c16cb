// Conversions between the toolkit's records and objects that live in the
// host interpreter: RDKit molecules, OpenFF objects, and trajectories held
// as ASE objects or System objects. Every failure is the pending Python
// error, raised as pybind11::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/builder/types.hpp"
#include "core/selection.hpp"
#include "support/vec.hpp"

namespace zorq::py {

namespace pyb = pybind11;

// Runs `source` as a module body named "<string>", with __main__'s namespace
// as globals (given __builtins__ when it lacks them) and `locals` receiving
// everything the script binds. The script's exception passes unchanged.
void run_script(const char* source, const pyb::dict& locals);

// Builds an RDKit molecule (formal charges, residue names, bond orders, one
// conformer) from the rows atoms_data, bonds_data and pos; binds result_mol.
extern const char* const RdkitBuildScript;
// Builds an OpenFF Topology from rd_mol, pos_nm, partial_charges, is_system
// and cell_nm, and an Interchange when ff is not None; binds result.
extern const char* const OpenffTopologyScript;
// Reads an Interchange, Molecule or Topology `obj` into atoms_data,
// bonds_data and cell_ang.
extern const char* const OpenffReadScript;

pyb::object to_rdkit_impl(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions);

MoleculeTemplate extract_rdkit_template(pyb::handle mol, const std::string& name);

// Refuses, with a ValueError, a bond naming an atom at or beyond n_atoms:
// such a bond would break every later operation on the atoms.
void check_bond_indices(std::span<const Bond> bonds, std::size_t n_atoms);

// `cell_nm`: nine numbers, one cell vector after the other, in nm.
// `forcefield`: None for a bare topology.
pyb::object to_openff_impl(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions,
                           const std::optional<std::array<double, 9>>& cell_nm, pyb::handle forcefield);

struct OpenffContents {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::array<std::array<double, 3>, 3> cell{};  // rows a, b, c in Å
};

OpenffContents from_openff_impl(pyb::handle obj);

// A trajectory as the host handed it: per frame a list of atom rows (x, y, z
// and possibly more numbers) and a flat cell, plus one record per atom.
struct TrajLists {
    std::vector<std::vector<std::vector<double>>> positions;
    std::vector<std::vector<double>> cells;
    std::vector<AtomInfo> atoms;
};

// From a System object, an ASE Atoms object or a list of Atoms objects.
TrajLists extract_traj_data(pyb::handle input);

}  // namespace zorq::py
