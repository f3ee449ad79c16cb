/*
 * Converts the toolkit's atom and bond records to OpenFF objects and back, with embedded Python
 * scripts doing the OpenFF work on plain lists and dicts. Going out, the records first become an
 * RDKit molecule, positions and cell are scaled from Å to nm, and the topology script binds
 * `result`. Coming in, the read script leaves `atoms_data`, `bonds_data` and `cell_ang` in the
 * locals; each dict becomes an Atom or Bond through lookups that raise KeyError on a missing key.
 * The bond indices are checked against the atom count only after every atom is read.
 */
#include "python/openff_bridge.hpp"

#include "python/args.hpp"
#include "python/atom_data.hpp"
#include "python/errors.hpp"
#include "python/float_buffer.hpp"
#include "python/rdkit_bridge.hpp"
#include "python/script_runner.hpp"
#include "support/format.hpp"

// OpenffTopologyScript: builds a Topology from rd_mol, pos_nm,
// partial_charges, is_system and cell_nm, and an Interchange when ff is not
// None; binds result.
#include "python/scripts/openff_topology.hpp"
// OpenffReadScript: reads an Interchange, Molecule or Topology `obj` into
// atoms_data, bonds_data and cell_ang.
#include "python/scripts/openff_read.hpp"

namespace zorq::py {

pyb::object to_openff_impl(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions,
                           const std::optional<std::array<double, 9>>& cell_nm, pyb::handle forcefield) {
    // The RDKit molecule comes first because the topology script takes it as `rd_mol`; it gets the
    // positions unscaled, in Å.
    pyb::object rd_mol = to_rdkit_impl(atoms, bonds, positions);
    // Importing here makes a missing OpenFF package fail with the import's own error before the
    // script is compiled.
    pyb::module_::import("openff.toolkit");
    pyb::module_::import("openff.units");

    // One flat list, x, y, z per atom, scaled by 0.1 from Å to nm: x = 12.5 Å is stored as 1.25.
    pyb::list pos_nm;
    for (const Vec3& p : positions) {
        pos_nm.append(p.x * 0.1);
        pos_nm.append(p.y * 0.1);
        pos_nm.append(p.z * 0.1);
    }

    pyb::dict locals;
    locals["rd_mol"] = rd_mol;
    locals["pos_nm"] = pos_nm;
    locals["partial_charges"] = charge_list(atoms);
    // `cell_nm` is bound only when a cell is given, and `is_system` tells the script which case it
    // is in.
    locals["is_system"] = pyb::bool_(cell_nm.has_value());
    locals["ff"] = forcefield;
    if (cell_nm) {
        pyb::list cell;
        for (double v : *cell_nm) cell.append(v);
        locals["cell_nm"] = cell;
    }
    run_script(OpenffTopologyScript, locals);
    // script_output returns a handle borrowed from `locals`; taking a new reference keeps the
    // result alive after `locals` is gone.
    return pyb::reinterpret_borrow<pyb::object>(script_output(locals, "result"));
}

namespace {

// PyDict_GetItemString gives a borrowed reference, or NULL with no error set when the key is
// absent. A KeyError naming the key is set and thrown in that case. The returned handle is valid
// only while the dict holds the value.
pyb::handle dict_item(pyb::handle dict, const char* key) {
    PyObject* value = PyDict_GetItemString(dict.ptr(), key);
    if (!value) {
        PyErr_SetObject(PyExc_KeyError, pyb::str(key).ptr());
        throw_pending();
    }
    return value;
}

void require_dict(pyb::handle h) {
    if (!PyDict_Check(h.ptr())) raise_cannot_convert(h, "PyDict");
}

// "pos" needs at least three numbers, and any beyond the third are ignored. The formal charge is
// narrowed to float. Every atom read this way gets component 0 and atom type "XX".
Atom atom_of_dict(pyb::handle d) {
    require_dict(d);
    std::vector<double> pos = floats_of(dict_item(d, "pos"));
    if (pos.size() < 3)
        raise(PyExc_ValueError, text::format("An atom's \"pos\" has {} numbers; 3 are needed", pos.size()));
    Atom atom;
    atom.pos = {pos[0], pos[1], pos[2]};
    atom.id = u32_of(dict_item(d, "id"));
    atom.element = str_of(dict_item(d, "element"));
    atom.charge = f64_of(dict_item(d, "charge"));
    atom.formal_charge = static_cast<float>(f64_of(dict_item(d, "formal_charge")));
    atom.res_name = str_of(dict_item(d, "res_name"));
    atom.res_id = u32_of(dict_item(d, "res_id"));
    atom.component_index = 0;
    atom.atom_type = "XX";
    return atom;
}

Bond bond_of_dict(pyb::handle d) {
    require_dict(d);
    Bond bond;
    bond.i = u32_of(dict_item(d, "i"));
    bond.j = u32_of(dict_item(d, "j"));
    bond.order = f64_of(dict_item(d, "order"));
    return bond;
}

}  // namespace

// The cell is read as three groups of three numbers, rows a, b, c in Å, with row r and column c
// stored at out.cell[r][c]. Atoms are read and converted in list order, then bonds.
OpenffContents from_openff_impl(pyb::handle obj) {
    pyb::module_::import("openff.toolkit");
    pyb::dict locals;
    locals["obj"] = obj;
    run_script(OpenffReadScript, locals);

    const std::vector<pyb::object> atom_items = sequence_of(script_output(locals, "atoms_data"));
    const std::vector<pyb::object> bond_items = sequence_of(script_output(locals, "bonds_data"));
    OpenffContents out;
    const std::vector<pyb::object> rows = group_of(script_output(locals, "cell_ang"), 3);
    for (std::size_t r = 0; r < 3; ++r) {
        const std::vector<pyb::object> row = group_of(rows[r], 3);
        for (std::size_t c = 0; c < 3; ++c) out.cell[r][c] = f64_of(row[c]);
    }
    for (pyb::handle item : atom_items) out.atoms.push_back(atom_of_dict(item));
    for (pyb::handle item : bond_items) out.bonds.push_back(bond_of_dict(item));
    // The check runs only after all atoms are in, so a bond may name any atom of the list. With 4
    // atoms, a bond to index 4 raises ValueError.
    check_bond_indices(out.bonds, out.atoms.size());
    return out;
}

}  // namespace zorq::py
