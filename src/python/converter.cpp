/*
 * Moves atoms, bonds, positions and cells between the module's C++ values and RDKit, OpenFF and
 * ASE objects. Outbound, to_rdkit_impl packs atoms into Python lists and runs an embedded script
 * that builds an RDKit molecule; to_openff_impl builds that molecule first, then a second script
 * splits it into fragments, makes a topology and, when given a force field, an Interchange.
 * Inbound, a script flattens an OpenFF object into dicts that are read back field by field, RDKit
 * templates are read from a conformer's float64 buffer, and trajectories come from a System, one
 * ASE Atoms or a list of them. Each script runs in `__main__`'s globals with a fresh locals dict,
 * and its outputs are fetched from that dict by name.
 */
#include "python/converter.hpp"

#include <cstring>

#include "python/args.hpp"
#include "python/arrays.hpp"
#include "python/atom_data.hpp"
#include "python/borrow.hpp"
#include "python/classes.hpp"
#include "python/errors.hpp"
#include "python/system.hpp"
#include "support/text.hpp"

namespace zorq::py {

// ---- embedded scripts -------------------------------------------------------

// The scripts run with a separate locals dict, like a class body: they use
// plain loops, because a comprehension there cannot see the script's names.

const char* const RdkitBuildScript = R"PY(
from rdkit import Chem
from rdkit.Geometry import Point3D

mol = Chem.RWMol()
for element, charge, res_name, res_id in atoms_data:
    atom = Chem.Atom(element)
    atom.SetFormalCharge(int(charge))
    atom.SetNoImplicit(True)
    atom.SetNumExplicitHs(0)
    idx = mol.AddAtom(atom)
    info = Chem.AtomPDBResidueInfo(element)
    info.SetResidueName(res_name)
    info.SetResidueNumber(int(res_id) if res_id > 0 else 1)
    mol.GetAtomWithIdx(idx).SetMonomerInfo(info)

for i, j, order in bonds_data:
    if abs(order - 1.5) < 0.1:
        bond_type = Chem.BondType.AROMATIC
    elif abs(order - 2.0) < 0.1:
        bond_type = Chem.BondType.DOUBLE
    elif abs(order - 3.0) < 0.1:
        bond_type = Chem.BondType.TRIPLE
    else:
        bond_type = Chem.BondType.SINGLE
    mol.AddBond(i, j, bond_type)

conf = Chem.Conformer(len(atoms_data))
for k, p in enumerate(pos):
    conf.SetAtomPosition(k, Point3D(p[0], p[1], p[2]))
mol.AddConformer(conf, assignId=True)

mol.UpdatePropertyCache(strict=False)
Chem.SanitizeMol(mol, sanitizeOps=Chem.SanitizeFlags.SANITIZE_ALL ^ Chem.SanitizeFlags.SANITIZE_PROPERTIES)
result_mol = mol
)PY";

// Molecule.are_isomorphic of the OpenFF toolkit answers with a pair
// (isomorphic, atom map), which is always true as a whole: only its first
// item says whether the molecules match.
const char* const OpenffTopologyScript = R"PY(
import openff.toolkit
import openff.units
import numpy as np
from rdkit import Chem

all_pos = np.array(pos_nm).reshape(-1, 3)
all_charges = np.array(partial_charges)
unit = openff.units.unit

frag_indices = Chem.GetMolFrags(rd_mol, asMols=False)
frags = Chem.GetMolFrags(rd_mol, asMols=True, sanitizeFrags=False)
off_mols = []
for i, idx_list in enumerate(frag_indices):
    m = openff.toolkit.Molecule.from_rdkit(frags[i], allow_undefined_stereo=True)
    m.partial_charges = unit.Quantity(all_charges[list(idx_list)], unit.elementary_charge)
    m._conformers = [unit.Quantity(all_pos[list(idx_list)], unit.nanometer)]
    off_mols.append(m)

topology = openff.toolkit.Topology.from_molecules(off_mols)
if is_system:
    topology.box_vectors = unit.Quantity(np.array(cell_nm).reshape(3, 3), unit.nanometer)
result = topology

if ff is not None:
    from openff.interchange import Interchange
    if isinstance(ff, str):
        ff_obj = openff.toolkit.ForceField(ff, allow_cosmetic_attributes=True)
    else:
        ff_obj = ff
    unique_charge_mols = []
    for m in off_mols:
        is_new = True
        for seen in unique_charge_mols:
            same = openff.toolkit.Molecule.are_isomorphic(m, seen)
            if isinstance(same, tuple):
                same = same[0]
            if same:
                is_new = False
                break
        if is_new:
            unique_charge_mols.append(m)
    interchange = Interchange.from_smirnoff(
        topology=topology, force_field=ff_obj, charge_from_molecules=unique_charge_mols
    )
    if is_system:
        interchange.box = topology.box_vectors
    result = interchange
)PY";

