/*
 * Runs one serial force evaluation. A cache keeps the per-system state while the cutoff, the atom
 * count and the cell stay the same. A view copies the positions and borrows that state's parameter
 * rows and neighbour lists. Each step adds one family of bonded terms, then the non-bonded pairs,
 * into a single accumulator whose running energy is read off after each family. The atoms' forces
 * are cleared first and receive the accumulated forces only at the end, so each evaluation
 * overwrites the previous forces rather than adding to them.
 */
#include "engines/uff/forcefield/sequential.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "engines/uff/forcefield/interactions.hpp"

namespace zorq::uff {

namespace {

// A snapshot of the positions, so every step reads the same coordinates even while the atoms' own
// records are being written.
std::vector<Vec3> copy_positions(const std::vector<UffAtom>& atoms) {
    std::vector<Vec3> positions(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) positions[k] = atoms[k].position;
    return positions;
}

}  // namespace

// The cutoff must match exactly, since it is compared with ==. The atom count, the cell kind and
// both cell matrices must also match; any difference makes state_for build a new State, with a new
// topology and pair list.
bool ForceFieldCache::State::serves(const UffSystem& system, double cutoff_in) const {
    return cutoff_in == cutoff && system.atoms.size() == topology.n_atoms() && system.cell.kind == cell.kind &&
           system.cell.h == cell.h && system.cell.h_inv == cell.h_inv;
}

ForceFieldCache::ForceFieldCache() = default;
ForceFieldCache::~ForceFieldCache() = default;

// Builds a State on the first call or when the old one no longer serves, replacing it; a reference
// from an earlier call is stale after such a rebuild.
ForceFieldCache::State& ForceFieldCache::state_for(const UffSystem& system, double cutoff) {
    if (!state_ || !state_->serves(system, cutoff)) state_ = std::make_unique<State>(system, cutoff);
    return *state_;
}

// Reports zero before any state exists.
std::size_t ForceFieldCache::pair_list_builds() const { return state_ ? state_->pairs.builds() : 0; }

ForceFieldView::ForceFieldView(const UffSystem& system, const ForceFieldCache::State& state)
    : cell(system.cell),
      bonds(system.bonds),
      positions(copy_positions(system.atoms)),
      params(state.topology.params),
      trigonal(state.topology.trigonal),
      neighbors(state.topology.neighbors),
      rc2(state.cutoff * state.cutoff) {}

// Only the touched range [lo_, hi_) is visited. An accumulator that nothing was added to keeps lo_
// at SIZE_MAX and hi_ at 0, so the loop does not run.
void Accumulator::add_into(std::vector<UffAtom>& atoms) const {
    for (std::size_t k = lo_; k < hi_; ++k) atoms[k].force += forces_[k];
}

// Equal and opposite forces on the two atoms; when calculate_bond returns no value, the bond adds
// nothing.
void add_bond_term(const ForceFieldView& ff, std::size_t b, Accumulator& acc) {
    const UffBond& bond = ff.bonds[b];
    const Vec3 d = ff.cell.distance_vector(ff.positions[bond.atom1], ff.positions[bond.atom2]);
    if (auto t = calculate_bond(bond.order, ff.params[bond.atom1], ff.params[bond.atom2], d)) {
        acc.add(bond.atom1, t->force);
        acc.add(bond.atom2, -t->force);
        acc.energy += t->energy;
    }
}

// One angle for each unordered pair of j's neighbours: a centre with 3 neighbours gives 3 angles,
// one with 4 gives 6. Both vectors are minimum-image differences taken from the centre j.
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
    // Computed once per bond from both atoms' neighbour counts; for two atoms with 4 neighbours
    // each it is 3 * 3 = 9.
    const std::size_t torsions_about_bond = (ff.neighbors.of(j).size() - 1) * (ff.neighbors.of(k).size() - 1);
    for (std::size_t i : ff.neighbors.of(j)) {
        if (i == k) continue;
        for (std::size_t l : ff.neighbors.of(k)) {
            // Skipping l == i leaves out the case where both outer atoms are the same atom, which
            // happens in a three-membered ring.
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
    // Only centres with a trigonal label and exactly three neighbours take the term; P = list[0]
    // is the reference atom for the other two vectors.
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

void add_non_bonded_terms(const ForceFieldView& ff, const PairList& pairs, std::size_t i, Accumulator& acc) {
    const auto partners = pairs.of(i);
    // Returning early here also keeps partners.back() below from being read on an empty list.
    if (partners.empty()) return;
    const PairImage& image = pairs.image();
    const LjCutoff& cut = pairs.cutoff();
    const Vec3 p = ff.positions[i];
    // Atom i's force and the energy run in registers; j > i, so no pair
    // writes to atom i in between, and the sums keep their order.
    Vec3* forces = acc.forces();
    Vec3 f_i = forces[i];
    double energy = acc.energy;
    // In batches: first the partners within the cutoff are picked out
    // without a branch (which of them are is as good as random), then their
    // terms are summed in the same order.
    constexpr std::size_t kBatch = 64;
    struct Within {
        Vec3 d;
        double r2;
        std::size_t k;
    };
    Within within[kBatch];
    for (std::size_t begin = 0; begin < partners.size(); begin += kBatch) {
        const std::size_t end = std::min(partners.size(), begin + kBatch);
        std::size_t m = 0;
        for (std::size_t k = begin; k < end; ++k) {
            // Every candidate is written at slot m, but m advances only for those within the
            // cutoff, so a rejected one is overwritten by the next. For example, if 20 of 64
            // candidates pass, within[0..19] holds them in their original order.
            const Vec3 d = image(p, ff.positions[partners[k].j]);
            const double r2 = d.norm_squared();
            within[m] = {d, r2, k};
            m += lj_takes(r2, cut.rc2) ? 1 : 0;
        }
        for (std::size_t q = 0; q < m; ++q) {
            const PairEntry& e = partners[within[q].k];
            const PairTerm t = lj_term(within[q].d, within[q].r2, pairs.constants(e), cut);
            f_i += t.force;
            forces[e.j] -= t.force;
            energy += t.energy;
        }
    }
    forces[i] = f_i;
    acc.energy = energy;
    // Partners are in ascending j, so back().j + 1 bounds every atom written here, and the touched
    // range runs from i to that bound.
    acc.touch(i, partners.back().j + 1);
}

void clear_forces(std::vector<UffAtom>& atoms) {
    for (UffAtom& atom : atoms) atom.force = Vec3{};
}

EnergyTerms UffSystem::compute_forces_serial(double cutoff) {
    // A fresh cache per call, so nothing is reused between calls and the state is rebuilt every
    // time.
    ForceFieldCache fresh;
    return compute_forces_serial(cutoff, fresh);
}

EnergyTerms UffSystem::compute_forces_serial(double cutoff, ForceFieldCache& cache) {
    EnergyTerms e;
    // Required because acc.add_into adds to the atoms' forces instead of assigning them.
    clear_forces(atoms);
    ForceFieldCache::State& state = cache.state_for(*this, cutoff);
    const ForceFieldView ff(*this, state);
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
    // The planarity energy is counted with the torsions, since it is read off together with them.
    for (std::size_t c = 0; c < n; ++c) add_out_of_plane_term(ff, c, acc);
    e.torsion = take_energy();
    // The pair list must follow the current positions before the pairs are evaluated; no pool is
    // passed, so the update runs on this thread.
    state.pairs.update(ff.positions, nullptr);
    for (std::size_t i = 0; i < n; ++i) add_non_bonded_terms(ff, state.pairs, i, acc);
    e.non_bonded = take_energy();
    e.total = e.bond + e.angle + e.torsion + e.non_bonded;
    acc.add_into(atoms);
    return e;
}

}  // namespace zorq::uff
