/*
 * Defines the Python class System over a core System and its borrow flag. Read-only methods hold a
 * SharedBorrow and changing methods hold an ExclusiveBorrow until they return. Changing methods
 * work on a copy and store the result only when nothing threw: change_atoms does this for the
 * atoms, and stack does it for the whole system. Converters build ASE, RDKit and OpenFF objects
 * from the atoms, which are kept in Å, with the OpenFF path scaled to nm. from_file and
 * from_openff create new instances through make_system.
 */
#include "python/system.hpp"

#include <pybind11/numpy.h>

#include <utility>

#include "core/builder/relax.hpp"
#include "parsers/formats.hpp"
#include "parsers/mol2.hpp"
#include "python/args.hpp"
#include "python/atom_data.hpp"
#include "python/classes.hpp"
#include "python/errors.hpp"
#include "python/openff_bridge.hpp"
#include "python/rdkit_bridge.hpp"
#include "python/relax_args.hpp"
#include "support/file_io.hpp"
#include "support/letter_case.hpp"

namespace zorq::py {

// The layout is row-major, so flat[3r + c] goes to cell[r][c]; flat[5] becomes cell[1][2].
CellRows cell_rows_of(const std::array<double, 9>& flat) {
    CellRows cell;
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) cell[r][c] = flat[3 * r + c];
    return cell;
}

std::array<double, 9> flat_cell(const CellRows& cell) {
    std::array<double, 9> out{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) out[3 * r + c] = cell[r][c];
    return out;
}

// The cell is flattened because the core System is built from nine numbers.
pyb::object make_system(const CellRows& cell, std::vector<Atom> atoms, std::vector<Bond> bonds) {
    System core(flat_cell(cell));
    core.atoms = std::move(atoms);
    core.bonds = std::move(bonds);
    return make_system(std::move(core));
}

// The new instance starts with a default-constructed borrow flag.
pyb::object make_system(System core) { return new_instance(PySystem{std::move(core), {}}); }

