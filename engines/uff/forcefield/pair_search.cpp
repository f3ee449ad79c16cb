#include "engines/uff/forcefield/pair_search.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numbers>

#include "support/pair_grid.hpp"
#include "support/pool.hpp"

namespace zorq::uff {

namespace {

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

// The same in a cell, on the minimum images, in batches.
void measure_with_images(Candidates<double>& c, std::size_t first, const Vec3& own, const PairImage& image) {
    constexpr std::size_t kBatch = 64;
    double dx[kBatch], dy[kBatch], dz[kBatch], ix[kBatch], iy[kBatch], iz[kBatch];
    const std::size_t m = c.slot.size();
    for (std::size_t begin = first; begin < m; begin += kBatch) {
        const std::size_t count = std::min(m - begin, kBatch);
        for (std::size_t q = 0; q < count; ++q) {
            dx[q] = own.x - c.x[begin + q];
            dy[q] = own.y - c.y[begin + q];
            dz[q] = own.z - c.z[begin + q];
        }
        image.to_images(dx, dy, dz, count, ix, iy, iz);
        for (std::size_t q = 0; q < count; ++q) c.r2[begin + q] = ix[q] * ix[q] + iy[q] * iy[q] + iz[q] * iz[q];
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

}  // namespace

PairSearch::PairSearch(const Topology& topology, const PairImage& image, const UnitCell& cell, bool single_precision,
                       double lj_core)
    : topology_(topology), image_(image), cell_(cell), single_precision_(single_precision) {
    const std::size_t rows = topology.rows.size();
    table_.reserve(rows * rows * kClasses);
    for (const UffParams* pi : topology.rows)
        for (const UffParams* pj : topology.rows)
            for (double scale : kClassScale) table_.push_back(LjConstants::of(*pi, *pj, scale, lj_core));
}

void PairSearch::file(double reach, double magnitude, const PairLayout& layout, Pool* pool) {
    reach_ = reach;
    if (!image_.periodic() || !single_precision_) {
        coarse_.reset();
        return;
    }
    const CoarseImages& coarse = coarse_.emplace(cell_.h, cell_.h_inv, reach, magnitude);
    const std::span<const Vec3> by_slot = layout.positions_by_slot();
    fractional_.resize(3 * by_slot.size());
    for_chunks_on(pool, by_slot.size(), kAtomsPerCopy, [&](std::size_t begin, std::size_t end) {
        for (std::size_t s = begin; s < end; ++s) coarse.fractional(by_slot[s], &fractional_[3 * s]);
    });
}

void PairSearch::find(const PairGrid& grid, const PairLayout& layout, double inner_reach, bool with_inner, Pool* pool,
                      std::vector<FoundPairs>& parts) const {
    const std::size_t n = layout.atoms_by_slot().size();
    const std::size_t tasks = pool ? std::clamp<std::size_t>(n / kAtomsPerTask, 1, 2 * pool->size()) : 1;
    parts.resize(tasks);
    const double per_atom = partners_per_atom(n, reach_);
    const double inner_per_atom = partners_per_atom(n, inner_reach);
    for_chunks_on(tasks > 1 ? pool : nullptr, tasks, 1, [&](std::size_t first, std::size_t last) {
        for (std::size_t t = first; t < last; ++t) {
            parts[t].entries.clear();
            parts[t].inner.clear();
            parts[t].lists.clear();
            // About what the part will hold, from the mean density, so that
            // it is not copied as it grows: a first build of a large system
            // otherwise spends much of its time on fresh memory. What is not
            // filled is never touched.
            const auto atoms = static_cast<double>(n * (t + 1) / tasks - n * t / tasks);
            reserve_if_possible(parts[t].entries, kReserveMargin * per_atom * atoms);
            if (with_inner) reserve_if_possible(parts[t].inner, kReserveMargin * inner_per_atom * atoms);
            find_partners(grid, layout, inner_reach, with_inner, n * t / tasks, n * (t + 1) / tasks, parts[t]);
        }
    });
}

std::size_t PairSearch::keep_within(const PairLayout& layout, std::uint32_t own, const PairEntry* list,
                                    std::size_t count, PairEntry* out) const {
    constexpr std::size_t kBatch = 64;
    float x[kBatch], y[kBatch], z[kBatch], r2[kBatch];
    const std::span<const Vec3> by_slot = layout.positions_by_slot();
    std::size_t kept = 0;
    for (std::size_t first = 0; first < count; first += kBatch) {
        const std::size_t m = std::min(count - first, kBatch);
        if (coarse_) {
            for (std::size_t q = 0; q < m; ++q) {
                const float* f = &fractional_[3 * list[first + q].slot];
                x[q] = f[0];
                y[q] = f[1];
                z[q] = f[2];
            }
            coarse_->measure(x, y, z, 0, m, &fractional_[3 * own], r2);
            for (std::size_t q = 0; q < m; ++q) {
                out[kept] = list[first + q];
                kept += r2[q] < coarse_->limit2() ? 1 : 0;
            }
        } else {
            const Vec3 p = by_slot[own];
            for (std::size_t q = 0; q < m; ++q) {
                const Vec3 d = image_(p, by_slot[list[first + q].slot]);
                out[kept] = list[first + q];
                kept += d.norm_squared() < reach_ * reach_ ? 1 : 0;
            }
        }
    }
    return kept;
}

double PairSearch::partners_per_atom(std::size_t n, double reach) const {
    if (cell_.kind == CellKind::NonPeriodic) return 0.0;
    const double density = static_cast<double>(n) / cell_volume(cell_.h);
    const double half_sphere = 2.0 / 3.0 * std::numbers::pi * reach * reach * reach;
    return std::isfinite(density) ? std::min(density * half_sphere, static_cast<double>(n)) : 0.0;
}

void PairSearch::find_partners(const PairGrid& grid, const PairLayout& layout, double inner_reach, bool with_inner,
                               std::size_t begin, std::size_t end, FoundPairs& found) const {
    const std::span<const std::uint32_t> atom = layout.atoms_by_slot();
    const std::span<const Vec3> by_slot = layout.positions_by_slot();
    const CoarseImages* coarse = coarse_ ? &*coarse_ : nullptr;
    const double reach2 = reach_ * reach_;
    const std::size_t n = atom.size();
    const std::size_t rows = topology_.rows.size();
    std::vector<std::uint8_t> relation(n, kUnrelated);
    // The kept candidates of one atom, as many as the points around it.
    std::vector<std::uint32_t> near;
    std::vector<std::uint8_t> within_inner;
    std::vector<float> near_r2_in_cell;
    std::vector<double> near_r2_exact;
    // A kept list comes with its inner list at these positions: the pairs
    // within the inner reach by the same test as a pick's.
    const float inner_limit2_in_cell = coarse ? coarse->limit2_for(inner_reach) : 0.0f;
    PlacedPoints around, scratch;
    Candidates<float> in_cell;
    Candidates<double> exact;
    // The atoms of one grid cell share the cells around them: those
    // cells' atoms are gathered and put in index order once, and the
    // candidates of each atom i are the ones after i, already in order.
    for (std::size_t group = begin; group < end;) {
        std::size_t group_end = group + 1;
        while (group_end < end && grid.same_cell(atom[group], atom[group_end])) ++group_end;
        gather_around(grid, atom[group], around);
        sort_by_atom(around, scratch, n);
        const std::size_t m = around.size();
        if (near.size() < m) {
            near.resize(m);
            within_inner.resize(m);
            if (coarse) {
                near_r2_in_cell.resize(m);
            } else {
                near_r2_exact.resize(m);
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
            exact.resize(m);
            for (std::size_t q = 0; q < m; ++q) {
                const std::uint32_t slot = around[q].slot;
                exact.slot[q] = slot;
                exact.x[q] = by_slot[slot].x;
                exact.y[q] = by_slot[slot].y;
                exact.z[q] = by_slot[slot].z;
            }
        }
        for (std::size_t s = group; s < group_end; ++s) {
            const std::uint32_t i = atom[s];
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
                    if (image_.periodic()) {
                        measure_with_images(exact, after, by_slot[s], image_);
                    } else {
                        measure_in_open_space(exact, after, by_slot[s]);
                    }
                    kept = exact.pick(after, reach2, near.data(), near_r2_exact.data());
                    for (std::size_t q = 0; q < kept; ++q)
                        within_inner[q] = near_r2_exact[q] < inner_reach * inner_reach;
                }
                mark_relations(topology_.neighbors, i, relation, false);
                // Room for every kept candidate first, so that whether one
                // is an inner pair (as good as random) needs no branch.
                found.entries.resize(first + kept);
                if (with_inner) found.inner.resize(inner_first + kept);
                PairEntry* entry = found.entries.data() + first;
                PairEntry* inner = found.inner.data() + inner_first;
                for (std::size_t q = 0; q < kept; ++q) {
                    const std::uint32_t j = atom[near[q]];
                    const std::uint32_t row_j = topology_.row_of[j];
                    if (row_j == Topology::kNoRow || relation[j] == k12) continue;
                    const std::size_t k = (row_i * rows + row_j) * kClasses + class_of(relation[j]);
                    *entry = {near[q], static_cast<std::uint32_t>(k)};
                    if (with_inner) {
                        *inner = *entry;
                        inner += within_inner[q];
                    }
                    ++entry;
                    touched = {std::min(touched[0], near[q]), std::max(touched[1], near[q] + 1)};
                }
                found.entries.resize(static_cast<std::size_t>(entry - found.entries.data()));
                if (with_inner) found.inner.resize(static_cast<std::size_t>(inner - found.inner.data()));
                mark_relations(topology_.neighbors, i, relation, true);
            }
            found.lists.push_back(
                {i, first, found.entries.size() - first, inner_first, found.inner.size() - inner_first, touched});
        }
        group = group_end;
    }
}

}  // namespace zorq::uff
