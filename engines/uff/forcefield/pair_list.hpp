// The non-bonded pairs of an evaluation: for every atom i, the partners
// j > i, in ascending order, that the Lennard-Jones term may take, each
// with its constants (label pair and exclusion scale) looked up once. The
// list is made from a spatial grid with a margin (the skin) beyond the
// cutoff and kept from one evaluation to the next while no two atoms have
// moved by the skin together, so it always holds every pair within the
// cutoff. The evaluation takes a narrower list picked from it, with a
// smaller margin, picked again whenever two atoms have moved by that one;
// it tests the cutoff itself on every pair.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "engines/uff/forcefield/lennard_jones.hpp"
#include "engines/uff/forcefield/topology.hpp"
#include "engines/uff/unit_cell.hpp"
#include "support/periodic_images.hpp"

namespace zorq {
class Pool;
class PairGrid;
}  // namespace zorq

namespace zorq::uff {

// Atoms per share of a pass that copies or converts each atom once.
inline constexpr std::size_t kAtomsPerCopy = 4096;

// distance_vector of the cell, one difference at a time or many side by
// side; open space gives the plain difference.
class PairImage {
public:
    explicit PairImage(const UnitCell& cell) : cell_(cell), batches_(cell.h, cell.h_inv) {}

    Vec3 operator()(const Vec3& a, const Vec3& b) const { return cell_.distance_vector(a, b); }
    bool periodic() const { return cell_.kind != CellKind::NonPeriodic; }

    // The same images for m differences a - b at once, coordinate by
    // coordinate, into arrays apart from the differences'.
    void to_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                   double* iz) const {
        if (periodic()) return batches_.to_images(dx, dy, dz, m, ix, iy, iz);
        std::copy_n(dx, m, ix);
        std::copy_n(dy, m, iy);
        std::copy_n(dz, m, iz);
    }
    // The same, in a cell, for differences known to lie within one and a
    // half cells along every axis.
    void near_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                     double* iz) const {
        batches_.near_images(dx, dy, dz, m, ix, iy, iz);
    }
    // Calls visit(image), image(d) the image of one difference d as
    // to_images (with `near`, near_images) gives it; in open space, d.
    template <class Visit>
    void with_one_image(bool near, Visit&& visit) const {
        if (!periodic()) return visit([](const Vec3& d) { return d; });
        batches_.with_one_image(near, visit);
    }

private:
    UnitCell cell_;
    CellImages batches_;
};

// A partner j of atom i, by its slot: the pair loop reads positions and
// writes forces in slot order, in which atoms near each other lie near each
// other in memory, while it still takes the pairs in atom order.
struct PairEntry {
    std::uint32_t slot;
    std::uint32_t constants;  // index into the list's table of constants
};

// The lists run to tens of megabytes, every entry of which is written
// before it is read: their memory is left as it comes, not zeroed first.
template <class T>
struct LeftUninitialised : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = LeftUninitialised<U>;
    };
    template <class U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using PairEntries = std::vector<PairEntry, LeftUninitialised<PairEntry>>;

class PairList {
public:
    PairList(const Topology& topology, const UnitCell& cell, double rc2);

    // Makes sure the list holds every pair within the cutoff at these
    // positions, rebuilding it (shared out over `pool` when one is given)
    // when an atom has moved too far since the last build, and files the
    // positions by slot.
    void update(std::span<const Vec3> positions, Pool* pool);

    std::span<const PairEntry> of(std::size_t i) const {
        const std::size_t k = list_of(i);
        if (!reusable_) return {entries_.data() + start_[k], start_[k + 1] - start_[k]};
        return {inner_.data() + start_[k], inner_count_[k]};
    }
    // Slot order, fixed at each build: the slot of atom i, and the atom in
    // slot s.
    std::uint32_t slot_of(std::size_t i) const { return slot_[i]; }
    std::uint32_t atom_at(std::size_t s) const { return atom_[s]; }
    // The slots [first, last) that the pairs of atom i write to, its own
    // among them.
    const std::array<std::uint32_t, 2>& slots_touched(std::size_t i) const { return touched_[i]; }
    // The positions of the last update, by slot; empty when no pair can
    // take part (and then no atom has a slot).
    std::span<const Vec3> positions_by_slot() const { return by_slot_; }
    // The constants the entries' `constants` index.
    std::span<const LjConstants> constants() const { return table_; }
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
    // The list of atom i in the layout of the last build.
    std::size_t list_of(std::size_t i) const { return by_slot_layout_ ? slot_[i] : i; }
    // The two largest of the values added, and whether any was not a number.
    struct LargestTwo {
        double first = 0.0, second = 0.0;
        bool not_a_number = false;

