#include "engines/uff/forcefield/pair_list.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <optional>
#include <utility>

#include "support/pair_grid.hpp"
#include "support/pool.hpp"

namespace zorq::uff {

namespace {

// Margin beyond the cutoff. A wider skin lets atoms move further before a
// rebuild but puts more pairs in the list: early in a relaxation, when
// atoms take full steps, 1.5 Å rebuilds far less often than 1 Å, and late
// in it, when rebuilds are rare, costs a few per cent.
constexpr double kSkin = 1.5;

// The margin of the list the evaluation takes, picked from the one built
// with the skin above whenever atoms have moved by it: most evaluations
// then test far fewer pairs, and picking costs about two of them.
constexpr double kInnerSkin = 0.3;

// Keeps the rounding of distances and displacements from ever mattering.
constexpr double kSafety = 1e-9;

// How far outside the cell, in cell widths, positions may lie at a build
// or a pick for the evaluation to take the shortest minimum images, which
// hold for differences below 1.5 widths: two such positions differ by at
// most 1.4 widths, and atoms move by less than the inner skin before the
// next pick, a few hundredths of a width at the usual cutoffs.
constexpr double kNearCell = 0.2;

// Whether fractional coordinates lie within kNearCell of the cell (not for
// a NaN).
bool within_near_cell(const Vec3& f) {
    auto near = [](double x) { return x >= -kNearCell && x <= 1.0 + kNearCell; };
    return near(f.x) && near(f.y) && near(f.z);
}

// Atoms per task when a rebuild is shared out.
constexpr std::size_t kAtomsPerTask = 256;

// Room for this many times the pairs a uniform density would give.
constexpr double kReserveMargin = 1.25;

enum Relation : std::uint8_t { kUnrelated = 0, k12 = 1, k13 = 2, k14 = 3 };

// Rows of the table of constants per label pair: 1-3, 1-4 and other pairs.
constexpr std::size_t kClasses = 3;
constexpr double kClassScale[kClasses] = {0.1, 0.5, 1.0};

std::size_t class_of(std::uint8_t relation) { return relation == k13 ? 0 : relation == k14 ? 1 : 2; }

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

// Atoms per share of a pick of the inner list, each with its pairs.
constexpr std::size_t kAtomsPerPick = 256;

// Candidates in structure-of-arrays form, in the order of their atoms.
template <class Real>
struct Candidates {
    std::vector<Real> x, y, z, r2;
    std::vector<std::uint32_t> slot;