// Leaves `atoms_data` and `bonds_data` as lists of dicts and `cell_ang` as a 3×3 nested list.
// Charges come from the Electrostatics collection when present, else from each molecule, else
// zeros. Positions are in ångström, zeros when a molecule has no conformer. With no box anywhere
// the cell becomes a 100 Å cube.
const char* const OpenffReadScript = R"PY(
import openff.toolkit
import numpy as np
import openff.units

unit = openff.units.unit
input_obj = obj
all_charges = None

if hasattr(input_obj, "topology"):
    topology = input_obj.topology
    if hasattr(input_obj, "collections") and "Electrostatics" in input_obj.collections:
        coll = input_obj.collections["Electrostatics"]
        charge_of_atom = {}
        for key, val in coll.key_map.items():
            charge = coll.potentials[val].parameters["charge"]
            charge_of_atom[key.atom_indices[0]] = float(charge.m)
        all_charges = []
        for k in range(len(charge_of_atom)):
            all_charges.append(charge_of_atom[k])
elif isinstance(input_obj, openff.toolkit.Molecule):
    topology = input_obj.to_topology()
elif isinstance(input_obj, openff.toolkit.Topology):
    topology = input_obj
else:
    raise TypeError("Unsupported type: " + str(type(input_obj)))

mols = list(topology.molecules)
atoms_data = []
ptr = 0
for m_idx, mol in enumerate(mols):
    if mol.conformers:
        pos = mol.conformers[0].m_as(unit.angstrom)
    else:
        pos = np.zeros((mol.n_atoms, 3))
    if all_charges is not None:
        charges = all_charges[ptr : ptr + mol.n_atoms]
    elif mol.partial_charges is not None:
        charges = mol.partial_charges.m_as(unit.elementary_charge)
    else:
        charges = np.zeros(mol.n_atoms)
    res_name = mol.name if mol.name else "UNL"
    for i, atom in enumerate(mol.atoms):
        atoms_data.append(
            {
                "id": ptr + i,
                "element": atom.symbol,
                "charge": float(charges[i]),
                "formal_charge": float(atom.formal_charge.m),
                "pos": list(pos[i]),
                "res_name": res_name,
                "res_id": m_idx + 1,
            }
        )
    ptr += mol.n_atoms

bonds_data = []
for b in topology.bonds:
    order = float(b.bond_order) if b.bond_order else 1.0
    bonds_data.append({"i": b.atom1_index, "j": b.atom2_index, "order": order})

box = None
if hasattr(input_obj, "box") and input_obj.box is not None:
    box = input_obj.box
elif topology.box_vectors is not None:
    box = topology.box_vectors
if box is not None:
    cell_ang = np.array(box.m_as(unit.angstrom)).reshape(3, 3).tolist()
else:
    cell_ang = [[100.0, 0.0, 0.0], [0.0, 100.0, 0.0], [0.0, 0.0, 100.0]]
)PY";

// Ensures the globals carry `__builtins__`, so the script's imports and built-in names resolve.
// The script's own names land in `locals`, where callers read them afterwards; the evaluation
// result itself only signals failure.
void run_script(const char* source, const pyb::dict& locals) {
    pyb::dict globals = pyb::module_::import("__main__").attr("__dict__");
    if (!globals.contains("__builtins__")) globals["__builtins__"] = pyb::handle(PyEval_GetBuiltins());
    // "<string>" is the file name tracebacks from the script show.
    pyb::object code = pyb::reinterpret_steal<pyb::object>(Py_CompileString(source, "<string>", Py_file_input));
    if (!code) throw_pending();
    pyb::object result = pyb::reinterpret_steal<pyb::object>(PyEval_EvalCode(code.ptr(), globals.ptr(), locals.ptr()));
    if (!result) throw_pending();
}

