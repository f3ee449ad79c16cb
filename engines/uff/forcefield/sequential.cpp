#include "engines/uff/forcefield/sequential.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "engines/uff/forcefield/interactions.hpp"

namespace zorq::uff {

namespace {

bool takes_planarity_term(std::string_view label) {
    return label == "C_2" || label == "C_R" || label == "N_2" || label == "N_R";
}

// Labels repeat: look each distinct one up once per evaluation.
std::vector<const UffParams*> resolve_params(const std::vector<UffAtom>& atoms) {
    std::vector<std::pair<std::string_view, const UffParams*>> seen;
    std::vector<const UffParams*> params(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        const std::string_view label = atoms[k].uff_type;
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == label; });
        if (it == seen.end()) it = seen.insert(seen.end(), {label, get_uff_params(label)});
        params[k] = it->second;
    }
    return params;
}

std::vector<Vec3> copy_positions(const std::vector<UffAtom>& atoms) {
    std::vector<Vec3> positions(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) positions[k] = atoms[k].position;
    return positions;
}

std::vector<std::uint8_t> trigonal_flags(const std::vector<UffAtom>& atoms) {
    std::vector<std::uint8_t> flags(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) flags[k] = takes_planarity_term(atoms[k].uff_type) ? 1 : 0;
    return flags;
}

enum Relation : std::uint8_t { kUnrelated = 0, k12 = 1, k13 = 2, k14 = 3 };

// Marks the atoms one, two and three bonds away from i with the closest
// relation, ranked as the exclusion rule ranks them; with `clear` the same
// atoms are reset, leaving the array all unrelated again.
void mark_relations(const NeighborLists& nb, std::size_t i, std::vector<std::uint8_t>& relation, bool clear) {
    auto set = [&](std::size_t atom, std::uint8_t r) {
        if (clear) {
            relation[atom] = kUnrelated;
        } else if (relation[atom] == kUnrelated) {
            relation[atom] = r;
        }
    };
    for (std::size_t m : nb.of(i)) set(m, k12);
    for (std::size_t m : nb.of(i))
        for (std::size_t p : nb.of(m)) set(p, k13);
    for (std::size_t m : nb.of(i))
        for (std::size_t p : nb.of(m))
            for (std::size_t q : nb.of(p)) set(q, k14);
}

}  // namespace

ForceFieldView::ForceFieldView(const UffSystem& system, double cutoff)
    : cell(system.cell),
      bonds(system.bonds),
      positions(copy_positions(system.atoms)),
      params(resolve_params(system.atoms)),
      trigonal(trigonal_flags(system.atoms)),
      neighbors(system.atoms.size(), system.bonds),
      rc2(cutoff * cutoff) {}

void Accumulator::add_into(std::vector<UffAtom>& atoms) const {
    for (std::size_t k = lo_; k < hi_; ++k) atoms[k].force += forces_[k];
}

void add_bond_term(const ForceFieldView& ff, std::size_t b, Accumulator& acc) {
    const UffBond& bond = ff.bonds[b];
    const Vec3 d = ff.cell.distance_vector(ff.positions[bond.atom1], ff.positions[bond.atom2]);
    if (auto t = calculate_bond(bond.order, ff.params[bond.atom1], ff.params[bond.atom2], d)) {
        acc.add(bond.atom1, t->force);
        acc.add(bond.atom2, -t->force);
        acc.energy += t->energy;
    }
}

void add_angle_terms(const ForceFieldView& ff, std::size_t j, Accumulator& acc) {
    const auto list = ff.neighbors.of(j);
    for (std::size_t p = 0; p + 1 < list.size(); ++p) {
        for (std::size_t q = p + 1; q < list.size(); ++q) {
            const std::size_t i = list[p], k = list[q];
            const Vec3 a = ff.cell.distance_vector(ff.positions[i], ff.positions[j]);
            const Vec3 b = ff.cell.distance_vector(ff.positions[k], ff.positions[j]);
            if (auto t = calculate_angle(ff.params[i], ff.params[j], ff.params[k], a, b)) {
                acc.add(i, t->f_i);
                acc.add(j, t->f_j);
                acc.add(k, t->f_k);
                acc.energy += t->energy;
            }
        }
    }
}

