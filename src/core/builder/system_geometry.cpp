// Read-only measurements of a System, run on the process-wide pool.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <thread>
#include <vector>

#include "core/builder/system.hpp"
#include "support/bounds.hpp"
#include "support/pair_grid.hpp"
#include "support/periodic_images.hpp"
#include "support/pool.hpp"

namespace zorq {

namespace {

// Shares of the neighbour search per worker: enough to even out the
// uneven ones, and small, so that the caller can start on the first found
// early.
constexpr std::size_t kNeighborTasksPerWorker = 8;

// Candidates whose minimum images are worked out side by side.
constexpr std::size_t kImageBatch = 64;

// The grid yields every pair whose minimum image lies within the cutoff,
// and some farther ones; the test of each is the one of the all-pairs
// search, |minimum_image(p_a - p_j)|^2 < cutoff^2, with the same numbers.
// The atoms are taken cell by cell, so that the points around a cell are
// gathered once for all the atoms in it, and each atom's partners are put
// in their place in the list afterwards.
class NeighborSearch {
public:
    // Without `periodic`, plain differences in open space.
    NeighborSearch(std::span<const Vec3> positions, const Mat3& cell, const Mat3& inverse, bool periodic, double cutoff)
        : positions_(positions),
          grid_(periodic ? PairGrid::periodic(positions, inverse, std::abs(cutoff))
                         : PairGrid::open(positions, std::abs(cutoff))),
          images_(cell, inverse),
          periodic_(periodic),
          cutoff2_(cutoff * cutoff),
          slots_(positions.size()) {}

    // The pairs in atom order, put together on the workers.
    std::vector<NeighborPair> run(Pool& pool) {
        const std::size_t n = positions_.size();
        const std::size_t tasks = share_out(pool);
        pool.parallel_for(tasks, [&](std::size_t t) { search(t, n * t / tasks, n * (t + 1) / tasks); });
        std::vector<std::size_t> first(n + 1, 0);
        for (std::size_t a = 0; a < n; ++a) first[a + 1] = first[a] + slots_[a].count;
        std::vector<NeighborPair> out(first[n]);
        pool.parallel_for(tasks, [&](std::size_t t) {
            for (std::size_t a = n * t / tasks; a < n * (t + 1) / tasks; ++a) {
                const Partner* p = parts_[slots_[a].part].data() + slots_[a].first;
                for (std::size_t k = 0; k < slots_[a].count; ++k) out[first[a] + k] = {a, p[k].j, p[k].distance()};
            }
        });
        return out;
    }

    // Calls take(a, partners of a) on the calling thread for every atom,
    // task by task as the workers finish them.
    void run(Pool& pool, const std::function<void(std::size_t, std::span<const NeighborPartner>)>& take) {
        const std::size_t n = positions_.size();
        const std::size_t tasks = share_out(pool);
        std::vector<std::atomic<bool>> found(tasks);
        // Shares of the atoms as the grid files them, cell after cell; a
        // share that fails counts as found too, so that the caller stops
        // waiting, and the failure is raised once all are done.
        auto find = [&](std::size_t begin, std::size_t end) {
            for (std::size_t t = begin; t < end; ++t) {
                try {
                    search(t, n * t / tasks, n * (t + 1) / tasks);
                } catch (...) {
                    found[t].store(true, std::memory_order_release);
                    throw;
                }
                found[t].store(true, std::memory_order_release);
            }
        };
        auto hand_over = [&] {
            const std::span<const std::uint32_t> filed = grid_.filed();
            std::vector<bool> handed(tasks, false);
            for (std::size_t left = tasks; left > 0;) {
                bool any = false;
                for (std::size_t t = 0; t < tasks; ++t) {
                    if (handed[t] || !found[t].load(std::memory_order_acquire)) continue;
                    for (std::size_t k = n * t / tasks; k < n * (t + 1) / tasks; ++k) {
                        const Slot& slot = slots_[filed[k]];
                        take(filed[k], {parts_[slot.part].data() + slot.first, slot.count});
                    }
                    handed[t] = true;
                    --left;
                    any = true;
                }
                if (!any) std::this_thread::yield();
            }
        };
        pool.for_chunks(tasks, 1, find, hand_over);
    }

private:
    using Partner = NeighborPartner;
    // The number of tasks, each a share of the atoms as the grid files
    // them, with an empty part each.
    std::size_t share_out(const Pool& pool) {
        const std::size_t tasks = std::min(positions_.size(), kNeighborTasksPerWorker * pool.size());
        parts_.assign(tasks, {});
        return tasks;
    }
    // Where an atom's partners lie in the parts.
    struct Slot {
        std::size_t part = 0, first = 0, count = 0;
    };
    // The points in the cells around one cell, coordinate by coordinate.
    struct Around {
        std::vector<std::uint32_t> index;
        std::vector<double> x, y, z;
    };
    // One batch of candidates: their indices and differences, then images.
    struct Batch {
        std::uint32_t above[kImageBatch];
        double dx[kImageBatch], dy[kImageBatch], dz[kImageBatch];
        double ix[kImageBatch], iy[kImageBatch], iz[kImageBatch];
    };