namespace {

// The value an output variable of a script left behind.
pyb::handle script_output(const pyb::dict& locals, const char* name) {
    // A borrowed reference: the handle stays valid only while `locals` keeps the value.
    PyObject* value = PyDict_GetItemString(locals.ptr(), name);
    if (!value) raise(PyExc_RuntimeError, text::format("The embedded script did not set '{}'", name));
    return value;
}

pyb::handle dict_item(pyb::handle dict, const char* key) {
    // A missing key raises KeyError carrying the key, as `d[key]` would in Python.
    PyObject* value = PyDict_GetItemString(dict.ptr(), key);
    if (!value) {
        PyErr_SetObject(PyExc_KeyError, pyb::str(key).ptr());
        throw_pending();
    }
    return value;
}

// A read-only float64 buffer of the given number of dimensions, when the
// object exposes one (NumPy arrays do); lets large arrays skip the
// item-by-item road, which reads the same numbers.
class F64Buffer {
public:
    // Objects without the buffer protocol, or refusing a strided, formatted request, leave the
    // buffer unusable; the error is cleared so the caller takes the item-by-item path.
    F64Buffer(pyb::handle h, int ndim) {
        if (!PyObject_CheckBuffer(h.ptr())) return;
        if (PyObject_GetBuffer(h.ptr(), &view_, PyBUF_STRIDES | PyBUF_FORMAT) != 0) {
            PyErr_Clear();
            return;
        }
        held_ = true;
        // Accepts only the asked number of dimensions, 8-byte items and the format exactly "d". A
        // float32 array has 4-byte items, so it goes through the item path instead.
        usable_ = view_.ndim == ndim && view_.itemsize == 8 && view_.format && std::strcmp(view_.format, "d") == 0;
    }
    ~F64Buffer() {
        // Releases only a view that was actually acquired.
        if (held_) PyBuffer_Release(&view_);
    }
    F64Buffer(const F64Buffer&) = delete;
    F64Buffer& operator=(const F64Buffer&) = delete;

    // The items, when the object gave a buffer of that shape.
    std::optional<F64View> items() const {
        if (!usable_) return std::nullopt;
        // The view points into the held buffer, so it must not outlive this F64Buffer.
        return F64View(view_.buf, view_.shape, view_.strides);
    }

private:
    Py_buffer view_{};
    bool held_ = false;
    bool usable_ = false;
};

// A sequence of floats.
std::vector<double> floats_of(pyb::handle h) {
    // A one-dimensional float64 buffer is copied directly; anything else is read as a sequence
    // converted item by item with f64_of.
    F64Buffer buffer(h, 1);
    if (auto items = buffer.items()) {
        std::vector<double> out(items->extent(0));
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = items->at(i);
        return out;
    }
    return list_of<double>(h, f64_of);
}

// A sequence of sequences of floats.
std::vector<std::vector<double>> rows_of(pyb::handle h) {
    F64Buffer buffer(h, 2);
    if (auto items = buffer.items()) {
        // A buffer gives a rectangular result; the fallback converts each row separately, so its
        // rows may differ in length.
        std::vector<std::vector<double>> out(items->extent(0), std::vector<double>(items->extent(1)));
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t j = 0; j < out[i].size(); ++j) out[i][j] = items->at(i, j);
        return out;
    }
    return list_of<std::vector<double>>(h, floats_of);
}

std::vector<std::string> strings_of(pyb::handle h) { return list_of<std::string>(h, str_of); }

}  // namespace

// ---- RDKit ------------------------------------------------------------------

pyb::object to_rdkit_impl(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions) {
    // Importing first makes a missing RDKit fail before any data is built.
    pyb::module_::import("rdkit.Chem");

    pyb::list atoms_data;
    for (const Atom& atom : atoms) {
        // An empty residue name becomes "RES"; others are upper-cased, so "sol" becomes "SOL".
        std::string res_name = atom.res_name.empty() ? "RES" : text::to_upper(atom.res_name);
        atoms_data.append(
            pyb::make_tuple(atom.element, static_cast<double>(atom.formal_charge), res_name, atom.res_id));
    }
    // One [x, y, z] list per atom, read by the script as p[0], p[1], p[2].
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
    // The locals dict holds the molecule; borrowing gives the caller its own reference.
    return pyb::reinterpret_borrow<pyb::object>(script_output(locals, "result_mol"));
}

