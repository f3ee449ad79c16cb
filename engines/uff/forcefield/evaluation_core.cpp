/*
 * Keeps the state that force evaluations reuse, chooses the pool, and runs the serial evaluation.
 * compute_forces_serial clears the forces and takes the cache's State, which is rebuilt when the
 * cutoff, atom count or cell changes. It copies the positions into a view and refreshes the pair
 * list. Bonded terms are then added in atom order and non-bonded terms in the pair list's slot
 * order. Forces pass through Accumulators that record the range of entries they touched, so
 * clearing covers only that range.
 */
#include "engines/uff/forcefield/evaluation_core.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "engines/uff/forcefield/interactions.hpp"
#include "engines/uff/forcefield/parallel.hpp"
#include "support/pool.hpp"

namespace zorq::uff {

namespace {

std::vector<Vec3> copy_positions(const std::vector<UffAtom>& atoms, Pool* pool) {
    std::vector<Vec3> positions(atoms.size());
    // Each chunk writes its own range of positions, so the chunks may run in any order.
    for_chunks_on(pool, atoms.size(), kAtomsPerCopy, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) positions[k] = atoms[k].position;
    });
    return positions;
}

}  // namespace

// The pair list is given the squared cutoff, and by_slot gets one force entry per atom so it can
// hold forces in slot order.
ForceFieldCache::State::State(const UffSystem& system, double cutoff_in, double lj_core, const PairLayers& layers)
    : cutoff(cutoff_in),
      cell(system.cell),
      topology(system),
      pairs(topology, cell, cutoff * cutoff, lj_core, layers),
      by_slot(system.atoms.size()) {}

bool ForceFieldCache::State::serves(const UffSystem& system, double cutoff_in) const {
    // The cutoff is compared exactly, and labels and bonds are not compared at all, so the state
    // relies on them staying as they were when it was built.
    return cutoff_in == cutoff && system.atoms.size() == topology.n_atoms() && system.cell.kind == cell.kind &&
           system.cell.h == cell.h && system.cell.h_inv == cell.h_inv;
}

ForceFieldCache::ForceFieldCache(double lj_core, const PairLayers& layers) : lj_core_(lj_core), layers_(layers) {}
ForceFieldCache::~ForceFieldCache() = default;

ForceFieldCache::State& ForceFieldCache::state_for(const UffSystem& system, double cutoff) {
    // A rebuild replaces the whole state: topology, pair list and slot accumulator together.
    if (!state_ || !state_->serves(system, cutoff)) state_ = std::make_unique<State>(system, cutoff, lj_core_, layers_);
    return *state_;
}

Pool& ForceFieldCache::pool_for(std::size_t threads) {
    // The pool is replaced only when the thread count changes, so repeated evaluations with one
    // count keep the same workers.
    if (!pool_ || pool_->size() != threads) {
        pool_.reset();  // the old workers end before the new ones start
        pool_ = std::make_unique<Pool>(threads);
    }
    return *pool_;
}

Pool* ForceFieldCache::pool_for_evaluation(std::size_t num_threads, std::size_t n_atoms) {
    // For example, 0 threads with 500 atoms runs serially, 0 with 5,000 atoms uses 4 workers, 1 is
    // always serial, and any other count uses that many workers.
    if (num_threads == 1 || (num_threads == 0 && n_atoms < 1000)) return nullptr;
    return &pool_for(num_threads == 0 ? 4 : num_threads);
}

// Zero until the first evaluation creates a state.
std::size_t ForceFieldCache::pair_list_builds() const { return state_ ? state_->pairs.builds() : 0; }

ForceFieldView::ForceFieldView(const UffSystem& system, const ForceFieldCache::State& state, Pool* pool)
    : cell(system.cell),
      positions(copy_positions(system.atoms, pool)),
      topology(state.topology),
      rc2(state.cutoff * state.cutoff) {}

void Accumulator::clear() {
    // Only entries from lo_ to hi_ are zeroed; setting lo_ above hi_ then marks an empty range
    // again.
    for (std::size_t k = lo_; k < hi_; ++k) forces_[k] = Vec3{};
    lo_ = SIZE_MAX;
    hi_ = 0;
    energy = 0.0;
}

