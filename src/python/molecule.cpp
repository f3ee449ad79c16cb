/*
 * Defines the host class Molecule around PyMolecule, which is a template of atoms and bonds plus a
 * name. Static constructors build a template from SMILES, an RDKit molecule, a MOL or MOL2 file, a
 * repeated monomer or an OpenFF object, then wrap it with new_molecule. Methods that only read
 * take a SharedBorrow on borrow_flag, and those that change the template take an ExclusiveBorrow.
 * Relaxation and MOL2 output work on a temporary cubic System built from a copy of the template.
 */
#include "python/molecule.hpp"

#include <utility>

#include "core/builder/model.hpp"
#include "core/builder/relax.hpp"
#include "core/builder/smiles.hpp"
#include "parsers/formats.hpp"
#include "parsers/mol.hpp"
#include "parsers/mol2.hpp"
#include "python/args.hpp"
#include "python/atom_data.hpp"
#include "python/classes.hpp"
#include "python/errors.hpp"
#include "python/openff_bridge.hpp"
#include "python/rdkit_bridge.hpp"
#include "python/relax_args.hpp"
#include "support/file_io.hpp"
#include "support/format.hpp"

namespace zorq::py {

namespace {

// This name is used when the caller gives none, and it is the only name from_openff ever assigns.
constexpr const char* kDefaultName = "MOL";

pyb::object new_molecule(MoleculeTemplate tmpl, std::string name) {
    PyMolecule molecule;
    // The template and name are moved into a fresh PyMolecule, which new_instance then takes by
    // move as the host object's contents.
    molecule.template_ = std::move(tmpl);
    molecule.name = std::move(name);
    return new_instance(std::move(molecule));
}

// The molecule's atoms and bonds in a cube of the given edge.
System in_cube(const MoleculeTemplate& tmpl, double edge) {
    // The nine numbers run row by row and describe a cube of the given edge. The atoms and bonds
    // are copied, so the template itself is left untouched.
    System system({edge, 0.0, 0.0, 0.0, edge, 0.0, 0.0, 0.0, edge});
    system.atoms = tmpl.atoms;
    system.bonds = tmpl.bonds;
    return system;
}

std::string name_or_default(const CallArgs& call) {
    return call.optional<std::string>("name", to_str).value_or(kDefaultName);
}

pyb::object from_smiles(const CallArgs& call) {
    std::string smiles = call.get("smiles", to_str);
    std::string name = name_or_default(call);
    // Parse errors become RuntimeError with this prefix. Charges are assigned straight after
    // parsing, as from_polymer also does.
    MoleculeTemplate tmpl = value_or_raise(parse_smiles(smiles), PyExc_RuntimeError, "Failed to parse SMILES: ");
    tmpl.assign_partial_charges();
    return new_molecule(std::move(tmpl), std::move(name));
}

pyb::object from_rdkit(const CallArgs& call) {
    pyb::handle mol = call["mol"];
    std::string name = name_or_default(call);
    // The name goes to the extractor and is also stored on the molecule.
    MoleculeTemplate tmpl = extract_rdkit_template(mol, name);
    return new_molecule(std::move(tmpl), std::move(name));
}

pyb::object from_file(const CallArgs& call) {
    std::string path = call.get("path", to_str);
    std::string name = name_or_default(call);
    auto format = call.optional<std::string>("format", to_str);
    // The file is read before its format is resolved, so an unreadable path raises OSError even
    // when the format would also be refused.
    std::string content = value_or_raise(text::read_file(path), PyExc_OSError, "Failed to read file: ");
    auto kind = value_or_raise(parsers::reader_format(parsers::molecule_reading, path, format), PyExc_ValueError);
    // Every accepted format other than MOL2 goes to the MOL parser.
    if (kind == parsers::FileFormat::mol2)
        return new_molecule(value_or_raise(parsers::parse_mol2(content), PyExc_RuntimeError, "Failed to parse MOL2: "),
                            std::move(name));
    return new_molecule(value_or_raise(parsers::parse_mol(content), PyExc_RuntimeError, "Failed to parse MOL: "),
                        std::move(name));
}

pyb::object from_polymer(const CallArgs& call) {
    PyMolecule& monomer = call.get("monomer", instance_arg<PyMolecule>);
    // The monomer is only read while the chain is generated, and its template is never changed.
    SharedBorrow hold(monomer.borrow_flag);
    PolymerParams params;
    params.degree = call.get("degree", to_u32);
    params.n_chains = 1;
    params.head_index = call.optional<std::uint32_t>("head", to_u32);
    params.tail_index = call.optional<std::uint32_t>("tail", to_u32);
    params.head_leaving_index = call.optional<std::uint32_t>("h_leaving", to_u32);
    params.tail_leaving_index = call.optional<std::uint32_t>("t_leaving", to_u32);
    params.tacticity = tacticity_of(call.optional<std::string>("tacticity", to_str));
    auto name = call.optional<std::string>("name", to_str);

    // Ends are looked up from the monomer only when head or tail is missing. The leaving indices
    // alone never trigger the lookup.
    if (!params.head_index || !params.tail_index) {
        PolymerIndices ends =
            value_or_raise(resolve_polymer_indices(monomer.template_, params.head_index, params.tail_index),
                           PyExc_RuntimeError, "Failed to resolve polymer indices: ");
        fill_missing_ends(params, ends);
    }
    MoleculeTemplate chain = value_or_raise(Builder::generate_chain(monomer.template_, params), PyExc_RuntimeError,
                                            "Failed to generate polymer chain: ");
    chain.assign_partial_charges();
    // The default name joins the monomer's name and the degree; a monomer named PE with degree 10
    // gives PE_10.
    return new_molecule(std::move(chain), name ? *name : text::format("{}_{}", monomer.name, params.degree));
}

pyb::object to_file(PyMolecule& self, const CallArgs& call) {
    SharedBorrow hold(self.borrow_flag);
    std::string path = call.get("path", to_str);
    // The output format comes from the path alone; there is no format argument here.
    auto kind = value_or_raise(parsers::writer_format(parsers::molecule_writing, path), PyExc_ValueError);
    if (kind == parsers::FileFormat::mol) {
        // MOL writing can fail with ValueError before any file is touched.
        const std::string content = value_or_raise(parsers::write_mol(self.template_, self.name), PyExc_ValueError);
        value_or_raise(text::write_file(path, content), PyExc_OSError, "Failed to write MOL: ");
    } else {
        // The MOL2 writer takes a System, so the template is placed in a cube of edge 1.0 for it.
        value_or_raise(text::write_file(path, parsers::write_mol2_full(in_cube(self.template_, 1.0), false)),
                       PyExc_OSError, "Failed to write MOL2: ");
    }
    return pyb::none();
}

pyb::object relax(PyMolecule& self, const CallArgs& call) {
    // An exclusive borrow is needed because the template's atoms are replaced below.
    ExclusiveBorrow hold(self.borrow_flag);
    RelaxParams params = relax_params_of(call);
    // The minimiser works on a copy in a cube of edge 50, whose atom ids are renumbered 0 to n-1
    // first.
    System system = in_cube(self.template_, 50.0);
    for (std::size_t k = 0; k < system.atoms.size(); ++k) system.atoms[k].id = k;
    const uff::StopReason reason = relax::minimize(system, params);
    // Positions are unwrapped before they replace the template's atoms; the bonds are not written
    // back.
    system.unwrap();
    self.template_.atoms = std::move(system.atoms);
    // The new atoms are stored before the stop reason is checked, so a non-finite result raises
    // but leaves the minimised positions in the molecule.
    raise_if_not_finite(reason);
    return pyb::none();
}

pyb::object get_positions(PyMolecule& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return positions_array(self.template_.atoms);
}

pyb::object get_bonds(PyMolecule& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return bond_tuples(self.template_.bonds);
}

pyb::object get_charges(PyMolecule& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return charge_list(self.template_.atoms);
}

pyb::object get_elements(PyMolecule& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    return element_list(self.template_.atoms);
}

pyb::object assign_partial_charges(PyMolecule& self, const CallArgs&) {
    ExclusiveBorrow hold(self.borrow_flag);
    self.template_.assign_partial_charges();
    return pyb::none();
}

pyb::object to_rdkit(PyMolecule& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    const MoleculeTemplate& tmpl = self.template_;
    return to_rdkit_impl(tmpl.atoms, tmpl.bonds, positions_of(tmpl.atoms));
}

pyb::object to_openff(PyMolecule& self, const CallArgs& call) {
    SharedBorrow hold(self.borrow_flag);
    const MoleculeTemplate& tmpl = self.template_;
    // A single molecule is given no cell; a forcefield of None yields a bare topology.
    return to_openff_impl(tmpl.atoms, tmpl.bonds, positions_of(tmpl.atoms), std::nullopt, call["forcefield"]);
}

pyb::object from_openff(const CallArgs& call) {
    OpenffContents contents = from_openff_impl(call["obj"]);
    // The cell read from the object is dropped, because a Molecule holds none.
    MoleculeTemplate tmpl{std::move(contents.atoms), std::move(contents.bonds)};
    return new_molecule(std::move(tmpl), kDefaultName);
}

}  // namespace

std::optional<Tacticity> tacticity_of(const std::optional<std::string>& text) {
    return text ? tacticity_named(*text) : std::nullopt;
}

void register_molecule(pyb::module_& m) {
    ClassDef<PyMolecule> cls("Molecule");
    cls.static_method("from_smiles", "(smiles, name=None)", from_smiles);
    cls.static_method("from_rdkit", "(mol, name=None)", from_rdkit);
    cls.static_method("from_file", "(path, name=None, format=None)", from_file);
    cls.static_method(
        "from_polymer",
        "(monomer, degree, head=None, tail=None, h_leaving=None, t_leaving=None, tacticity=None, name=None)",
        from_polymer);
    cls.method("to_file", "($self, path)", to_file);
    cls.method("relax", kRelaxSignature, relax);
    // Properties take a SharedBorrow on each read, like the getters.
    cls.property("n_atoms", [](PyMolecule& self) -> pyb::object {
        SharedBorrow hold(self.borrow_flag);
        return pyb::int_(self.template_.atoms.size());
    });
    cls.property("name", [](PyMolecule& self) -> pyb::object {
        SharedBorrow hold(self.borrow_flag);
        return pyb::str(self.name);
    });
    cls.method("get_positions", "($self)", get_positions);
    cls.method("get_bonds", "($self)", get_bonds);
    cls.method("get_charges", "($self)", get_charges);
    cls.method("get_elements", "($self)", get_elements);
    cls.method("assign_partial_charges", "($self)", assign_partial_charges);
    cls.method("to_rdkit", "($self)", to_rdkit);
    cls.method("to_openff", "($self, forcefield=None)", to_openff);
    cls.static_method("from_openff", "(obj)", from_openff);
    cls.finish(m);
}

}  // namespace zorq::py