MoleculeTemplate extract_rdkit_template(pyb::handle mol, const std::string& name) {
    pyb::object positions = mol.attr("GetConformer")().attr("GetPositions")();
    F64Buffer buffer(positions, 2);
    std::optional<F64View> coords = buffer.items();
    // No item-by-item fallback here: only a two-dimensional float64 buffer is accepted.
    if (!coords) {
        raise(PyExc_TypeError,
              "'" + python_type_name(positions) + "' object cannot be converted to a two-dimensional float64 array");
    }

    std::vector<std::string> symbols;
    for (pyb::handle atom : mol.attr("GetAtoms")()) symbols.push_back(str_of(atom.attr("GetSymbol")()));

    MoleculeTemplate tmpl;
    for (pyb::handle bond : mol.attr("GetBonds")()) {
        Bond b;
        b.i = u32_of(bond.attr("GetBeginAtomIdx")());
        b.j = u32_of(bond.attr("GetEndAtomIdx")());
        b.order = f64_of(bond.attr("GetBondTypeAsDouble")());
        tmpl.bonds.push_back(b);
    }

    // The column check applies only when there are rows, since an empty array may report zero
    // columns.
    const std::size_t rows = coords->extent(0);
    if (rows > 0 && coords->extent(1) < 3) {
        raise(PyExc_ValueError, text::format("Conformer positions have {} columns; 3 are needed", coords->extent(1)));
    }
    // For example 5 positions with 4 atoms raises. More atoms than rows is allowed: atoms beyond
    // the conformer's rows are not kept, and a bond to one of them then fails check_bond_indices.
    if (symbols.size() < rows) {
        raise(PyExc_ValueError,
              text::format("The conformer has {} positions but the molecule only {} atoms", rows, symbols.size()));
    }
    // Charges, residue number and component stay 0, the atom type "XX".
    for (std::size_t k = 0; k < rows; ++k) {
        // Each atom takes its row index as id and the template's name as residue name.
        tmpl.atoms.push_back(Atom{
            .pos = {coords->at(k, 0), coords->at(k, 1), coords->at(k, 2)},
            .id = k,
            .res_name = name,
            .element = symbols[k],
        });
    }
    check_bond_indices(tmpl.bonds, tmpl.atoms.size());
    return tmpl;
}

// For example with 3 atoms a bond (1, 3) raises, since 3 is not below 3.
void check_bond_indices(std::span<const Bond> bonds, std::size_t n_atoms) {
    for (const Bond& bond : bonds)
        if (bond.i >= n_atoms || bond.j >= n_atoms)
            raise(PyExc_ValueError,
                  text::format("Bond ({}, {}) names an atom beyond the {} atoms", bond.i, bond.j, n_atoms));
}

// ---- OpenFF -----------------------------------------------------------------

pyb::object to_openff_impl(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions,
                           const std::optional<std::array<double, 9>>& cell_nm, pyb::handle forcefield) {
    // The topology script works from this molecule's fragments, so the RDKit molecule is built
    // first.
    pyb::object rd_mol = to_rdkit_impl(atoms, bonds, positions);
    pyb::module_::import("openff.toolkit");
    pyb::module_::import("openff.units");

    pyb::list pos_nm;
    for (const Vec3& p : positions) {
        // Ångström to nanometre, as the script labels these values: 12.0 becomes 1.2. The flat
        // list is reshaped to rows of three by the script.
        pos_nm.append(p.x * 0.1);
        pos_nm.append(p.y * 0.1);
        pos_nm.append(p.z * 0.1);
    }

    pyb::dict locals;
    locals["rd_mol"] = rd_mol;
    locals["pos_nm"] = pos_nm;
    locals["partial_charges"] = charge_list(atoms);
    // The script reads `cell_nm` only when `is_system` is true, so it is set only when a cell was
    // given.
    locals["is_system"] = pyb::bool_(cell_nm.has_value());
    // None skips the Interchange; a str is loaded as a ForceField, and any other object is used as
    // the force field as it is.
    locals["ff"] = forcefield;
    if (cell_nm) {
        pyb::list cell;
        for (double v : *cell_nm) cell.append(v);
        locals["cell_nm"] = cell;
    }
    run_script(OpenffTopologyScript, locals);
    return pyb::reinterpret_borrow<pyb::object>(script_output(locals, "result"));
}