namespace {

// Each takes the term of that index in the topology's list, with image(d)
// the minimum image of a difference of positions.
template <class Image>
void add_bond_term(const ForceFieldView& ff, const Image& image, std::size_t b, Accumulator& acc) {
    const BondItem& bond = ff.topology.bonds[b];
    const Vec3 d = image(ff.positions[bond.i] - ff.positions[bond.j]);
    // A term that returns nothing adds neither force nor energy.
    if (auto t = bond_term(bond.c, d)) {
        acc.add(bond.i, t->force);
        // The two ends get equal and opposite forces, so a bond adds no net force.
        acc.add(bond.j, -t->force);
        acc.energy += t->energy;
    }
}

template <class Image>
void add_angle_term(const ForceFieldView& ff, const Image& image, std::size_t a, Accumulator& acc) {
    const AngleItem& angle = ff.topology.angles[a];
    const Vec3 da = image(ff.positions[angle.i] - ff.positions[angle.j]);
    const Vec3 db = image(ff.positions[angle.k] - ff.positions[angle.j]);
    if (auto t = angle_term(angle.c, da, db)) {
        acc.add(angle.i, t->f_i);
        acc.add(angle.j, t->f_j);
        acc.add(angle.k, t->f_k);
        acc.energy += t->energy;
    }
}

template <class Image>
void add_torsion_term(const ForceFieldView& ff, const Image& image, std::size_t t, Accumulator& acc) {
    const TorsionItem& torsion = ff.topology.torsions[t];
    const Vec3 b1 = image(ff.positions[torsion.j] - ff.positions[torsion.i]);
    const Vec3 b2 = image(ff.positions[torsion.k] - ff.positions[torsion.j]);
    const Vec3 b3 = image(ff.positions[torsion.l] - ff.positions[torsion.k]);
    if (auto term = torsion_term(torsion.c, b1, b2, b3)) {
        acc.add(torsion.i, term->f_i);
        acc.add(torsion.j, term->f_j);
        acc.add(torsion.k, term->f_k);
        acc.add(torsion.l, term->f_l);
        acc.energy += term->energy;
    }
}

template <class Image>
void add_out_of_plane_term(const ForceFieldView& ff, const Image& image, std::size_t k, Accumulator& acc) {
    const PlanarityItem& item = ff.topology.planarity[k];
    // s runs from the centre to p, and t and e run from p to q and r; the three outer atoms all
    // receive the same f_neighbor.
    const Vec3 s = image(ff.positions[item.p] - ff.positions[item.centre]);
    const Vec3 t = image(ff.positions[item.q] - ff.positions[item.p]);
    const Vec3 e = image(ff.positions[item.r] - ff.positions[item.p]);
    if (auto term = calculate_out_of_plane(s, t, e)) {
        acc.add(item.centre, term->f_centre);
        acc.add(item.p, term->f_neighbor);
        acc.add(item.q, term->f_neighbor);
        acc.add(item.r, term->f_neighbor);
        acc.energy += term->energy;
    }
}

}  // namespace

void add_bonded_terms(const ForceFieldView& ff, const PairList& pairs, const BondedShare& share, Accumulator& acc,
                      EnergyTerms& energy) {
    // Each family's energy is the running energy since the last reset, so the order of reads
    // matters: torsions and out-of-plane terms share one read.
    auto take_energy = [&acc] { return std::exchange(acc.energy, 0.0); };
    // The cell's shape is taken once, so that every term inlines its images.
    auto terms = [&](const auto& image) {
        for (std::size_t b = share.bonds.begin; b < share.bonds.end; ++b) add_bond_term(ff, image, b, acc);
        energy.bond = take_energy();
        for (std::size_t a = share.angles.begin; a < share.angles.end; ++a) add_angle_term(ff, image, a, acc);
        energy.angle = take_energy();
        for (std::size_t t = share.torsions.begin; t < share.torsions.end; ++t) add_torsion_term(ff, image, t, acc);
        for (std::size_t c = share.planarity.begin; c < share.planarity.end; ++c)
            add_out_of_plane_term(ff, image, c, acc);
        energy.torsion = take_energy();
    };
    pairs.image().with_one_image(pairs.near_cell(), terms);
}

