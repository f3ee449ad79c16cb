// Read-only measurements of a System, run on the process-wide pool.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "core/builder/system.hpp"
#include "support/bounds.hpp"
#include "support/pair_grid.hpp"
#include "support/pool.hpp"
#include "support/text.hpp"

namespace zorq {

namespace {

// Shares of the neighbour search per worker: enough to even out the
// uneven ones.
constexpr std::size_t kNeighborTasksPerWorker = 4;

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

}  // namespace

std::vector<double> System::get_all_distances(bool mic) const {
    const std::size_t n = atoms.size();
    std::vector<double> out(square_entries(n, std::vector<double>().max_size()), 0.0);
    global_pool().parallel_for(n, [&](std::size_t a) {
        double* row = out.data() + a * n;
        for (std::size_t i = 0; i < n; ++i) {
            if (i == a) continue;
            row[i] = difference(*this, atoms[a].pos, atoms[i].pos, mic).norm();
        }
    });
    return out;
}

std::vector<NeighborPair> System::get_neighbor_list(double cutoff) const {
    const std::size_t n = atoms.size();
    const double cutoff2 = cutoff * cutoff;
    std::vector<Vec3> positions(n);
    for (std::size_t k = 0; k < n; ++k) positions[k] = atoms[k].pos;
    // The grid visits every pair whose minimum image lies within the cutoff;
    // the test below is the one of the all-pairs search.
    const PairGrid grid = PairGrid::periodic(positions, inv_cell, std::sqrt(cutoff2));
    Pool& pool = global_pool();
    const std::size_t tasks = std::min(n, kNeighborTasksPerWorker * pool.size());
    std::vector<std::vector<NeighborPair>> parts(tasks);
    pool.parallel_for(tasks, [&](std::size_t t) {
        std::vector<NeighborPair>& found = parts[t];
        for (std::size_t a = n * t / tasks; a < n * (t + 1) / tasks; ++a) {
            const std::size_t first = found.size();
            grid.for_each_candidate(a, [&](std::size_t j) {
                const Vec3 d = minimum_image(*this, positions[a] - positions[j]);
                const double r2 = d.norm_squared();
                if (r2 < cutoff2) found.push_back({a, j, std::sqrt(r2)});
            });
            // In increasing j, as the all-pairs search finds them.
            std::sort(found.begin() + static_cast<std::ptrdiff_t>(first), found.end(),
                      [](const NeighborPair& x, const NeighborPair& y) { return x.j < y.j; });
        }
    });
    std::vector<NeighborPair> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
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
    return get_total_mass() / (volume * 0.602214076);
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