    void resize(std::size_t m) {
        x.resize(m);
        y.resize(m);
        z.resize(m);
        r2.resize(m);
        slot.resize(m);
    }
    // Moves the slots and r2 of the candidates [first, size) whose r2 is
    // below `limit2` to `out` and `out_r2`, in their order; returns how many.
    std::size_t pick(std::size_t first, Real limit2, std::uint32_t* out, Real* out_r2) const {
        std::size_t kept = 0;
        for (std::size_t q = first; q < slot.size(); ++q) {
            out[kept] = slot[q];
            out_r2[kept] = r2[q];
            kept += r2[q] < limit2 ? 1 : 0;
        }
        return kept;
    }
};

// Squared distances from `own` to the candidates [first, size) in open
// space, where the plain difference is the exact one.
void measure_in_open_space(Candidates<double>& c, std::size_t first, const Vec3& own) {
    const std::size_t m = c.slot.size();
    for (std::size_t q = first; q < m; ++q) {
        const double dx = own.x - c.x[q], dy = own.y - c.y[q], dz = own.z - c.z[q];
        c.r2[q] = dx * dx + dy * dy + dz * dz;
    }
}

// An atom by its index and its slot.
struct Placed {
    std::uint32_t atom;
    std::uint32_t slot;
};
// Written before they are read, so not zeroed as they grow.
using PlacedPoints = std::vector<Placed, LeftUninitialised<Placed>>;

// Sorts by atom index, for indices below `limit`: a byte at a time from the
// lowest, which costs the same whatever the order, where comparisons in a
// random order mispredict most of their branches.
void sort_by_atom(PlacedPoints& items, PlacedPoints& scratch, std::size_t limit) {
    constexpr unsigned kDigit = 8;
    constexpr std::size_t kBins = std::size_t{1} << kDigit;
    scratch.resize(items.size());
    for (unsigned shift = 0; shift < 32 && ((limit - 1) >> shift) != 0; shift += kDigit) {
        std::array<std::uint32_t, kBins + 1> start{};
        for (const Placed& p : items) ++start[((p.atom >> shift) & (kBins - 1)) + 1];
        for (std::size_t b = 0; b < kBins; ++b) start[b + 1] += start[b];
        for (const Placed& p : items) scratch[start[(p.atom >> shift) & (kBins - 1)]++] = p;
        items.swap(scratch);
    }
}

// Points per cell copied in one go: a copy of fixed length has no
// loop exit to mispredict, and cells rarely hold more.
constexpr std::size_t kCellChunk = 16;

// The points of the grid cells around point i's own (see
// PairGrid::for_each_cell_around), each with its slot, into `around`.
void gather_around(const PairGrid& grid, std::size_t i, PlacedPoints& around) {
    const std::uint32_t* filed = grid.filed().data();
    const std::uint32_t* filed_end = filed + grid.filed().size();
    std::size_t m = 0;
    grid.for_each_cell_around(i, [&](const std::uint32_t* from, const std::uint32_t* to) {
        const auto count = static_cast<std::size_t>(to - from);
        if (around.size() < m + count + kCellChunk) around.resize(2 * (m + count + kCellChunk));
        Placed* out = around.data() + m;
        const auto first_slot = static_cast<std::uint32_t>(from - filed);
        // Past the cell's own points the copy takes the next cells' (they
        // are overwritten or cut off), never past the last point.
        auto copy = [&](std::size_t length) {
            for (std::size_t k = 0; k < length; ++k) out[k] = {from[k], first_slot + static_cast<std::uint32_t>(k)};
        };
        if (count <= kCellChunk && static_cast<std::size_t>(filed_end - from) >= kCellChunk) {
            copy(kCellChunk);
        } else {
            copy(count);
        }
        m += count;
    });
    around.resize(m);
}

// Room for about `count` entries, if that much memory is to be had: the
// count is an estimate, and the list grows past it as it must.
void reserve_if_possible(PairEntries& entries, double count) {
    if (!(count < static_cast<double>(entries.max_size()))) return;
    try {
        entries.reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        // The list is built without it, growing as it goes.
    }
}

// Half the smallest distance between opposite faces of the cell. Minimum
// images shorter than this are the shortest images, so distances and
// displacements below it behave as in open space.
double half_width(const UnitCell& cell) {
    double widest_row = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double row = cell.h_inv.row(k).norm();
        if (!(row <= widest_row)) widest_row = row;  // a NaN row stays, and no width passes
    }
    return 0.5 / widest_row;
}

}  // namespace

PairList::PairList(const Topology& topology, const UnitCell& cell, double rc2, double lj_core)
    : topology_(topology), cell_(cell), image_(cell), cutoff_(rc2), any_pairs_(rc2 > 1e-12) {
    const std::size_t rows = topology.rows.size();
    table_.reserve(rows * rows * kClasses);
    for (const UffParams* pi : topology.rows)
        for (const UffParams* pj : topology.rows)
            for (double scale : kClassScale) table_.push_back(LjConstants::of(*pi, *pj, scale, lj_core));

    // The skin is kept only where it cannot change which image of a pair
    // is the minimum image: then a pair within the cutoff now was within
    // the cutoff plus the skin at the last build.
    const double with_skin = cutoff_.r_c + kSkin;
    reusable_ = cell.kind == CellKind::NonPeriodic || with_skin < half_width(cell) * (1.0 - kSafety);
    reach_ = reusable_ ? with_skin : cutoff_.r_c;
    reach2_ = reach_ * reach_;
    inner_reach_ = cutoff_.r_c + kInnerSkin;
    skin_limit_ = kSkin * (1.0 - kSafety);
    inner_limit_ = kInnerSkin * (1.0 - kSafety);
    // The most a fractional difference changes, along any axis, between the
    // build or pick and an evaluation that takes its list: two atoms each
    // moving by less than the inner skin, where the list is kept.
    const double drift = reusable_ && cell.kind != CellKind::NonPeriodic ? kInnerSkin / half_width(cell) : 0.0;
    near_allowed_ = 1.0 + 2.0 * kNearCell + drift < kRoundNearLimit * (1.0 - kSafety);
    start_.assign(topology.n_atoms() + 1, 0);
}