namespace {

// Runs `change` on a copy and keeps the changed atoms; when it throws, the
// object is left as it was.
template <class F>
void change_atoms(PySystem& self, F&& change) {
    // The whole system is copied, but only its atoms are copied back, so any change `change` makes
    // to bonds or cell is dropped.
    System core = self.system;
    change(core);
    self.system.atoms = std::move(core.atoms);
}

pyb::list float_list(std::span<const double> values) {
    pyb::list out;
    for (double v : values) out.append(v);
    return out;
}

// "Cl" from "CL" or "cl": lower case with the first letter raised.
std::string ase_symbol(const std::string& element) {
    // "CL" and "cl" both become "cl" and then "Cl"; an empty element stays empty.
    std::string symbol = text::to_lower(element);
    if (!symbol.empty()) symbol[0] = text::ascii_upper(symbol[0]);
    return symbol;
}

// The file is read before the format is checked, so a missing file raises OSError ahead of a
// refused format's ValueError. reader_format only refuses what the system reader does not take,
// and its result is discarded; the content is always parsed as MOL2.
pyb::object from_file(const CallArgs& call) {
    std::string path = call.get("path", to_str);
    auto format = call.optional<std::string>("format", to_str);
    std::string content = value_or_raise(text::read_file(path), PyExc_OSError, "Failed to read file: ");
    value_or_raise(parsers::reader_format(parsers::system_reading, path, format), PyExc_ValueError);
    return make_system(
        value_or_raise(parsers::parse_mol2_as_system(content), PyExc_RuntimeError, "Failed to parse MOL2 as system: "));
}

pyb::object get_positions(PySystem& self, const CallArgs&) {
    // The shared borrow is held until the array is built and the method returns.
    SharedBorrow hold(self.borrow_flag);
    return positions_array(self.system.atoms);
}

pyb::object get_bonds(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return bond_tuples(self.system.bonds);
}

pyb::object get_charges(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return charge_list(self.system.atoms);
}

pyb::object get_elements(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return element_list(self.system.atoms);
}

pyb::object get_all_distances(PySystem& self, const CallArgs& call) {
    SharedBorrow hold(self.borrow_flag);
    bool mic = call.get("mic", to_bool);
    const std::size_t n = self.system.atoms.size();
    // An n × n array is filled in place by the core system through its raw data pointer.
    pyb::array_t<double> out({static_cast<pyb::ssize_t>(n), static_cast<pyb::ssize_t>(n)});
    self.system.fill_all_distances(mic, out.mutable_data());
    return out;
}

pyb::object get_center_of_mass(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    Vec3 com = self.system.get_center_of_mass();
    return float_list(std::array<double, 3>{com.x, com.y, com.z});
}

pyb::object get_angles(PySystem& self, const CallArgs& call) {
    SharedBorrow hold(self.borrow_flag);
    auto triples = call.get("indices", to_index_groups<3>);
    bool mic = call.get("mic", to_bool);
    // An error from the core system is raised as ValueError; otherwise the result is one float per
    // index group.
    return float_list(value_or_raise(self.system.get_angles(triples, mic), PyExc_ValueError));
}

pyb::object get_dihedrals(PySystem& self, const CallArgs& call) {
    SharedBorrow hold(self.borrow_flag);
    auto quads = call.get("indices", to_index_groups<4>);
    bool mic = call.get("mic", to_bool);
    return float_list(value_or_raise(self.system.get_dihedrals(quads, mic), PyExc_ValueError));
}

pyb::object wrap(PySystem& self, const CallArgs&) {
    ExclusiveBorrow hold(self.borrow_flag);
    // The atoms are wrapped on a copy and stored only if wrap returns.
    change_atoms(self, [](System& core) { core.wrap(); });
    return pyb::none();
}

pyb::object unwrap_atoms(PySystem& self, const CallArgs&) {
    ExclusiveBorrow hold(self.borrow_flag);
    change_atoms(self, [](System& core) { core.unwrap(); });
    return pyb::none();
}

// The list of (i, j, d) tuples, made with the C API directly: for lists of
// tens of thousands of pairs this is a large share of the query's time, and
// it is done while the workers search, with each atom's pairs as they come,
// and put in atom order at the end. Each index's int object is made once
// and shared by all its pairs, which also spares freeing as many. The
// tuples hold only numbers and so never a cycle: they are left out of the
// cyclic collector, which would otherwise traverse them while the list
// grows and after.
pyb::object get_neighbor_list(PySystem& self, const CallArgs& call) {
    SharedBorrow hold(self.borrow_flag);
    double cutoff = call.get("cutoff", to_f64);
    const std::size_t n = self.system.atoms.size();
    std::vector<pyb::object> index_objects(n);
    // Each index's int is made on first use and cached. PyTuple_SET_ITEM steals a reference, so
    // each use adds one while the cache keeps its own.
    auto index_object = [&](std::size_t index) {
        pyb::object& made = index_objects[index];
        if (!made) made = checked(PyLong_FromSize_t(index));
        return made.inc_ref().ptr();
    };
    std::vector<pyb::object> tuples;
    // where[i] holds the first tuple position and pair count of atom i. An atom the search never
    // reports keeps {0, 0} and adds nothing.
    std::vector<std::array<std::size_t, 2>> where(n);
    self.system.get_neighbor_list(cutoff, [&](std::size_t i, std::span<const NeighborPartner> partners) {
        where[i] = {tuples.size(), partners.size()};
        for (const NeighborPartner& p : partners) {
            // The tuples are kept in owning objects, so if a later allocation throws, those
            // already made are freed.
            tuples.push_back(checked(PyTuple_New(3)));
            PyObject* tuple = tuples.back().ptr();
            PyTuple_SET_ITEM(tuple, 0, index_object(i));
            PyTuple_SET_ITEM(tuple, 1, index_object(p.j));
            // release hands the new float's only reference to the tuple.
            PyTuple_SET_ITEM(tuple, 2, checked(PyFloat_FromDouble(p.distance())).release().ptr());
            PyObject_GC_UnTrack(tuple);
        }
    });
    // The list is allocated at its final size, and every slot is filled exactly once below,
    // because the counts in `where` add up to tuples.size().
    pyb::list out =
        pyb::reinterpret_steal<pyb::list>(checked(PyList_New(static_cast<Py_ssize_t>(tuples.size()))).release());
    Py_ssize_t k = 0;
    for (const auto& [first, count] : where)
        for (std::size_t q = first; q < first + count; ++q) PyList_SET_ITEM(out.ptr(), k++, tuples[q].release().ptr());
    return out;
}

pyb::object get_volume(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return pyb::float_(self.system.get_volume());
}

pyb::object get_total_mass(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return pyb::float_(self.system.get_total_mass());
}

pyb::object get_density(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return pyb::float_(self.system.get_density());
}

pyb::object relax(PySystem& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    // Keywords are converted before anything changes, so a refused argument leaves the system as
    // it was.
    RelaxParams params = relax_params_of(call);
    uff::StopReason reason{};
    change_atoms(self, [&](System& core) {
        // The atoms are unwrapped right after minimizing and inside the copy, so the stored atoms
        // are unwrapped. The stop reason is kept so it can be raised after the store, which leaves
        // the positions from before the non-finite step in place.
        reason = relax::minimize(core, params);
        core.unwrap();
    });
    raise_if_not_finite(reason);
    return pyb::none();
}

pyb::object stack(PySystem& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    PySystem& other = call.get("other", instance_arg<PySystem>);
    SharedBorrow hold_other(other.borrow_flag);
    std::uint32_t axis = call.get("axis", to_u32);
    // Stacking is done on a full copy, and the cell, atoms and bonds are replaced together only
    // when stack succeeds.
    System core = self.system;
    value_or_raise(core.stack(other.system, axis), PyExc_RuntimeError);
    self.system = std::move(core);
    return pyb::none();
}

pyb::object to_ase(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    pyb::object ase;
    try {
        // Any import failure is replaced by an ImportError with install advice.
        ase = pyb::module_::import("ase");
    } catch (pyb::error_already_set&) {
        raise(PyExc_ImportError,
              "The 'ase' library is required for to_ase(). Please install it via 'pip install ase'.");
    }
    pyb::object atoms_class = ase.attr("Atoms");
    pyb::list symbols, positions, cell;
    for (const Atom& atom : self.system.atoms) {
        // ASE gets capitalized symbols, one Å position row per atom, the three cell rows, and
        // periodicity on every axis.
        symbols.append(ase_symbol(atom.element));
        positions.append(float_list(std::array<double, 3>{atom.pos.x, atom.pos.y, atom.pos.z}));
    }
    for (const auto& row : cell_rows_of(self.system.cell_rows())) cell.append(float_list(row));
    pyb::dict kwargs;
    kwargs["symbols"] = symbols;
    kwargs["positions"] = positions;
    kwargs["cell"] = cell;
    kwargs["pbc"] = true;
    return atoms_class(**kwargs);
}

pyb::object to_rdkit(PySystem& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    // The copy is unwrapped, so the object's own positions are not changed by the conversion.
    System core = self.system;
    core.unwrap();
    return to_rdkit_impl(core.atoms, core.bonds, positions_of(core.atoms));
}

pyb::object to_openff(PySystem& self, const CallArgs& call) {
    SharedBorrow hold(self.borrow_flag);
    // The force field is passed through unchecked; None gives a bare topology.
    pyb::handle forcefield = call["forcefield"];
    std::array<double, 9> cell_nm = self.system.cell_rows();
    // The cell is scaled from Å to nm (30 Å becomes 3.0), while the positions go out in Å and are
    // scaled inside to_openff_impl.
    for (double& v : cell_nm) v *= 0.1;
    return to_openff_impl(self.system.atoms, self.system.bonds, positions_of(self.system.atoms), cell_nm, forcefield);
}

pyb::object from_openff(const CallArgs& call) {
    // The cell comes back as rows in Å, which make_system flattens for the core system.
    OpenffContents contents = from_openff_impl(call["obj"]);
    return make_system(contents.cell, std::move(contents.atoms), std::move(contents.bonds));
}

pyb::object to_file(PySystem& self, const CallArgs& call) {
    SharedBorrow hold(self.borrow_flag);
    std::string path = call.get("path", to_str);
    // The path is checked against the system writers before anything is written, so a refused
    // extension raises ValueError with no file touched.
    value_or_raise(parsers::writer_format(parsers::system_writing, path), PyExc_ValueError);
    std::string content = parsers::write_mol2_full(self.system, true);
    value_or_raise(text::write_file(path, content), PyExc_OSError, "Failed to write file: ");
    return pyb::none();
}

pyb::object assign_partial_charges(PySystem& self, const CallArgs&) {
    ExclusiveBorrow hold(self.borrow_flag);
    change_atoms(self, [](System& core) { core.assign_partial_charges(); });
    return pyb::none();
}

// Backs the read-only property n_atoms.
pyb::object read_n_atoms(PySystem& self) {
    SharedBorrow hold(self.borrow_flag);
    return pyb::int_(self.system.atoms.size());
}

// Returns the cell as a list of three lists, one cell vector per row.
pyb::object read_cell(PySystem& self) {
    SharedBorrow hold(self.borrow_flag);
    pyb::list out;
    for (const auto& row : cell_rows_of(self.system.cell_rows())) out.append(float_list(row));
    return out;
}

}  // namespace

