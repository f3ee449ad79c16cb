/*
 * Builds RDKit molecules from the toolkit's records and reads them back. The outgoing path
 * flattens each atom into an (element, formal charge, residue name, residue id) tuple and each
 * position into an x, y, z row, then lets RdkitBuildScript make the molecule. The reading path
 * calls the molecule's conformer, atom and bond methods directly, with no script.
 * check_bond_indices is the last step of this reader and of the OpenFF reader.
 */
#include "python/rdkit_bridge.hpp"

#include <optional>
#include <vector>

#include "python/args.hpp"
#include "python/atom_data.hpp"
#include "python/errors.hpp"
#include "python/float_buffer.hpp"
#include "python/script_runner.hpp"
#include "support/bounds.hpp"
#include "support/format.hpp"
#include "support/letter_case.hpp"

// RdkitBuildScript: builds the molecule from the rows atoms_data, bonds_data
// and pos; binds result_mol.
#include "python/scripts/rdkit_build.hpp"

namespace zorq::py {

pyb::object to_rdkit_impl(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions) {
    pyb::module_::import("rdkit.Chem");

    pyb::list atoms_data;
    for (const Atom& atom : atoms) {
        // An empty residue name becomes "RES", and any other is upper-cased, so "lig" becomes
        // "LIG".
        std::string res_name = atom.res_name.empty() ? "RES" : text::to_upper(atom.res_name);
        // The formal charge is widened from float to double for the tuple.
        atoms_data.append(
            pyb::make_tuple(atom.element, static_cast<double>(atom.formal_charge), res_name, atom.res_id));
    }
    pyb::list pos;
    for (const Vec3& p : positions) {
        pyb::list row;
        row.append(p.x);
        row.append(p.y);
        row.append(p.z);
        pos.append(row);
    }

    pyb::dict locals;
    locals["atoms_data"] = atoms_data;
    locals["bonds_data"] = bond_tuples(bonds);
    locals["pos"] = pos;
    run_script(RdkitBuildScript, locals);
    // The handle is borrowed from `locals`, so a new reference is taken before `locals` is
    // released.
    return pyb::reinterpret_borrow<pyb::object>(script_output(locals, "result_mol"));
}

MoleculeTemplate extract_rdkit_template(pyb::handle mol, const std::string& name) {
    pyb::object positions = mol.attr("GetConformer")().attr("GetPositions")();
    // The positions must form a two-dimensional float64 array. When they do not, items() is empty
    // and a TypeError names the object's Python type.
    F64Buffer buffer(positions, 2);
    std::optional<F64View> coords = buffer.items();
    if (!coords) {
        raise(PyExc_TypeError,
              "'" + python_type_name(positions) + "' object cannot be converted to a two-dimensional float64 array");
    }

    std::vector<std::string> symbols;
    // Symbols are collected in atom order, so symbols[k] belongs to position row k.
    for (pyb::handle atom : mol.attr("GetAtoms")()) symbols.push_back(str_of(atom.attr("GetSymbol")()));

    MoleculeTemplate tmpl;
    for (pyb::handle bond : mol.attr("GetBonds")()) {
        Bond b;
        b.i = u32_of(bond.attr("GetBeginAtomIdx")());
        b.j = u32_of(bond.attr("GetEndAtomIdx")());
        // GetBondTypeAsDouble gives 1.5 for an aromatic bond, so the order is stored as a double.
        b.order = f64_of(bond.attr("GetBondTypeAsDouble")());
        tmpl.bonds.push_back(b);
    }

    const std::size_t rows = coords->extent(0);
    // The column check is skipped for an empty conformer. When there are rows, more than three
    // columns are accepted and only the first three are read.
    if (rows > 0 && coords->extent(1) < 3) {
        raise(PyExc_ValueError, text::format("Conformer positions have {} columns; 3 are needed", coords->extent(1)));
    }
    // More positions than atoms is refused. Fewer are accepted, and then only the first `rows`
    // atoms are kept: with 5 atoms and 3 positions, atoms 0 to 2 are kept, and a bond 2–4 fails
    // the check at the end.
    if (symbols.size() < rows) {
        raise(PyExc_ValueError,
              text::format("The conformer has {} positions but the molecule only {} atoms", rows, symbols.size()));
    }
    // Charges, residue number and component stay 0, the atom type "XX".
    for (std::size_t k = 0; k < rows; ++k) {
        tmpl.atoms.push_back(Atom{
            .pos = {coords->at(k, 0), coords->at(k, 1), coords->at(k, 2)},
            .id = k,
            .res_name = name,
            .element = symbols[k],
        });
    }
    // Bonds are checked against the atoms actually kept, not against the molecule's atom count.
    check_bond_indices(tmpl.bonds, tmpl.atoms.size());
    return tmpl;
}

// Both ends of each bond are tested, and the first bond in list order that names a missing atom
// raises.
void check_bond_indices(std::span<const Bond> bonds, std::size_t n_atoms) {
    for (const Bond& bond : bonds)
        if (bond.i >= n_atoms || bond.j >= n_atoms)
            raise(PyExc_ValueError, bond_beyond_atoms(bond.i, bond.j, n_atoms).message());
}

}  // namespace zorq::py