void PairList::update(std::span<const Vec3> positions, Pool* pool) {
    if (!any_pairs_ || positions.empty()) return;
    if (builds_ == 0 || !reusable_ || (pool != nullptr) != by_slot_layout_) return rebuild(positions, pool);
    const Moved moved = moved_since(positions, pool);
    if (moved.left_cell) near_cell_ = false;
    if (!moved.since_build.lengths_below(skin_limit_)) return rebuild(positions, pool);
    file_by_slot(positions, pool);
    if (!moved.since_pick.lengths_below(inner_limit_)) pick_inner(positions, pool);
}

void PairList::file_by_slot(std::span<const Vec3> positions, Pool* pool) {
    by_slot_.resize(positions.size());
    for_chunks_on(pool, positions.size(), kAtomsPerCopy, [&](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) by_slot_[s] = positions[atom_[s]];
    });
}

PairList::Moved PairList::moved_since(std::span<const Vec3> positions, Pool* pool) const {
    // A pair's distance has changed by at most the two atoms' displacements
    // together, so the two largest displacements bound every pair. Each
    // share finds its own two, and the shares' are put together in order.
    // Any image of a displacement bounds it; the plain difference is the
    // shortest but for atoms given as another image (wrapped back into the
    // cell, say), whose minimum image is taken when the difference is
    // beyond the skin, and which may have left the cell.
    const std::size_t shares = pool ? pool->size() : 1;
    std::vector<Moved> moved(shares);
    auto displacement2 = [&](const Vec3& now, const Vec3& then, Moved& into) {
        const double plain = (now - then).norm_squared();
        if (plain < kSkin * kSkin) return plain;
        into.left_cell = into.left_cell || !within_near_cell(cell_.h_inv * now);
        return image_(now, then).norm_squared();
    };
    auto scan = [&](std::size_t t) {
        const std::size_t n = positions.size();
        for (std::size_t k = n * t / shares; k < n * (t + 1) / shares; ++k) {
            moved[t].since_build.add(displacement2(positions[k], reference_[k], moved[t]));
            moved[t].since_pick.add(displacement2(positions[k], picked_at_[k], moved[t]));
        }
    };
    if (pool) {
        pool->parallel_for(shares, scan);
    } else {
        scan(0);
    }
    for (std::size_t t = 1; t < shares; ++t) {
        moved[0].since_build.add(moved[t].since_build);
        moved[0].since_pick.add(moved[t].since_pick);
        moved[0].left_cell = moved[0].left_cell || moved[t].left_cell;
    }
    return moved[0];
}