    // The partners of the atoms filed at [begin, end), into part t.
    void search(std::size_t t, std::size_t begin, std::size_t end) {
        const std::span<const std::uint32_t> filed = grid_.filed();
        std::vector<Partner>& part = parts_[t];
        Around around;
        Batch batch;
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t a = filed[k];
            if (k == begin || !grid_.same_cell(a, filed[k - 1])) gather(a, around);
            const std::size_t first = part.size();
            for (std::size_t q = 0; q < around.index.size(); q += kImageBatch)
                keep_within_cutoff(a, around, q, std::min(around.index.size() - q, kImageBatch), batch, part);
            // In increasing j, as the all-pairs search finds them.
            std::sort(part.begin() + static_cast<std::ptrdiff_t>(first), part.end(),
                      [](const Partner& x, const Partner& y) { return x.j < y.j; });
            slots_[a] = {t, first, part.size() - first};
        }
    }

    void gather(std::size_t a, Around& around) const {
        std::size_t count = 0;
        grid_.for_each_cell_around(a, [&](const std::uint32_t* first, const std::uint32_t* last) {
            count += static_cast<std::size_t>(last - first);
        });
        around.index.resize(count);
        around.x.resize(count);
        around.y.resize(count);
        around.z.resize(count);
        std::size_t k = 0;
        grid_.for_each_cell_around(a, [&](const std::uint32_t* first, const std::uint32_t* last) {
            for (const std::uint32_t* p = first; p != last; ++p, ++k) {
                around.index[k] = *p;
                around.x[k] = positions_[*p].x;
                around.y[k] = positions_[*p].y;
                around.z[k] = positions_[*p].z;
            }
        });
    }

    // The points [q, q + m) of `around` that are partners of atom a: above
    // it and within the cutoff, appended to `out` in their order. Both
    // are picked out without a branch: which points pass is as good as
    // random.
    void keep_within_cutoff(std::size_t a, const Around& around, std::size_t q, std::size_t m, Batch& batch,
                            std::vector<Partner>& out) const {
        auto& [above, dx, dy, dz, ix, iy, iz] = batch;
        const Vec3 p = positions_[a];
        std::size_t n_above = 0;
        for (std::size_t k = q; k < q + m; ++k) {
            above[n_above] = around.index[k];
            dx[n_above] = p.x - around.x[k];
            dy[n_above] = p.y - around.y[k];
            dz[n_above] = p.z - around.z[k];
            n_above += around.index[k] > a ? 1 : 0;
        }
        const double *jx = dx, *jy = dy, *jz = dz;
        if (periodic_) {
            images_.to_images(dx, dy, dz, n_above, ix, iy, iz);
            jx = ix;
            jy = iy;
            jz = iz;
        }
        Partner kept[kImageBatch];
        std::size_t n_kept = 0;
        for (std::size_t k = 0; k < n_above; ++k) {
            const double r2 = Vec3{jx[k], jy[k], jz[k]}.norm_squared();
            kept[n_kept] = {above[k], r2};
            n_kept += r2 < cutoff2_ ? 1 : 0;
        }
        out.insert(out.end(), kept, kept + n_kept);
    }

    std::span<const Vec3> positions_;
    PairGrid grid_;
    CellImages images_;
    bool periodic_;
    double cutoff2_;
    std::vector<Slot> slots_;                 // per atom
    std::vector<std::vector<Partner>> parts_;  // per task
};

Vec3 difference(const System& s, const Vec3& from, const Vec3& to, bool mic) {
    Vec3 d = from - to;
    return mic ? minimum_image(s, d) : d;
}

// n x n entries of a vector, refused like any allocation too large to
// make when they cannot be counted: on a 32-bit host 65,536 atoms would
// wrap to 0 entries.
std::size_t square_entries(std::size_t n, std::size_t max_entries) {
    if (n != 0 && n > max_entries / n) throw std::bad_array_new_length();
    return n * n;
}

template <std::size_t N>
Status check_indices(const std::vector<std::array<std::size_t, N>>& groups, std::size_t n_atoms) {
    for (const auto& group : groups)
        if (auto ok = check_atom_indices(group, n_atoms); !ok) return ok;
    return {};
}

std::vector<Vec3> positions_of(const std::vector<Atom>& atoms) {
    std::vector<Vec3> positions(atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) positions[k] = atoms[k].pos;
    return positions;
}

}  // namespace

