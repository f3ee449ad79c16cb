// Where the pair lists lie. Every atom has a slot, its place in the order in
// which the grid files the atoms, so that atoms near each other lie near
// each other in memory: the pair loop reads positions and writes forces by
// slot, while it still takes the pairs in atom order. The lists lie by
// atom index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "support/pool.hpp"
#include "support/vec.hpp"

namespace zorq::uff {

// Atoms per share of a pass that copies or converts each atom once.
inline constexpr std::size_t kAtomsPerCopy = 4096;

// A partner j of atom i, by its slot.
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

// The partners of a run of atoms, list after list, with the inner lists
// (the partners within the smaller margin), and which atom each list is.
struct FoundPairs {
    struct List {
        std::uint32_t atom;
        std::size_t first;
        std::size_t count;
        std::size_t inner_first;
        std::size_t inner_count;
        std::array<std::uint32_t, 2> touched;
    };
    PairEntries entries;
    PairEntries inner;  // where the inner lists are kept
    std::vector<List> lists;
};

class PairLayout {
public:
    explicit PairLayout(std::size_t n_atoms) : start_(n_atoms + 1, 0) {}

    // Slot s holds atom filed[s].
    void set_slots(std::span<const std::uint32_t> filed);
    // Files the positions by slot.
    void file_positions(std::span<const Vec3> positions, Pool* pool);
    // Lays out the lists of `parts` (found in slot order, part after part),
    // with their inner lists when `with_inner`; the parts' memory may be
    // taken over.
    void lay_out(std::vector<FoundPairs>& parts, bool with_inner, Pool* pool);

    // Replaces every inner list by keep(own, list, count, out): the entries
    // it keeps of the `count` of `list`, written to `out`, for the atom in
    // slot `own`; it returns how many it kept.
    template <class Keep>
    void pick_inner(Pool* pool, std::size_t atoms_per_share, Keep&& keep);

    std::span<const PairEntry> full(std::size_t i) const {
        return {entries_.data() + start_[i], start_[i + 1] - start_[i]};
    }
    std::span<const PairEntry> inner(std::size_t i) const { return {inner_.data() + start_[i], inner_count_[i]}; }
    std::uint32_t slot_of(std::size_t i) const { return slot_[i]; }
    std::uint32_t atom_at(std::size_t s) const { return atom_[s]; }
    std::span<const std::uint32_t> atoms_by_slot() const { return atom_; }
    // The slots [first, last) that the pairs of atom i write to, its own
    // among them.
    const std::array<std::uint32_t, 2>& slots_touched(std::size_t i) const { return touched_[i]; }
    std::span<const Vec3> positions_by_slot() const { return by_slot_positions_; }

private:
    std::vector<std::uint32_t> slot_;
    std::vector<std::uint32_t> atom_;
    std::vector<Vec3> by_slot_positions_;
    std::vector<std::size_t> start_;
    PairEntries entries_;
    // The inner lists: inner_count_[i] of atom i's entries, from start_[i]
    // in inner_.
    PairEntries inner_;
    std::vector<std::size_t> inner_count_;
    std::vector<std::array<std::uint32_t, 2>> touched_;
};

template <class Keep>
void PairLayout::pick_inner(Pool* pool, std::size_t atoms_per_share, Keep&& keep) {
    const std::size_t n = slot_.size();
    inner_.resize(entries_.size());
    inner_count_.resize(n);
    for_chunks_on(pool, n, atoms_per_share, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i)
            inner_count_[i] =
                keep(slot_[i], entries_.data() + start_[i], start_[i + 1] - start_[i], inner_.data() + start_[i]);
    });
}

}  // namespace zorq::uff