        void add(double v) {
            if (std::isnan(v)) {
                not_a_number = true;
            } else if (v > first) {
                second = first;
                first = v;
            } else if (v > second) {
                second = v;
            }
        }
        // Whether the two add up to less than `limit` (square roots of the
        // values added, which are squared lengths).
        bool lengths_below(double limit) const { return !not_a_number && std::sqrt(first) + std::sqrt(second) < limit; }
        void add(const LargestTwo& other) {
            add(other.first);
            add(other.second);
            not_a_number = not_a_number || other.not_a_number;
        }
    };
    // The two largest displacements since the last build and since the
    // last pick of the inner list.
    struct Moved {
        LargestTwo since_build, since_pick;
        // Whether an atom came back as an image away from the cell.
        bool left_cell = false;
    };
    Moved moved_since(std::span<const Vec3> positions, Pool* pool) const;
    // The inner list: the built one's pairs within the cutoff plus the inner
    // skin, list by list in the same places, at these positions.
    void pick_inner(std::span<const Vec3> positions, Pool* pool);
    // The single-precision test of `reach` at these positions, with their
    // fractional coordinates filed by slot; none in open space.
    std::optional<CoarseImages> file_fractional(double reach, std::span<const Vec3> positions, Pool* pool);
    // How far out the positions lie in fractional coordinates: the largest
    // magnitude, and whether all lie within kNearCell of the cell.
    struct Spread {
        double magnitude;
        bool near;
    };
    Spread fractional_spread(std::span<const Vec3> positions) const;
    // The partners j > i an atom has within `reach` at the cell's mean
    // density, at most n.
    double partners_per_atom(std::size_t n, double reach) const;
    void rebuild(std::span<const Vec3> positions, Pool* pool);
    void file_by_slot(std::span<const Vec3> positions, Pool* pool);
    // The partners of atoms, list after list, with the inner lists, and
    // which atom each list is.
    struct Found {
        struct List {
            std::uint32_t atom;
            std::size_t first;
            std::size_t count;
            std::size_t inner_first;
            std::size_t inner_count;
            std::array<std::uint32_t, 2> touched;
        };
        PairEntries entries;
        PairEntries inner;  // where the list is kept
        std::vector<List> lists;
    };
    // Partners of the atoms in slots [begin, end), appended to `found`; in
    // a cell the reach is tested in single precision with `coarse`.
    void find_partners(const PairGrid& grid, const CoarseImages* coarse, std::size_t begin, std::size_t end,
                       Found& found) const;

    const Topology& topology_;
    UnitCell cell_;
    PairImage image_;
    LjCutoff cutoff_;
    std::vector<LjConstants> table_;  // by (row i, row j, exclusion class)
    bool any_pairs_;                  // false when no distance passes the cutoff test
    bool reusable_;                   // whether the skin is kept between evaluations
    double reach_;                    // cutoff plus skin, or the cutoff alone
    double reach2_;
    double inner_reach_;              // cutoff plus the inner skin
    double skin_limit_;               // two displacements adding up to this force a rebuild
    double inner_limit_;              // and this a new pick of the inner list
    bool near_allowed_;               // whether atoms near the cell keep their differences near
    bool near_cell_ = false;          // whether all atoms lay near the cell at the last build or pick
    std::vector<Vec3> reference_;     // positions at the last build
    // The lists lie in the order the evaluation takes the atoms: by atom
    // index in the serial form, by slot in the parallel one, whose tasks
    // take regions.
    bool by_slot_layout_ = false;
    std::vector<std::size_t> start_;
    PairEntries entries_;
    // Where the list is kept between builds, the evaluation takes the inner
    // one: inner_count_[k] of list k's entries, from start_[k] in inner_.
    PairEntries inner_;
    std::vector<std::size_t> inner_count_;
    std::vector<Vec3> picked_at_;  // positions at the last pick
    std::vector<std::uint32_t> slot_;
    std::vector<std::uint32_t> atom_;
    std::vector<std::array<std::uint32_t, 2>> touched_;
    std::vector<Vec3> by_slot_;
    std::vector<float> fractional_;  // by slot, three each, wrapped into the cell; for the build
    std::vector<Found> parts_;
    std::size_t builds_ = 0;
};

}  // namespace zorq::uff