void PairList::pick_inner(std::span<const Vec3> positions, Pool* pool) {
    picked_at_.assign(positions.begin(), positions.end());
    const std::size_t n = positions.size();
    const std::optional<CoarseImages> coarse = file_fractional(inner_reach_, positions, pool);
    inner_.resize(entries_.size());
    inner_count_.resize(n);
    // List k belongs to slot k, or to atom k.
    for_chunks_on(pool, n, kAtomsPerPick, [&](std::size_t begin, std::size_t end) {
        constexpr std::size_t kBatch = 64;
        float x[kBatch], y[kBatch], z[kBatch], r2[kBatch];
        for (std::size_t k = begin; k < end; ++k) {
            const std::uint32_t own = by_slot_layout_ ? static_cast<std::uint32_t>(k) : slot_[k];
            const PairEntry* list = entries_.data() + start_[k];
            PairEntry* out = inner_.data() + start_[k];
            const std::size_t count = start_[k + 1] - start_[k];
            std::size_t kept = 0;
            for (std::size_t first = 0; first < count; first += kBatch) {
                const std::size_t m = std::min(count - first, kBatch);
                if (coarse) {
                    for (std::size_t q = 0; q < m; ++q) {
                        const float* f = &fractional_[3 * list[first + q].slot];
                        x[q] = f[0];
                        y[q] = f[1];
                        z[q] = f[2];
                    }
                    coarse->measure(x, y, z, 0, m, &fractional_[3 * own], r2);
                    for (std::size_t q = 0; q < m; ++q) {
                        out[kept] = list[first + q];
                        kept += r2[q] < coarse->limit2() ? 1 : 0;
                    }
                } else {
                    const Vec3 p = by_slot_[own];
                    for (std::size_t q = 0; q < m; ++q) {
                        const Vec3 d = p - by_slot_[list[first + q].slot];
                        out[kept] = list[first + q];
                        kept += d.norm_squared() < inner_reach_ * inner_reach_ ? 1 : 0;
                    }
                }
            }
            inner_count_[k] = kept;
        }
    });
}

std::optional<CoarseImages> PairList::file_fractional(double reach, std::span<const Vec3> positions, Pool* pool) {
    if (cell_.kind == CellKind::NonPeriodic) return std::nullopt;
    const Spread spread = fractional_spread(positions);
    near_cell_ = near_allowed_ && spread.near;
    const CoarseImages coarse(cell_.h, cell_.h_inv, reach, spread.magnitude);
    fractional_.resize(3 * positions.size());
    for_chunks_on(pool, positions.size(), kAtomsPerCopy, [&](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) coarse.fractional(by_slot_[s], &fractional_[3 * s]);
    });
    return coarse;
}

double PairList::partners_per_atom(std::size_t n, double reach) const {
    if (cell_.kind == CellKind::NonPeriodic) return 0.0;
    const double density = static_cast<double>(n) / cell_volume(cell_.h);
    const double half_sphere = 2.0 / 3.0 * std::numbers::pi * reach * reach * reach;
    return std::isfinite(density) ? std::min(density * half_sphere, static_cast<double>(n)) : 0.0;
}

PairList::Spread PairList::fractional_spread(std::span<const Vec3> positions) const {
    Spread spread{0.0, true};
    for (const Vec3& p : positions) {
        const Vec3 f = cell_.h_inv * p;
        spread.magnitude = std::max({spread.magnitude, std::abs(f.x), std::abs(f.y), std::abs(f.z)});
        spread.near = spread.near && within_near_cell(f);
    }
    return spread;
}

