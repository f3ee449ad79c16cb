/*
 * Exposes Builder to Python: each method takes the object's borrow (exclusive to change it, shared
 * to read it), converts its named arguments and records components, templates, box or density in a
 * Recipe made on first use. build parses pending SMILES into templates, resolves polymer ends from
 * those templates, runs the core build and returns a new System object; relax then minimizes that
 * built system in place. build_system runs load_recipe and build on a Builder of its own, so
 * nothing outlives the call.
 */
#include "python/builder.hpp"

#include <cmath>
#include <limits>

#include <pybind11/numpy.h>

#include <utility>
#include <vector>

#include "core/builder/relax.hpp"
#include "core/builder/smiles.hpp"
#include "python/args.hpp"
#include "python/arrays.hpp"
#include "python/classes.hpp"
#include "python/errors.hpp"
#include "python/molecule.hpp"
#include "python/rdkit_bridge.hpp"
#include "python/relax_args.hpp"
#include "python/system.hpp"
#include "support/format.hpp"

namespace zorq::py {

namespace {

// Both default to None, so Builder() holds no recipe until a method needs one.
constexpr const char* kBuilderSignature = "(box_size=None, density=None)";

// Methods that add to the recipe need no prior load_recipe; load_recipe replaces the whole recipe,
// including anything added here.
Recipe& recipe_of(Builder& builder) {
    if (!builder.recipe) builder.recipe = Recipe{};
    return *builder.recipe;
}

// Any length is accepted here; set_cell refuses all but three.
std::vector<double> box_of(pyb::handle h, const char* name) { return to_list<double>(h, name, f64_of); }

void set_cell(Builder& builder, const std::vector<double>& box) {
    // For example [10.0, 10.0] fails here with ValueError before any edge is read.
    if (box.size() != 3) raise(PyExc_ValueError, "Box size must be a list of 3 floats");
    const std::array<double, 3> edges{box[0], box[1], box[2]};
    // An error from check_box_edges becomes a ValueError, and the recipe is left unchanged.
    value_or_raise(check_box_edges(edges), PyExc_ValueError);
    recipe_of(builder).system.cell_shape = edges;
    // The caller's box, even when it equals one sized from the density.
    builder.sized_box.reset();
}

// ---- add_template's arguments -------------------------------------------------

// `h` as a 2-D float64 NumPy array.
pyb::array checked_positions(pyb::handle h) {
    // positions_arg turns this TypeError into "argument 'positions': ..." with this one as cause.
    if (!pyb::isinstance<pyb::array>(h))
        raise(PyExc_TypeError,
              "'" + python_type_name(h) +
                  "' object cannot be converted to 'numpy.ndarray' (a two-dimensional array of float64)");
    auto array = pyb::reinterpret_borrow<pyb::array>(h);
    if (array.ndim() != 2)
        raise(PyExc_TypeError, text::format("dimensionality mismatch:\n from={}, to=2", array.ndim()));
    // Only float64 passes; an integer or float32 array is refused, not cast.
    if (!array.dtype().equal(pyb::dtype::of<double>()))
        raise(PyExc_TypeError, "type mismatch:\n from=" + pyb::str(array.dtype()).cast<std::string>() + ", to=float64");
    return array;
}

// Conversion of the named argument `positions`; a TypeError from checked_positions gets the
// argument prefix, other errors pass unchanged.
pyb::array positions_arg(pyb::handle h, const char* name) {
    return convert_arg(name, [&] { return checked_positions(h); });
}

Bond bond_of(pyb::handle item) {
    // A list such as [0, 1, 1.0] raises TypeError; a tuple of two items raises ValueError.
    if (!PyTuple_Check(item.ptr())) raise_cannot_convert(item, "PyTuple");
    auto tuple = pyb::reinterpret_borrow<pyb::tuple>(item);
    if (tuple.size() != 3)
        raise(PyExc_ValueError, text::format("expected tuple of length 3, but got tuple of length {}", tuple.size()));
    return Bond{u32_of(tuple[0]), u32_of(tuple[1]), f64_of(tuple[2])};
}

MoleculeTemplate template_of(const std::string& name, const pyb::array& array, const std::vector<std::string>& elements,
                             std::vector<Bond> bonds) {
    // Reads through the array's own strides, so a transposed or sliced array is read in place
    // without a copy; the array must outlive the view.
    const F64View positions(array.data(), array.shape(), array.strides());
    const std::size_t n = positions.extent(0);
    // Only the first three columns are read and extra ones are ignored; an empty array (n = 0)
    // skips this check.
    if (n > 0 && positions.extent(1) < 3)
        raise(PyExc_ValueError, text::format("positions must have at least 3 columns (got {})", positions.extent(1)));
    // Surplus symbols beyond n are ignored.
    if (elements.size() < n)
        raise(PyExc_ValueError, text::format("expected {} element symbols (got {})", n, elements.size()));
    check_bond_indices(bonds, n);
    // Beyond this a squared distance overflows, and the relaxation and the
    // placement would turn such a template into positions that are not
    // numbers.
    constexpr double kCoordinateLimit = 1e150;
    // Written as !(x < limit) so that NaN, which compares false, is refused along with infinities
    // and values such as 1e200.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < 3; ++c)
            if (!(std::abs(positions.at(i, c)) < kCoordinateLimit))
                raise(PyExc_ValueError,
                      text::format("positions[{}, {}] must be a finite coordinate below 1e150 in magnitude", i, c));
    // The relaxation engine takes bond orders as 32-bit floats.
    for (std::size_t b = 0; b < bonds.size(); ++b)
        if (!(std::abs(bonds[b].order) <= std::numeric_limits<float>::max()))
            raise(PyExc_ValueError,
                  text::format("bonds[{}] must have a bond order that is finite as a 32-bit float", b));
    MoleculeTemplate tmpl;
    for (std::size_t i = 0; i < n; ++i) {
        Atom atom;
        atom.pos = {positions.at(i, 0), positions.at(i, 1), positions.at(i, 2)};
        // The atom's id is its row, and every atom takes the template name as residue name.
        atom.id = i;
        atom.res_name = name;
        atom.element = elements[i];
        tmpl.atoms.push_back(std::move(atom));
    }
    tmpl.bonds = std::move(bonds);
    return tmpl;
}

// ---- build --------------------------------------------------------------------

// Templates for the components that give SMILES and have none yet.
void parse_pending_smiles(Builder& builder) {
    // Nothing is pending while no recipe exists.
    if (!builder.recipe) return;
    std::vector<std::pair<std::string, std::string>> pending;
    // A component whose name already has a template (from add_template, add_molecule,
    // add_rdkit_mol or an earlier build) is skipped, so each SMILES is parsed at most once.
    for (const ComponentConfig& component : builder.recipe->components)
        if (component.input.smiles && !builder.templates.contains(component.name))
            pending.emplace_back(component.name, *component.input.smiles);
    for (const auto& [name, smiles] : pending) {
        // A parse failure raises RuntimeError with "Failed to parse SMILES for <name>: " before
        // the parser's message.
        MoleculeTemplate tmpl = value_or_raise(parse_smiles(smiles), PyExc_RuntimeError,
                                               text::format("Failed to parse SMILES for {}: ", name));
        // Charges are assigned before the template is registered, so every template made from
        // SMILES carries them.
        tmpl.assign_partial_charges();
        builder.add_template(name, std::move(tmpl));
    }
}

// Head and tail of every polymer given by SMILES, read from the current
// values as positions among the monomer's heavy atoms, at every build.
void resolve_polymer_ends(Builder& builder) {
    if (!builder.recipe) return;
    for (ComponentConfig& component : builder.recipe->components) {
        // Only polymers given by SMILES with polymer parameters are resolved; every other
        // component is left as given.
        if (component.role != ComponentRole::Polymer || !component.input.smiles || !component.polymer_params) continue;
        auto found = builder.templates.find(component.name);
        if (found == builder.templates.end()) continue;
        PolymerParams& params = *component.polymer_params;
        PolymerIndices ends = value_or_raise(
            resolve_polymer_indices(found->second, params.head_index, params.tail_index), PyExc_RuntimeError,
            text::format("Failed to resolve polymer indices for {}: ", component.name));
        // The given positions become the atom ids they name.
        params.head_index.reset();
        params.tail_index.reset();
        fill_missing_ends(params, ends);
    }
}

// The order is required: polymer ends are resolved from templates that parse_pending_smiles may
// have just added, and builder.build needs both steps done; a failure at any step raises before a
// System is made.
pyb::object build(Builder& builder) {
    parse_pending_smiles(builder);
    resolve_polymer_ends(builder);
    // A failed build raises RuntimeError prefixed "Build failed: ".
    value_or_raise(builder.build(), PyExc_RuntimeError, "Build failed: ");
    return make_system(*builder.system);
}

// Replaces the recipe wholesale and drops any box sized from a density; a load failure raises
// RuntimeError and leaves the builder as it was.
void load_recipe(Builder& builder, const std::string& path) {
    builder.recipe = value_or_raise(Recipe::from_yaml(path), PyExc_RuntimeError, "Failed to load recipe: ");
    builder.sized_box.reset();
}

// ---- methods ------------------------------------------------------------------

pyb::object add_molecule(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    // The molecule stays readable by others but can't be changed while its template is copied
    // below.
    PyMolecule& molecule = call.get("molecule", instance_arg<PyMolecule>);
    SharedBorrow hold_molecule(molecule.borrow_flag);
    const std::size_t count = call.get("count", to_u32);
    // The template is registered under the molecule's name, then a component of `count` copies is
    // added to the recipe.
    self.builder.add_template(molecule.name, molecule.template_);
    ComponentConfig component;
    component.name = molecule.name;
    component.role = ComponentRole::Molecule;
    component.count = count;
    recipe_of(self.builder).components.push_back(std::move(component));
    return pyb::none();
}

pyb::object load_recipe_method(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    load_recipe(self.builder, call.get("path", to_str));
    return pyb::none();
}

pyb::object set_density(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    const double density = call.get("density", to_f64);
    // Not validated here; the value is stored as given.
    recipe_of(self.builder).system.density = density;
    return pyb::none();
}

pyb::object set_cell_method(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    set_cell(self.builder, call.get("box_size", box_of));
    return pyb::none();
}

pyb::object add_molecule_smiles(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    ComponentConfig component;
    component.name = call.get("name", to_str);
    component.role = ComponentRole::Molecule;
    component.count = call.get("count", to_u32);
    // With smiles None no input is recorded, so the component relies on a template added under the
    // same name.
    component.input.smiles = call.optional<std::string>("smiles", to_str);
    recipe_of(self.builder).components.push_back(std::move(component));
    return pyb::none();
}

pyb::object add_polymer(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    ComponentConfig component;
    component.name = call.get("name", to_str);
    component.role = ComponentRole::Polymer;
    PolymerParams params;
    params.n_chains = call.get("count", to_u32);
    params.degree = call.get("degree", to_u32);
    component.input.smiles = call.optional<std::string>("smiles", to_str);
    // head and tail are positions among the monomer's heavy atoms, turned into atom ids at build
    // time.
    params.head_index = call.optional<std::uint32_t>("head", to_u32);
    params.tail_index = call.optional<std::uint32_t>("tail", to_u32);
    params.head_leaving_index = call.optional<std::uint32_t>("h_leaving", to_u32);
    params.tail_leaving_index = call.optional<std::uint32_t>("t_leaving", to_u32);
    params.tacticity = tacticity_of(call.optional<std::string>("tacticity", to_str));
    component.polymer_params = params;
    recipe_of(self.builder).components.push_back(std::move(component));
    return pyb::none();
}

pyb::object add_rdkit_mol(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    std::string name = call.get("name", to_str);
    // `mol` is passed on unconverted; extract_rdkit_template does all checking.
    MoleculeTemplate tmpl = extract_rdkit_template(call["mol"], name);
    self.builder.add_template(name, std::move(tmpl));
    return pyb::none();
}

pyb::object add_template(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    std::string name = call.get("name", to_str);
    // Arguments are converted in order, so the first bad one raises before later ones are read and
    // before any template is added.
    pyb::array positions = call.get("positions", positions_arg);
    auto elements = call.get("elements", list_with<std::string>(str_of));
    auto bonds = call.get("bonds", list_with<Bond>(bond_of));
    self.builder.add_template(name, template_of(name, positions, elements, std::move(bonds)));
    return pyb::none();
}

pyb::object build_method(PyBuilder& self, const CallArgs&) {
    ExclusiveBorrow hold(self.borrow_flag);
    return build(self.builder);
}

pyb::object get_system(PyBuilder& self, const CallArgs&) {
    SharedBorrow hold(self.borrow_flag);
    // Raises until a build has succeeded; each call makes a new System object from the current
    // system.
    if (!self.builder.system) raise(PyExc_RuntimeError, "System not built yet");
    return make_system(*self.builder.system);
}

pyb::object relax(PyBuilder& self, const CallArgs& call) {
    ExclusiveBorrow hold(self.borrow_flag);
    // Arguments are converted before the system check, so a bad argument raises even before any
    // build.
    RelaxParams params = relax_params_of(call);
    if (!self.builder.system) raise(PyExc_RuntimeError, "System not built yet");
    const uff::StopReason reason = relax::minimize(*self.builder.system, params);
    // The system is unwrapped even when minimization stopped on non-finite values, and only then
    // is that reported as an error.
    self.builder.system->unwrap();
    raise_if_not_finite(reason);
    return pyb::none();
}

}  // namespace

void register_builder(pyb::module_& m) {
    ClassDef<PyBuilder> cls("Builder");
    cls.constructor(kBuilderSignature, [](const CallArgs& call) {
        // box_of is reused through get, since a None default must be tested first; an invalid box
        // raises ValueError from set_cell and no Builder is made.
        auto box = call.is_none("box_size") ? std::nullopt : std::optional(call.get("box_size", box_of));
        auto density = call.optional<double>("density", to_f64);
        PyBuilder out;
        if (box) set_cell(out.builder, *box);
        if (density) recipe_of(out.builder).system.density = *density;
        return out;
    });
    cls.method("add_molecule", "($self, molecule, count)", add_molecule);
    cls.method("load_recipe", "($self, path)", load_recipe_method);
    cls.method("set_density", "($self, density)", set_density);
    cls.method("set_cell", "($self, box_size)", set_cell_method);
    cls.method("add_molecule_smiles", "($self, name, count, smiles=None)", add_molecule_smiles);
    cls.method("add_polymer",
               "($self, name, count, degree, smiles=None, head=None, tail=None, h_leaving=None, t_leaving=None, "
               "tacticity=None)",
               add_polymer);
    cls.method("add_rdkit_mol", "($self, name, mol)", add_rdkit_mol);
    cls.method("add_template", "($self, name, positions, elements, bonds)", add_template);
    cls.method("build", "($self)", build_method);
    cls.method("get_system", "($self)", get_system);
    cls.method("relax", kRelaxSignature, relax);
    cls.finish(m);
}

// A fresh Builder per call: a bad path or failed build raises, and no state carries over to the
// next call.
void add_build_system(pyb::module_& m) {
    def_function(m, "build_system", "(recipe_path)", "Build a system from a recipe YAML file.",
                 [](const CallArgs& call) -> pyb::object {
                     std::string path = call.get("recipe_path", to_str);
                     Builder builder;
                     load_recipe(builder, path);
                     return build(builder);
                 });
}

}  // namespace zorq::py