// The signature strings are the text signatures Python shows. Properties get only a reader, and
// finish attaches the class to the module.
void register_system(pyb::module_& m) {
    ClassDef<PySystem> cls("System");
    cls.static_method("from_file", "(path, format=None)", from_file);
    cls.method("get_positions", "($self)", get_positions);
    cls.method("get_bonds", "($self)", get_bonds);
    cls.method("get_charges", "($self)", get_charges);
    cls.method("get_elements", "($self)", get_elements);
    cls.method("get_all_distances", "($self, mic=False)", get_all_distances);
    cls.method("get_center_of_mass", "($self)", get_center_of_mass);
    cls.method("get_angles", "($self, indices, mic=False)", get_angles);
    cls.method("get_dihedrals", "($self, indices, mic=False)", get_dihedrals);
    cls.method("wrap", "($self)", wrap);
    cls.method("unwrap", "($self)", unwrap_atoms);
    cls.method("get_neighbor_list", "($self, cutoff)", get_neighbor_list);
    cls.method("get_volume", "($self)", get_volume);
    cls.method("get_total_mass", "($self)", get_total_mass);
    cls.method("get_density", "($self)", get_density);
    cls.method("relax", kRelaxSignature, relax);
    cls.method("stack", "($self, other, axis)", stack);
    cls.method("to_ase", "($self)", to_ase);
    cls.method("to_rdkit", "($self)", to_rdkit);
    cls.method("to_openff", "($self, forcefield=None)", to_openff);
    cls.static_method("from_openff", "(obj)", from_openff);
    cls.method("to_file", "($self, path)", to_file);
    cls.method("assign_partial_charges", "($self)", assign_partial_charges);
    cls.property("cell", read_cell);
    cls.property("n_atoms", read_n_atoms);
    cls.finish(m);
}

}  // namespace zorq::py