// Adds atom i's non-bonded pairs to forces kept in slot order. Partners are all above i, so each
// pair is handled once, from its lower atom.
void add_non_bonded_terms(const PairList& pairs, std::size_t i, Accumulator& by_slot) {
    const auto partners = pairs.of(i);
    if (partners.empty()) return;
    const PairImage& image = pairs.image();
    const LjCutoff& cut = pairs.cutoff();
    const Vec3* positions = pairs.positions_by_slot().data();
    const std::uint32_t own = pairs.slot_of(i);
    const Vec3 p = positions[own];
    // Atom i's force and the energy run in registers; j > i, so no pair
    // writes to atom i in between, and the sums keep their order.
    Vec3* forces = by_slot.forces();
    Vec3 f_i = forces[own];
    double energy = by_slot.energy;
    // In batches: first the minimum images of the whole batch and their
    // squared lengths, side by side (in a cell), then the partners within
    // the cutoff are picked out without a branch (which of them are is as
    // good as random), then their terms are worked out side by side, their
    // constants read there too, in a loop the compiler vectorises, and
    // summed in the same order.
    constexpr std::size_t kBatch = 64;
    alignas(kCacheLine) double dx[kBatch], dy[kBatch], dz[kBatch], ix[kBatch], iy[kBatch], iz[kBatch];
    alignas(kCacheLine) double lengths2[kBatch], r2[kBatch], energies[kBatch], force_over_r[kBatch];
    PairEntry picked[kBatch];
    const LjConstants* table = pairs.constants().data();
    for (std::size_t begin = 0; begin < partners.size(); begin += kBatch) {
        const std::size_t end = std::min(partners.size(), begin + kBatch);
        const std::size_t count = end - begin;
        std::size_t m = 0;
        // Each partner is written at position m, but m moves on only when lj_takes accepts it, so
        // a rejected entry is overwritten by the next one. If the first of three partners is out
        // of range, the second lands at 0. Since m never passes q, dx is overwritten only where
        // to_images has already read it.
        auto pick = [&](std::size_t q, double ex, double ey, double ez, double e2) {
            dx[m] = ex;
            dy[m] = ey;
            dz[m] = ez;
            r2[m] = e2;
            picked[m] = partners[q];
            m += lj_takes(e2, cut.rc2) ? 1 : 0;
        };
        if (image.periodic()) {
            for (std::size_t q = 0; q < count; ++q) {
                const Vec3 d = p - positions[partners[begin + q].slot];
                dx[q] = d.x;
                dy[q] = d.y;
                dz[q] = d.z;
            }
            // The whole batch is turned into minimum images in one call, before any partner is
            // picked.
            pairs.to_images(dx, dy, dz, count, ix, iy, iz);
            for (std::size_t q = 0; q < count; ++q) lengths2[q] = ix[q] * ix[q] + iy[q] * iy[q] + iz[q] * iz[q];
            for (std::size_t q = 0; q < count; ++q) pick(begin + q, ix[q], iy[q], iz[q], lengths2[q]);
        } else {
            for (std::size_t q = 0; q < count; ++q) {
                const Vec3 d = p - positions[partners[begin + q].slot];
                pick(begin + q, d.x, d.y, d.z, d.norm_squared());
            }
        }
        for (std::size_t q = 0; q < m; ++q) {
            // Only the m accepted partners reach lj_radial, each reading its constants from the
            // table by its own index.
            const LjRadial t = lj_radial(r2[q], table[picked[q].constants], cut);
            energies[q] = t.energy;
            force_over_r[q] = t.force_over_r;
        }
        for (std::size_t q = 0; q < m; ++q) {
            const Vec3 f = Vec3{dx[q], dy[q], dz[q]} * force_over_r[q];
            f_i += f;
            // The partner takes the opposite force, so one visit serves both atoms of the pair.
            forces[picked[q].slot] -= f;
            energy += energies[q];
        }
    }
    // Written back once after every batch, which is sound because no partner's slot is atom i's
    // own.
    forces[own] = f_i;
    by_slot.energy = energy;
    const auto [first, last] = pairs.slots_touched(i);
    // Recording the touched slots lets by_slot later clear exactly the entries this atom wrote.
    by_slot.touch(first, last);
}

void clear_forces(std::vector<UffAtom>& atoms) {
    for (UffAtom& atom : atoms) atom.force = Vec3{};
}

EnergyTerms UffSystem::compute_forces_serial(double cutoff, ForceFieldCache& cache) {
    EnergyTerms e;
    clear_forces(atoms);
    ForceFieldCache::State& state = cache.state_for(*this, cutoff);
    const ForceFieldView ff(*this, state);
    // Refreshes the pair list from this evaluation's positions before any term reads it.
    state.pairs.update(ff.positions, nullptr);
    const std::size_t n = ff.n_atoms();
    // One force array for all steps; each family's energy is read off and
    // the running energy reset between them.
    Accumulator acc(n);
    const Topology& top = state.topology;
    add_bonded_terms(
        ff, state.pairs,
        {{0, top.bonds.size()}, {0, top.angles.size()}, {0, top.torsions.size()}, {0, top.planarity.size()}}, acc, e);
    // Skipped when the pair list holds no positions by slot, leaving non_bonded at zero.
    if (!state.pairs.positions_by_slot().empty()) {
        // The pairs add to the forces of the terms before them, by slot.
        Accumulator& by_slot = state.by_slot;
        Vec3* forces = acc.forces();
        Vec3* slot_forces = by_slot.forces();
        // Bonded forces are copied into slot order so that pair forces add on top of them. If slot
        // 0 holds atom 7, slot_forces[0] starts as atom 7's bonded force.
        for (std::size_t s = 0; s < n; ++s) slot_forces[s] = forces[state.pairs.atom_at(s)];
        for (std::size_t i = 0; i < n; ++i) add_non_bonded_terms(state.pairs, i, by_slot);
        for (std::size_t s = 0; s < n; ++s) forces[state.pairs.atom_at(s)] = slot_forces[s];
        // After the copy back into atom order every entry may have changed, so the whole range is
        // marked for add_into.
        acc.touch(0, n);
        // by_slot lives in the cache, so its energy is reset here for the next evaluation.
        e.non_bonded = std::exchange(by_slot.energy, 0.0);
    }
    e.total = e.bond + e.angle + e.torsion + e.non_bonded;
    // The accumulated forces go into atoms that were cleared at the start, so they end as this
    // evaluation's forces alone.
    acc.add_into(atoms, 0, n);
    return e;
}

}  // namespace zorq::uff
