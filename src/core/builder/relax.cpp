#include "core/builder/relax.hpp"

#include "engines/uff/forcefield.hpp"
#include "engines/uff/optimizer.hpp"

namespace zorq {

namespace {

// The settings of every template relaxation.
constexpr uff::UffOptimizer kTemplateSettings{
    .threshold = 0.1,
    .cutoff = 6.0,
    .max_step = 0.5,
    .max_iter = 500,
    .num_threads = 0,
    .history_size = 10,
    .verbose = false,
};

void copy_positions_back(const uff::UffSystem& engine, std::vector<Atom>& atoms) {
    for (std::size_t k = 0; k < engine.atoms.size(); ++k) atoms[k].pos = engine.atoms[k].position;
}

}  // namespace

namespace relax {

std::pair<std::vector<uff::UffAtom>, std::vector<uff::UffBond>> convert_to_uff_data(std::span<const Atom> atoms,
                                                                                    std::span<const Bond> bonds) {
    std::vector<uff::UffAtom> engine_atoms;
    engine_atoms.reserve(atoms.size());
    for (const Atom& atom : atoms) engine_atoms.emplace_back(lookup_element(atom.element).atomic_number, atom.pos);
    std::vector<uff::UffBond> engine_bonds;
    engine_bonds.reserve(bonds.size());
    for (const Bond& bond : bonds) engine_bonds.push_back({bond.i, bond.j, static_cast<float>(bond.order)});
    return {std::move(engine_atoms), std::move(engine_bonds)};
}

void minimize(System& system, const RelaxParams& params) {
    if (system.atoms.empty()) return;
    uff::UffSystem engine = system.as_uff_system();
    const uff::UffOptimizer optimizer{
        .threshold = params.threshold,
        .cutoff = params.cutoff,
        .max_step = 0.5,
        .max_iter = params.steps,
        .num_threads = params.num_threads,
        .history_size = params.history_size,
        .verbose = params.verbose,
    };
    optimizer.optimize(engine);
    copy_positions_back(engine, system.atoms);
}

}  // namespace relax

uff::UffSystem MoleculeTemplate::as_uff_system() const {
    auto [engine_atoms, engine_bonds] = relax::convert_to_uff_data(atoms, bonds);
    return uff::UffSystem(std::move(engine_atoms), std::move(engine_bonds), uff::UnitCell::new_non_periodic());
}

uff::UffSystem System::as_uff_system() const {
    auto [engine_atoms, engine_bonds] = relax::convert_to_uff_data(atoms, bonds);
    // A cell without an inverse has no fractional coordinates to wrap or
    // take images in: its atoms are relaxed in open space.
    return uff::UffSystem(std::move(engine_atoms), std::move(engine_bonds),
                          is_periodic() ? uff::UnitCell::new_triclinic(cell) : uff::UnitCell::new_non_periodic());
}

void relax_template(MoleculeTemplate& tmpl) {
    if (tmpl.atoms.empty()) return;
    uff::UffSystem engine = tmpl.as_uff_system();
    kTemplateSettings.optimize(engine);
    copy_positions_back(engine, tmpl.atoms);
}

}  // namespace zorq