void PairList::find_partners(const PairGrid& grid, const CoarseImages* coarse, std::size_t begin, std::size_t end,
                             Found& found) const {
    const std::size_t n = atom_.size();
    const std::size_t rows = topology_.rows.size();
    std::vector<std::uint8_t> relation(n, kUnrelated);
    // The kept candidates of one atom, as many as the points around it.
    std::vector<std::uint32_t> near;
    std::vector<std::uint8_t> within_inner;
    std::vector<float> near_r2_in_cell;
    std::vector<double> near_r2_in_open_space;
    // A kept list comes with its inner list at these positions: the pairs
    // within the inner reach by the same test as a pick's.
    const float inner_limit2_in_cell = coarse ? coarse->limit2_for(inner_reach_) : 0.0f;
    PlacedPoints around, scratch;
    Candidates<float> in_cell;
    Candidates<double> in_open_space;
    // The atoms of one grid cell share the cells around them: those
    // cells' atoms are gathered and put in index order once, and the
    // candidates of each atom i are the ones after i, already in order.
    for (std::size_t group = begin; group < end;) {
        std::size_t group_end = group + 1;
        while (group_end < end && grid.same_cell(atom_[group], atom_[group_end])) ++group_end;
        gather_around(grid, atom_[group], around);
        sort_by_atom(around, scratch, n);
        const std::size_t m = around.size();
        if (near.size() < m) {
            near.resize(m);
            within_inner.resize(m);
            if (coarse) {
                near_r2_in_cell.resize(m);
            } else {
                near_r2_in_open_space.resize(m);
            }
        }
        if (coarse) {
            in_cell.resize(m);
            for (std::size_t q = 0; q < m; ++q) {
                const std::uint32_t slot = around[q].slot;
                in_cell.slot[q] = slot;
                in_cell.x[q] = fractional_[3 * slot];
                in_cell.y[q] = fractional_[3 * slot + 1];
                in_cell.z[q] = fractional_[3 * slot + 2];
            }
        } else {
            in_open_space.resize(m);
            for (std::size_t q = 0; q < m; ++q) {
                const std::uint32_t slot = around[q].slot;
                in_open_space.slot[q] = slot;
                in_open_space.x[q] = by_slot_[slot].x;
                in_open_space.y[q] = by_slot_[slot].y;
                in_open_space.z[q] = by_slot_[slot].z;
            }
        }
        for (std::size_t s = group; s < group_end; ++s) {
            const std::uint32_t i = atom_[s];
            const std::uint32_t row_i = topology_.row_of[i];
            const std::size_t first = found.entries.size(), inner_first = found.inner.size();
            std::array<std::uint32_t, 2> touched{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s + 1)};
            if (row_i != Topology::kNoRow) {
                const auto after = static_cast<std::size_t>(
                    std::upper_bound(around.begin(), around.end(), i,
                                     [](std::uint32_t value, const Placed& p) { return value < p.atom; }) -
                    around.begin());
                std::size_t kept = 0;
                if (coarse) {
                    coarse->measure(in_cell.x.data(), in_cell.y.data(), in_cell.z.data(), after, m, &fractional_[3 * s],
                                    in_cell.r2.data());
                    kept = in_cell.pick(after, coarse->limit2(), near.data(), near_r2_in_cell.data());
                    for (std::size_t q = 0; q < kept; ++q) within_inner[q] = near_r2_in_cell[q] < inner_limit2_in_cell;
                } else {
                    measure_in_open_space(in_open_space, after, by_slot_[s]);
                    kept = in_open_space.pick(after, reach2_, near.data(), near_r2_in_open_space.data());
                    for (std::size_t q = 0; q < kept; ++q)
                        within_inner[q] = near_r2_in_open_space[q] < inner_reach_ * inner_reach_;
                }
                mark_relations(topology_.neighbors, i, relation, false);
                // Room for every kept candidate first, so that whether one
                // is an inner pair (as good as random) needs no branch.
                found.entries.resize(first + kept);
                if (reusable_) found.inner.resize(inner_first + kept);
                PairEntry* entry = found.entries.data() + first;
                PairEntry* inner = found.inner.data() + inner_first;
                for (std::size_t q = 0; q < kept; ++q) {
                    const std::uint32_t j = atom_[near[q]];
                    const std::uint32_t row_j = topology_.row_of[j];
                    if (row_j == Topology::kNoRow || relation[j] == k12) continue;
                    const std::size_t k = (row_i * rows + row_j) * kClasses + class_of(relation[j]);
                    *entry = {near[q], static_cast<std::uint32_t>(k)};
                    if (reusable_) {
                        *inner = *entry;
                        inner += within_inner[q];
                    }
                    ++entry;
                    touched = {std::min(touched[0], near[q]), std::max(touched[1], near[q] + 1)};
                }
                found.entries.resize(static_cast<std::size_t>(entry - found.entries.data()));
                if (reusable_) found.inner.resize(static_cast<std::size_t>(inner - found.inner.data()));
                mark_relations(topology_.neighbors, i, relation, true);
            }
            found.lists.push_back(
                {i, first, found.entries.size() - first, inner_first, found.inner.size() - inner_first, touched});
        }
        group = group_end;
    }
}

