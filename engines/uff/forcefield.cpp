/*
 * Checks bond indices, builds each atom's list of bonded partners in one flat array, labels each
 * atom from its element and the orders of its bonds, and chooses between serial and pooled force
 * evaluation. The UffSystem constructor labels the atoms at once, so a system is typed from the
 * moment it exists. Building the neighbour lists and typing both stop at a bond that names an atom
 * beyond the list.
 */
#include "engines/uff/forcefield.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engines/uff/params.hpp"
#include "support/error.hpp"
#include "support/format.hpp"
#include "support/pool.hpp"

namespace zorq::uff {

namespace {

void check_bond(std::size_t n_atoms, std::size_t index, const UffBond& bond) {
    if (bond.atom1 >= n_atoms || bond.atom2 >= n_atoms) {
        // Shared by NeighborLists and typing, so both reject an out-of-range bond with the same
        // message.
        invariant_failed(text::format("bond {} joins atoms {} and {} of a system of {} atoms", index, bond.atom1,
                                      bond.atom2, n_atoms));
    }
}

}  // namespace

NeighborLists::NeighborLists(std::size_t n_atoms, std::span<const UffBond> bonds) : offsets_(n_atoms + 1, 0) {
    for (std::size_t b = 0; b < bonds.size(); ++b) {
        check_bond(n_atoms, b, bonds[b]);
        // Counts are stored one place ahead so that the prefix sum below turns offsets_[k] into
        // the start of atom k's list. For example, bonds 0-1 and 1-2 on three atoms give counts
        // [0,1,2,1] and then offsets [0,1,3,4].
        ++offsets_[bonds[b].atom1 + 1];
        ++offsets_[bonds[b].atom2 + 1];
    }
    for (std::size_t k = 0; k < n_atoms; ++k) offsets_[k + 1] += offsets_[k];
    items_.resize(offsets_[n_atoms]);
    // fill holds each atom's next free position, starting at the start of its list, so offsets_
    // itself is left unchanged.
    std::vector<std::size_t> fill(offsets_.begin(), offsets_.end() - 1);
    for (const UffBond& bond : bonds) {
        items_[fill[bond.atom1]++] = bond.atom2;
        items_[fill[bond.atom2]++] = bond.atom1;
    }
}

UffSystem::UffSystem(std::vector<UffAtom> atoms_in, std::vector<UffBond> bonds_in, UnitCell cell_in)
    : cell(cell_in), atoms(std::move(atoms_in)), bonds(std::move(bonds_in)) {
    auto_assign_uff_types();
}

void UffSystem::auto_assign_uff_types() {
    // Orders are gathered per atom first, because an atom's label depends on every bond that
    // touches it.
    std::vector<std::vector<float>> orders(atoms.size());
    for (std::size_t b = 0; b < bonds.size(); ++b) {
        check_bond(atoms.size(), b, bonds[b]);
        orders[bonds[b].atom1].push_back(bonds[b].order);
        orders[bonds[b].atom2].push_back(bonds[b].order);
    }
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const std::size_t count = orders[k].size();
        bool aromatic = false, dbl = false;
        float sum = 0.0f;
        for (float order : orders[k]) {
            // An order within 0.1 of 1.5 counts as aromatic and one within 0.1 of 2.0 as double,
            // so nearby values still match.
            aromatic = aromatic || std::abs(order - 1.5f) < 0.1f;
            dbl = dbl || std::abs(order - 2.0f) < 0.1f;
            sum += order;
        }
        std::string label;
        switch (atoms[k].atomic_number) {
            case 1: label = "H_"; break;
            case 6:
                if (count == 2) label = "C_1";
                else if (count == 3) label = (aromatic || dbl) ? "C_R" : "C_2";
                else label = "C_3";
                break;
            case 7:
                if (count == 1) label = "N_1";
                else if (count == 2) label = "N_2";
                else if (count == 3 && aromatic) label = "N_R";
                else label = "N_3";
                break;
            case 8:
                if (aromatic) label = "O_R";
                else if (count == 1 && dbl) label = "O_2";
                else label = "O_3";
                break;
            case 9: label = "F_"; break;
            // Three single bonds (sum 3) give P_3+3, four single bonds give P_3+5 by count, and
            // orders 2, 2 and 1 (sum 5) give P_3+5 by sum.
            case 15: label = (count > 3 || sum > 4.0f) ? "P_3+5" : "P_3+3"; break;
            case 16:
                // The tests run in order: aromatic first, then any three-bonded sulfur is S_3+4
                // whatever its sum. Two double bonds sum to 4, which lies between 3 and 5 and so
                // also gives S_3+4.
                if (aromatic) label = "S_R";
                else if (count == 3) label = "S_3+4";
                else if (count == 1 && dbl) label = "S_2";
                else if (sum > 3.0f && sum < 5.0f) label = "S_3+4";
                else if (count > 3 || sum >= 5.0f) label = "S_3+6";
                else label = "S_3+2";
                break;
            case 17: label = "Cl"; break;
            case 35: label = "Br"; break;
            case 53: label = "I_"; break;
            // Any element not listed gets its symbol followed by an underscore.
            default: label = element_symbol(atoms[k].atomic_number) + "_"; break;
        }
        atoms[k].uff_type = std::move(label);
    }
}

EnergyTerms UffSystem::compute_forces_with_threads(std::size_t num_threads, double cutoff, ForceFieldCache& cache) {
    // A count the operating system cannot start is the caller's to report
    // (ThreadStartError); nothing falls back to the serial form.
    Pool* pool = cache.pool_for_evaluation(num_threads, atoms.size());
    // A null pool from the cache means the serial path; no other test is made here.
    return pool ? compute_forces_parallel(*pool, cutoff, cache) : compute_forces_serial(cutoff, cache);
}

}  // namespace zorq::uff