std::vector<double> System::get_all_distances(bool mic) const {
    const std::size_t n = atoms.size();
    std::vector<double> out(square_entries(n, std::vector<double>().max_size()));
    fill_all_distances(mic, out.data());
    return out;
}

void System::fill_all_distances(bool mic, double* out) const {
    const std::size_t n = atoms.size();
    const bool periodic = mic && is_periodic();
    global_pool().parallel_for(n, [&](std::size_t a) {
        double* row = out + a * n;
        for (std::size_t i = 0; i < n; ++i) {
            Vec3 d = atoms[a].pos - atoms[i].pos;
            if (periodic) d = minimum_image(cell, inv_cell, d);
            row[i] = i == a ? 0.0 : d.norm();
        }
    });
}

std::vector<NeighborPair> System::get_neighbor_list(double cutoff) const {
    const std::vector<Vec3> positions = positions_of(atoms);
    return NeighborSearch(positions, cell, inv_cell, is_periodic(), cutoff).run(global_pool());
}

void System::get_neighbor_list(double cutoff,
                               const std::function<void(std::size_t, std::span<const NeighborPartner>)>& take) const {
    const std::vector<Vec3> positions = positions_of(atoms);
    NeighborSearch(positions, cell, inv_cell, is_periodic(), cutoff).run(global_pool(), take);
}

Result<std::vector<double>> System::get_angles(const std::vector<IndexTriple>& triples, bool mic) const {
    if (auto ok = check_indices(triples, atoms.size()); !ok) return std::unexpected(ok.error());
    return global_pool().map<double>(triples.size(), [&](std::size_t t) {
        const auto [i, j, k] = triples[t];
        Vec3 u = difference(*this, atoms[i].pos, atoms[j].pos, mic);
        Vec3 w = difference(*this, atoms[k].pos, atoms[j].pos, mic);
        double c = u.dot(w) / std::sqrt(u.norm_squared() * w.norm_squared());
        if (c < -1.0) c = -1.0;
        if (c > 1.0) c = 1.0;
        return std::acos(c) * kRadToDeg;
    });
}

Result<std::vector<double>> System::get_dihedrals(const std::vector<IndexQuad>& quads, bool mic) const {
    if (auto ok = check_indices(quads, atoms.size()); !ok) return std::unexpected(ok.error());
    return global_pool().map<double>(quads.size(), [&](std::size_t t) {
        const auto [i, j, k, l] = quads[t];
        Vec3 b1 = difference(*this, atoms[j].pos, atoms[i].pos, mic);
        Vec3 b2 = difference(*this, atoms[k].pos, atoms[j].pos, mic);
        Vec3 b3 = difference(*this, atoms[l].pos, atoms[k].pos, mic);
        Vec3 p = b1.cross(b2), q = b2.cross(b3), m = p.cross(b2);
        double x = p.dot(q);
        double y = m.dot(q) / b2.norm();
        return std::atan2(y, x) * kRadToDeg;
    });
}

double System::get_total_mass() const {
    return global_pool().fold_reduce(
        atoms.size(), 0.0, [&](double& acc, std::size_t a) { acc += lookup_element(atoms[a].element).mass; },
        [](double left, double right) { return left + right; });
}

double System::get_density() const {
    const double volume = get_volume();
    if (volume < 1e-9) return 0.0;
    return get_total_mass() / (volume * kAvogadroScale);
}

Vec3 System::get_center_of_mass() const {
    struct Acc {
        Vec3 weighted;
        double mass = 0.0;
    };
    Acc total = global_pool().fold_reduce(
        atoms.size(), Acc{},
        [&](Acc& acc, std::size_t a) {
            double m = lookup_element(atoms[a].element).mass;
            acc.weighted += atoms[a].pos * m;
            acc.mass += m;
        },
        [](Acc left, const Acc& right) {
            left.weighted += right.weighted;
            left.mass += right.mass;
            return left;
        });
    if (total.mass > 0.0) return total.weighted / total.mass;
    return {};
}

}  // namespace zorq
