/*
 * Lays out the non-bonded pair list by slot. set_slots fixes the slot order and its inverse, and
 * file_positions copies positions into that order. lay_out gathers each task's found pairs into
 * one compressed list, with an atom's entries starting at start_[atom] and its inner list at the
 * same offsets. set_slots must run before the other two.
 */
#include "engines/uff/forcefield/pair_layout.hpp"

#include <algorithm>

namespace zorq::uff {

void PairLayout::set_slots(std::span<const std::uint32_t> filed) {
    atom_.assign(filed.begin(), filed.end());
    slot_.resize(atom_.size());
    // filed must be a permutation of the atoms, so that slot_ becomes its inverse: slot_[atom_[s]]
    // == s.
    for (std::size_t s = 0; s < atom_.size(); ++s) slot_[atom_[s]] = static_cast<std::uint32_t>(s);
}

void PairLayout::file_positions(std::span<const Vec3> positions, Pool* pool) {
    by_slot_positions_.resize(positions.size());
    for_chunks_on(pool, positions.size(), kAtomsPerCopy, [&](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) by_slot_positions_[s] = positions[atom_[s]];
    });
}

void PairLayout::lay_out(std::vector<FoundPairs>& parts, bool with_inner, Pool* pool) {
    const std::size_t n = slot_.size();
    const std::size_t tasks = parts.size();
    auto each_task = [&](auto&& task) {
        for_chunks_on(tasks > 1 ? pool : nullptr, tasks, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) task(t);
        });
    };
    touched_.resize(n);
    for (const FoundPairs& part : parts)
        for (const FoundPairs::List& list : part.lists) {
            // Each count goes one place up, so the prefix sum below turns counts into starts:
            // counts 2, 0, 3 give starts 0, 2, 2, 5.
            start_[list.atom + 1] = list.count;
            touched_[list.atom] = list.touched;
        }
    start_[0] = 0;
    for (std::size_t k = 0; k < n; ++k) start_[k + 1] += start_[k];
    entries_.resize(start_[n]);
    // Each task copies its lists into ranges fixed by start_, and these do not overlap, so tasks
    // write side by side without locking.
    each_task([&](std::size_t t) {
        for (const FoundPairs::List& list : parts[t].lists) {
            std::copy_n(parts[t].entries.begin() + static_cast<std::ptrdiff_t>(list.first), list.count,
                        entries_.begin() + static_cast<std::ptrdiff_t>(start_[list.atom]));
        }
    });
    if (!with_inner) return;
    // A single part's entries, laid out, are not needed again, and their
    // memory, already in use, takes the inner list: fresh memory costs a
    // first build of a large system much of its time.
    if (tasks == 1) inner_.swap(parts[0].entries);
    // An atom's inner entries sit at its start in the full list, and inner_count_ holds how many
    // there are.
    inner_.resize(start_[n]);
    inner_count_.resize(n);
    each_task([&](std::size_t t) {
        for (const FoundPairs::List& list : parts[t].lists) {
            std::copy_n(parts[t].inner.begin() + static_cast<std::ptrdiff_t>(list.inner_first), list.inner_count,
                        inner_.begin() + static_cast<std::ptrdiff_t>(start_[list.atom]));
            inner_count_[list.atom] = list.inner_count;
        }
    });
}

}  // namespace zorq::uff