namespace {

void require_dict(pyb::handle h) {
    if (!PyDict_Check(h.ptr())) raise_cannot_convert(h, "PyDict");
}

Atom atom_of_dict(pyb::handle d) {
    require_dict(d);
    // "pos" may be a list or a NumPy row; only its first three numbers are used.
    std::vector<double> pos = floats_of(dict_item(d, "pos"));
    if (pos.size() < 3)
        raise(PyExc_ValueError, text::format("An atom's \"pos\" has {} numbers; 3 are needed", pos.size()));
    Atom atom;
    atom.pos = {pos[0], pos[1], pos[2]};
    atom.id = u32_of(dict_item(d, "id"));
    atom.element = str_of(dict_item(d, "element"));
    atom.charge = f64_of(dict_item(d, "charge"));
    // The formal charge is narrowed to float after reading it as a double.
    atom.formal_charge = static_cast<float>(f64_of(dict_item(d, "formal_charge")));
    atom.res_name = str_of(dict_item(d, "res_name"));
    atom.res_id = u32_of(dict_item(d, "res_id"));
    // Fields the script does not supply get fixed values: component 0 and atom type "XX".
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

OpenffContents from_openff_impl(pyb::handle obj) {
    pyb::module_::import("openff.toolkit");
    pyb::dict locals;
    locals["obj"] = obj;
    run_script(OpenffReadScript, locals);

    // All outputs are fetched before conversion, so a script that left any of them unset fails
    // before anything is read.
    const std::vector<pyb::object> atom_items = sequence_of(script_output(locals, "atoms_data"));
    const std::vector<pyb::object> bond_items = sequence_of(script_output(locals, "bonds_data"));
    OpenffContents out;
    // The cell is read as three rows of three numbers, row r and column c going to out.cell[r][c].
    const std::vector<pyb::object> rows = group_of(script_output(locals, "cell_ang"), 3);
    for (std::size_t r = 0; r < 3; ++r) {
        const std::vector<pyb::object> row = group_of(rows[r], 3);
        for (std::size_t c = 0; c < 3; ++c) out.cell[r][c] = f64_of(row[c]);
    }
    for (pyb::handle item : atom_items) out.atoms.push_back(atom_of_dict(item));
    for (pyb::handle item : bond_items) out.bonds.push_back(bond_of_dict(item));
    // Bond indices are checked against the atom count, since the script's indices are not checked
    // there.
    check_bond_indices(out.bonds, out.atoms.size());
    return out;
}

// ---- trajectories -----------------------------------------------------------

namespace {

// Each record takes its symbol, residue name "UNK" and its position in the list as id.
std::vector<AtomInfo> records_of_symbols(const std::vector<std::string>& symbols) {
    std::vector<AtomInfo> out;
    out.reserve(symbols.size());
    for (std::size_t k = 0; k < symbols.size(); ++k) out.push_back(AtomInfo{symbols[k], "UNK", k, 0});
    return out;
}

// One frame of an Atoms-like object; its symbols give the records when asked.
void append_frame(TrajLists& out, pyb::handle item, bool with_symbols) {
    // get_cell() is flattened to nine numbers, row after row.
    auto positions = rows_of(item.attr("get_positions")());
    auto cell = floats_of(item.attr("get_cell")().attr("flatten")());
    // Records come only when asked for; for a list only the first frame supplies them.
    if (with_symbols) out.atoms = records_of_symbols(strings_of(item.attr("get_chemical_symbols")()));
    out.positions.push_back(std::move(positions));
    out.cells.push_back(std::move(cell));
}

}  // namespace

TrajLists extract_traj_data(pyb::handle input) {
    TrajLists out;
    // A System gives exactly one frame; the shared borrow on its flag is held while its atoms and
    // cell are read.
    if (is_instance<PySystem>(input)) {
        PySystem& held = instance_of<PySystem>(input);
        SharedBorrow borrow(held.borrow_flag);
        const System& system = held.system;
        std::vector<std::vector<double>> frame;
        frame.reserve(system.atoms.size());
        for (const Atom& atom : system.atoms) {
            frame.push_back({atom.pos.x, atom.pos.y, atom.pos.z});
            out.atoms.push_back(AtomInfo{atom.element, atom.res_name, atom.id, 0});
        }
        const std::array<double, 9> cell = system.cell_rows();
        out.positions.push_back(std::move(frame));
        out.cells.emplace_back(cell.begin(), cell.end());
        return out;
    }

    // ASE is imported only for non-System input, so a System needs no ASE; a missing ASE raises
    // ImportError here.
    pyb::object atoms_class = pyb::module_::import("ase").attr("Atoms");
    // PyObject_IsInstance returns -1 with an error set, 1 for a match and 0 otherwise.
    int is_atoms = PyObject_IsInstance(input.ptr(), atoms_class.ptr());
    if (is_atoms < 0) throw_pending();
    if (is_atoms == 1) {
        append_frame(out, input, true);
        return out;
    }
    if (PyList_Check(input.ptr())) {
        // The methods called may change the list; it is read afresh at each step.
        for (Py_ssize_t k = 0; k < PyList_Size(input.ptr()); ++k) {
            // PyList_GetItem returns a borrowed reference, so one is taken before calling methods
            // that may change the list. An empty list yields no frames and no records.
            pyb::object item = pyb::reinterpret_borrow<pyb::object>(PyList_GetItem(input.ptr(), k));
            append_frame(out, item, k == 0);
        }
        return out;
    }
    // Any other input, a tuple of Atoms included, raises TypeError.
    raise(PyExc_TypeError, "Input must be a System, ASE Atoms, or List[Atoms]");
}

}  // namespace zorq::py
