#include "core/builder/charges.hpp"

#include "core/builder/system.hpp"
#include "engines/gasteiger/solver.hpp"

namespace zorq {

void assign_partial_charges(std::span<Atom> atoms, std::span<const Bond> bonds) {
    double formal_total = 0.0;
    for (const Atom& atom : atoms) formal_total += static_cast<double>(atom.formal_charge);
    const std::vector<double> q = gasteiger::GasteigerSolver{6, 0.5}.compute_charges(atoms, bonds);
    if (q.empty()) return;
    double total = 0.0;
    for (double value : q) total += value;
    // The solver keeps the formal total up to rounding; spreading the
    // remainder evenly makes the sum exact to the last few bits.
    const double shift = (formal_total - total) / static_cast<double>(q.size());
    for (std::size_t j = 0; j < atoms.size(); ++j) atoms[j].charge = shift + q[j];
}

void MoleculeTemplate::assign_partial_charges() { zorq::assign_partial_charges(atoms, bonds); }

void System::assign_partial_charges() { zorq::assign_partial_charges(atoms, bonds); }

}  // namespace zorq
