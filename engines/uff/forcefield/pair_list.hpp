// The non-bonded pairs of an evaluation: for every atom i, the partners
// j > i, in ascending order, that the Lennard-Jones term may take, each
// with its constants. The grid search finds them (pair_search), the reuse
// policy says when to search again (pair_reuse), and the layout keeps them
// in the order the evaluation reads them (pair_layout). The evaluation
// tests the cutoff itself on every pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engines/uff/forcefield/lennard_jones.hpp"
#include "engines/uff/forcefield/pair_image.hpp"
#include "engines/uff/forcefield/pair_layers.hpp"
#include "engines/uff/forcefield/pair_layout.hpp"
#include "engines/uff/forcefield/pair_reuse.hpp"
#include "engines/uff/forcefield/pair_search.hpp"
#include "engines/uff/forcefield/topology.hpp"

namespace zorq {
class Pool;
}

namespace zorq::uff {

class PairList {
public:
    // `lj_core` and `layers` as ForceFieldCache takes them.
    PairList(const Topology& topology, const UnitCell& cell, double rc2, double lj_core = kLjCore,
             const PairLayers& layers = {});

    // Makes sure the list holds every pair within the cutoff at these
    // positions, rebuilding it (shared out over `pool` when one is given)
    // when an atom has moved too far since the last build, and files the
    // positions by slot.
    void update(std::span<const Vec3> positions, Pool* pool);

    std::span<const PairEntry> of(std::size_t i) const { return reuse_.inner() ? layout_.inner(i) : layout_.full(i); }
    // Slot order, fixed at each build: the slot of atom i, and the atom in
    // slot s.
    std::uint32_t slot_of(std::size_t i) const { return layout_.slot_of(i); }
    std::uint32_t atom_at(std::size_t s) const { return layout_.atom_at(s); }
    // The slots [first, last) that the pairs of atom i write to, its own
    // among them.
    const std::array<std::uint32_t, 2>& slots_touched(std::size_t i) const { return layout_.slots_touched(i); }
    // The positions of the last update, by slot; empty when no pair can
    // take part (and then no atom has a slot).
    std::span<const Vec3> positions_by_slot() const { return layout_.positions_by_slot(); }
    // The constants the entries' `constants` index.
    std::span<const LjConstants> constants() const { return search_.constants(); }
    const PairImage& image() const { return image_; }
    // Whether every difference of the positions of the last update lies
    // within one and a half cells along every axis: all atoms lay near the
    // cell at the last build or pick, and have not moved far since.
    bool near_cell() const { return near_cell_; }
    // image().to_images for differences of the positions of the last
    // update, in a cell; shorter while all atoms lie near the cell.
    void to_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                   double* iz) const {
        if (near_cell_) return image_.near_images(dx, dy, dz, m, ix, iy, iz);
        image_.to_images(dx, dy, dz, m, ix, iy, iz);
    }
    const LjCutoff& cutoff() const { return cutoff_; }
    // How often the list was built, for the tests of its reuse.
    std::size_t builds() const { return builds_; }

private:
    void rebuild(std::span<const Vec3> positions, Pool* pool);
    void pick_inner(std::span<const Vec3> positions, Pool* pool);
    // Readies the search's test of `reach` at the positions filed by slot,
    // and notes whether all of them lie near the cell.
    void file_for_search(double reach, std::span<const Vec3> positions, Pool* pool);

    UnitCell cell_;
    PairImage image_;
    LjCutoff cutoff_;
    bool any_pairs_;  // false when no distance passes the cutoff test
    PairReuse reuse_;
    PairSearch search_;
    PairLayout layout_;
    bool near_allowed_;       // whether atoms near the cell keep their differences near
    bool near_cell_ = false;  // whether all atoms lay near the cell at the last build or pick
    std::vector<FoundPairs> parts_;  // kept, with their memory, from one build to the next
    std::size_t builds_ = 0;
};

}  // namespace zorq::uff