void add_torsion_terms(const ForceFieldView& ff, std::size_t b, Accumulator& acc) {
    const UffBond& bond = ff.bonds[b];
    const std::size_t j = bond.atom1, k = bond.atom2;
    const std::size_t torsions_about_bond = (ff.neighbors.of(j).size() - 1) * (ff.neighbors.of(k).size() - 1);
    for (std::size_t i : ff.neighbors.of(j)) {
        if (i == k) continue;
        for (std::size_t l : ff.neighbors.of(k)) {
            if (l == j || l == i) continue;
            const Vec3 b1 = ff.cell.distance_vector(ff.positions[j], ff.positions[i]);
            const Vec3 b2 = ff.cell.distance_vector(ff.positions[k], ff.positions[j]);
            const Vec3 b3 = ff.cell.distance_vector(ff.positions[l], ff.positions[k]);
            if (auto t = calculate_torsion(b1, b2, b3, bond.order, ff.params[j], ff.params[k], torsions_about_bond)) {
                acc.add(i, t->f_i);
                acc.add(j, t->f_j);
                acc.add(k, t->f_k);
                acc.add(l, t->f_l);
                acc.energy += t->energy;
            }
        }
    }
}

void add_out_of_plane_term(const ForceFieldView& ff, std::size_t c, Accumulator& acc) {
    const auto list = ff.neighbors.of(c);
    if (!ff.trigonal[c] || list.size() != 3) return;
    const std::size_t P = list[0], Q = list[1], R = list[2];
    const Vec3 s = ff.cell.distance_vector(ff.positions[P], ff.positions[c]);
    const Vec3 t = ff.cell.distance_vector(ff.positions[Q], ff.positions[P]);
    const Vec3 e = ff.cell.distance_vector(ff.positions[R], ff.positions[P]);
    if (auto term = calculate_out_of_plane(s, t, e)) {
        acc.add(c, term->f_centre);
        acc.add(P, term->f_neighbor);
        acc.add(Q, term->f_neighbor);
        acc.add(R, term->f_neighbor);
        acc.energy += term->energy;
    }
}

void add_non_bonded_terms(const ForceFieldView& ff, const CellList& grid, std::size_t i, PairScratch& scratch,
                          Accumulator& acc) {
    grid.neighbor_cells(ff.positions[i], scratch.cells);
    mark_relations(ff.neighbors, i, scratch.relation, false);
    scratch.partners.clear();
    for (std::size_t cell : scratch.cells) {
        for (std::size_t j : grid.cells[cell]) {
            if (j <= i) continue;
            double scale = 1.0;
            switch (scratch.relation[j]) {
                case k12: continue;
                case k13: scale = 0.1; break;
                case k14: scale = 0.5; break;
                default: break;
            }
            const Vec3 d = ff.cell.distance_vector(ff.positions[i], ff.positions[j]);
            // Only pairs the Lennard-Jones term takes: the others add nothing.
            const double r2 = d.norm_squared();
            if (r2 < ff.rc2 && r2 > 1e-12) scratch.partners.push_back({j, scale, d});
        }
    }
    // The pair terms are summed in ascending j, whatever the grid order.
    std::sort(scratch.partners.begin(), scratch.partners.end(),
              [](const PairPartner& a, const PairPartner& b) { return a.j < b.j; });
    for (const PairPartner& p : scratch.partners) {
        if (auto t = calculate_lj(p.d, ff.params[i], ff.params[p.j], ff.rc2, p.scale)) {
            acc.add(i, t->force);
            acc.add(p.j, -t->force);
            acc.energy += t->energy;
        }
    }
    mark_relations(ff.neighbors, i, scratch.relation, true);
}

void clear_forces(std::vector<UffAtom>& atoms) {
    for (UffAtom& atom : atoms) atom.force = Vec3{};
}

EnergyTerms UffSystem::compute_forces_serial(double cutoff) {
    EnergyTerms e;
    clear_forces(atoms);
    const ForceFieldView ff(*this, cutoff);
    const std::size_t n = ff.n_atoms();
    Accumulator acc(n);
    // One force array for all steps; each family's energy is read off and
    // the running energy reset between them.
    auto take_energy = [&acc] { return std::exchange(acc.energy, 0.0); };

    for (std::size_t b = 0; b < bonds.size(); ++b) add_bond_term(ff, b, acc);
    e.bond = take_energy();
    for (std::size_t j = 0; j < n; ++j) add_angle_terms(ff, j, acc);
    e.angle = take_energy();
    for (std::size_t b = 0; b < bonds.size(); ++b) add_torsion_terms(ff, b, acc);
    for (std::size_t c = 0; c < n; ++c) add_out_of_plane_term(ff, c, acc);
    e.torsion = take_energy();
    if (n > 0) {
        const CellList grid = CellList::build(ff.positions, cell, cutoff);
        PairScratch scratch(n);
        for (std::size_t i = 0; i < n; ++i) add_non_bonded_terms(ff, grid, i, scratch, acc);
    }
    e.non_bonded = take_energy();
    e.total = e.bond + e.angle + e.torsion + e.non_bonded;
    acc.add_into(atoms);
    return e;
}

}  // namespace zorq::uff