void PairList::rebuild(std::span<const Vec3> positions, Pool* pool) {
    ++builds_;
    reference_.assign(positions.begin(), positions.end());
    const PairGrid grid = cell_.kind == CellKind::NonPeriodic ? PairGrid::open(positions, reach_)
                                                              : PairGrid::periodic(positions, cell_.h_inv, reach_);
    const std::size_t n = positions.size();
    atom_.assign(grid.filed().begin(), grid.filed().end());
    slot_.resize(n);
    for (std::size_t s = 0; s < n; ++s) slot_[atom_[s]] = static_cast<std::uint32_t>(s);
    file_by_slot(positions, pool);
    const std::optional<CoarseImages> coarse = file_fractional(reach_, positions, pool);

    // Found by slot; laid out by slot for a pool's tasks, else by atom.
    const std::size_t tasks = pool ? std::clamp<std::size_t>(n / kAtomsPerTask, 1, 2 * pool->size()) : 1;
    // The parts keep their memory from one build to the next.
    std::vector<Found>& parts = parts_;
    parts.resize(tasks);
    const double per_atom = partners_per_atom(n, reach_);
    const double inner_per_atom = partners_per_atom(n, inner_reach_);
    auto find = [&](std::size_t t) {
        parts[t].entries.clear();
        parts[t].inner.clear();
        parts[t].lists.clear();
        // About what the part will hold, from the mean density, so that it
        // is not copied as it grows: a first build of a large system
        // otherwise spends much of its time on fresh memory. What is not
        // filled is never touched.
        const auto atoms = static_cast<double>(n * (t + 1) / tasks - n * t / tasks);
        reserve_if_possible(parts[t].entries, kReserveMargin * per_atom * atoms);
        if (reusable_) reserve_if_possible(parts[t].inner, kReserveMargin * inner_per_atom * atoms);
        find_partners(grid, coarse ? &*coarse : nullptr, n * t / tasks, n * (t + 1) / tasks, parts[t]);
    };
    by_slot_layout_ = pool != nullptr;
    auto each_task = [&](auto&& task) {
        for_chunks_on(tasks > 1 ? pool : nullptr, tasks, 1, [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) task(t);
        });
    };
    each_task(find);
    touched_.resize(n);
    for (const Found& part : parts)
        for (const Found::List& list : part.lists) {
            start_[list_of(list.atom) + 1] = list.count;
            touched_[list.atom] = list.touched;
        }
    start_[0] = 0;
    for (std::size_t k = 0; k < n; ++k) start_[k + 1] += start_[k];
    auto list_at = [&](const Found::List& list) { return start_[list_of(list.atom)]; };
    const bool swapped = by_slot_layout_ && tasks == 1;
    if (swapped) {
        entries_.swap(parts[0].entries);
    } else {
        entries_.resize(start_[n]);
        each_task([&](std::size_t t) {
            if (parts[t].lists.empty()) return;
            if (by_slot_layout_) {
                std::copy(parts[t].entries.begin(), parts[t].entries.end(),
                          entries_.begin() + static_cast<std::ptrdiff_t>(list_at(parts[t].lists.front())));
                return;
            }
            for (const Found::List& list : parts[t].lists) {
                std::copy_n(parts[t].entries.begin() + static_cast<std::ptrdiff_t>(list.first), list.count,
                            entries_.begin() + static_cast<std::ptrdiff_t>(list_at(list)));
            }
        });
    }
    if (!reusable_) return;
    // A single part's entries, laid out, are not needed again, and their
    // memory, already in use, takes the inner list: fresh memory costs a
    // first build of a large system much of its time.
    if (tasks == 1 && !swapped) inner_.swap(parts[0].entries);
    inner_.resize(start_[n]);
    inner_count_.resize(n);
    picked_at_.assign(positions.begin(), positions.end());
    each_task([&](std::size_t t) {
        for (const Found::List& list : parts[t].lists) {
            std::copy_n(parts[t].inner.begin() + static_cast<std::ptrdiff_t>(list.inner_first), list.inner_count,
                        inner_.begin() + static_cast<std::ptrdiff_t>(list_at(list)));
            inner_count_[list_of(list.atom)] = list.inner_count;
        }
    });
}

}  // namespace zorq::uff
