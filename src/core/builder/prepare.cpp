#include "core/builder/prepare.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/builder/relax.hpp"
#include "core/builder/rings.hpp"
#include "engines/uff/forcefield.hpp"
#include "engines/uff/forcefield/interactions.hpp"
#include "engines/uff/params.hpp"
#include "engines/vsepr/optimizer.hpp"
#include "support/format.hpp"
#include "support/random.hpp"

namespace zorq {

namespace {

// A relaxed bond this much longer than its rest length is held stretched
// by a tangle: sound templates stay within a tenth of it.
constexpr double kLongBond = 1.2;
// An angle this far from its rest angle, degrees, at a carbon, nitrogen or
// oxygen outside three- and four-membered rings, belongs to a centre
// turned inside out: sound templates stay within about 18.
constexpr double kBentAngle = 25.0;
// A bond this much longer than its rest length is torn: a template left
// with one is refused.
constexpr double kTornBond = 1.5;
// Fresh starts from the graph after the first shaping leaves faults.
constexpr int kFreshStarts = 4;
// A sound shaping of a large molecule with fused rings can be a strained
// conformer that no minimisation leaves: one in three to six of paclitaxel
// and docetaxel sat 75-190 kcal/mol above RDKit's best, and of eleven
// natural products of 20 to 33 heavy atoms one shaping in 200 a little
// beyond 50. Molecules of kStrainFrom heavy atoms and more, up to where
// one shaping still takes well under a second, are shaped from the graph
// kStrainStarts times besides the first, and the sound shaping of lowest
// UFF energy is kept.
constexpr std::size_t kStrainFrom = 40;
constexpr std::size_t kStrainUpTo = 250;
constexpr int kStrainStarts = 3;
// Å: the cut-off of the energy the shapings are compared by, that of the
// template relaxation.
constexpr double kEnergyCutoff = 6.0;
// Å: the length one bond stands for in the graph layout, the distance of
// atoms two bonds apart it is scaled to (a tetrahedral carbon's), and the
// spread added to it.
constexpr double kGraphBond = 1.5;
constexpr double kTwoBonds = 2.5;
constexpr double kGraphSpread = 0.2;
constexpr double kHydrogenBond = 1.1;
// Sweeps of stress majorisation after classical scaling.
constexpr int kStressSweeps = 30;

void shape(MoleculeTemplate& tmpl) {
    vsepr::VseprOptimizer{}.optimize(tmpl.atoms, tmpl.bonds);
    relax_template(tmpl);
}

double uff_energy(const MoleculeTemplate& tmpl) {
    uff::UffSystem typed = tmpl.as_uff_system();
    uff::ForceFieldCache cache;
    return typed.compute_forces_serial(kEnergyCutoff, cache).total;
}

bool contains(const std::vector<std::size_t>& list, std::size_t x) {
    return std::find(list.begin(), list.end(), x) != list.end();
}

// The eigenvalues (descending) and unit eigenvectors (one column each, in
// the same order) of a symmetric n×n matrix, by cyclic Jacobi rotations.
void symmetric_eigen(std::vector<double> a, std::size_t n, std::vector<double>& values, std::vector<double>& vectors) {
    vectors.assign(n * n, 0.0);
    for (std::size_t k = 0; k < n; ++k) vectors[k * n + k] = 1.0;
    for (int sweep = 0; sweep < 50; ++sweep) {
        double off = 0.0, scale = 0.0;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = 0; q < n; ++q) (p == q ? scale : off) += a[p * n + q] * a[p * n + q];
        if (off <= 1e-22 * scale) break;
        for (std::size_t p = 0; p + 1 < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q) {
                const double apq = a[p * n + q];
                if (apq == 0.0) continue;
                const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
                const double t = std::copysign(1.0, theta) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (std::size_t k = 0; k < n; ++k) {
                    const double akp = a[k * n + p], akq = a[k * n + q];
                    a[k * n + p] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const double apk = a[p * n + k], aqk = a[q * n + k];
                    a[p * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const double vkp = vectors[k * n + p], vkq = vectors[k * n + q];
                    vectors[k * n + p] = c * vkp - s * vkq;
                    vectors[k * n + q] = s * vkp + c * vkq;
                }
            }
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return a[x * n + x] > a[y * n + y]; });
    values.resize(n);
    std::vector<double> sorted(n * n);
    for (std::size_t c = 0; c < n; ++c) {
        values[c] = a[order[c] * n + order[c]];
        for (std::size_t k = 0; k < n; ++k) sorted[k * n + c] = vectors[k * n + order[c]];
    }
    vectors = std::move(sorted);
}

using Column = std::vector<double>;

double dot(const Column& u, const Column& v) {
    double sum = 0.0;
    for (std::size_t k = 0; k < u.size(); ++k) sum += u[k] * v[k];
    return sum;
}

// a·v for a symmetric matrix a stored by rows.
Column times(const std::vector<double>& a, const Column& v) {
    const std::size_t n = v.size();
    Column out(n);
    for (std::size_t p = 0; p < n; ++p) {
        const double* row = a.data() + p * n;
        double sum = 0.0;
        for (std::size_t q = 0; q < n; ++q) sum += row[q] * v[q];
        out[p] = sum;
    }
    return out;
}

// Makes `v` a unit vector orthogonal to every vector of `basis` (Gram-
// Schmidt twice, as once leaves rounding behind); false when nothing of
// it is left outside their span.
bool orthonormalise(Column& v, const std::vector<Column>& basis) {
    const double before = std::sqrt(dot(v, v));
    for (int pass = 0; pass < 2; ++pass)
        for (const Column& b : basis) {
            const double along = dot(b, v);
            for (std::size_t k = 0; k < v.size(); ++k) v[k] -= along * b[k];
        }
    const double after = std::sqrt(dot(v, v));
    if (!(after > 1e-10 * before)) return false;
    for (double& x : v) x /= after;
    return true;
}

// Matrices up to this order are solved whole by Jacobi rotations; larger
// ones by a Krylov space restarted when it reaches this many vectors.
constexpr std::size_t kWholeUpTo = 96;
// Start vectors of the Krylov space, drawn from a generator of the
// layout's own so that the thread's generator is not touched.
constexpr std::size_t kBlock = 4;
constexpr std::uint64_t kStartSeed = 0x5eed;
// A Ritz pair has converged when its residual is this small against the
// largest eigenvalue; after the last restart, what there is is kept.
constexpr double kConverged = 1e-9;
constexpr int kRestarts = 20;

// The `count` largest eigenvalues (descending) of a symmetric n×n matrix
// and unit eigenvectors for them (vectors[c * n + s]: entry s of vector c),
// at most n. Beyond kWholeUpTo by block Lanczos iteration: Rayleigh-Ritz
// on the Krylov space of kBlock start vectors, orthogonalised in full, so
// that each vector costs one product with the matrix, O(n²), and an
// eigenvalue of any multiplicity is found. The leading eigenvalues of a
// layout stand well apart from the rest: a few tens of vectors give them.
void leading_eigen(const std::vector<double>& a, std::size_t n, std::size_t count, std::vector<double>& values,
                   std::vector<double>& vectors) {
    count = std::min(count, n);
    if (n <= kWholeUpTo) {
        std::vector<double> all_values, all_vectors;
        symmetric_eigen(a, n, all_values, all_vectors);
        values.assign(all_values.begin(), all_values.begin() + static_cast<std::ptrdiff_t>(count));
        vectors.assign(count * n, 0.0);
        for (std::size_t c = 0; c < count; ++c)
            for (std::size_t s = 0; s < n; ++s) vectors[c * n + s] = all_vectors[s * n + c];
        return;
    }
    std::mt19937_64 draws(kStartSeed);
    std::vector<Column> block(kBlock, Column(n));
    for (Column& v : block)
        for (double& x : v) x = static_cast<double>(draws() >> 11) * 0x1.0p-53 - 0.5;

    for (int restart = 0;; ++restart) {
        std::vector<Column> basis, images;  // images[c] = a·basis[c]
        std::vector<double> projected(kWholeUpTo * kWholeUpTo);  // basisᵀ·a·basis
        for (;;) {
            const std::size_t first = basis.size();
            for (Column& v : block) {
                if (!orthonormalise(v, basis)) continue;
                basis.push_back(std::move(v));
                images.push_back(times(a, basis.back()));
            }
            const std::size_t k = basis.size();
            for (std::size_t j = first; j < k; ++j)
                for (std::size_t i = 0; i <= j; ++i)
                    projected[i * kWholeUpTo + j] = projected[j * kWholeUpTo + i] = dot(basis[i], images[j]);
            std::vector<double> small(k * k), theta, y;
            for (std::size_t i = 0; i < k; ++i)
                for (std::size_t j = 0; j < k; ++j) small[i * k + j] = projected[i * kWholeUpTo + j];
            symmetric_eigen(std::move(small), k, theta, y);

            // Ritz vectors for a block's worth of the leading pairs: the
            // first `count` are checked, all restart the space when it is
            // full.
            const double scale = std::max(std::abs(theta.front()), std::abs(theta.back()));
            const std::size_t found = std::min(kBlock, k);
            bool converged = found >= count;
            std::vector<Column> ritz(found, Column(n, 0.0));
            for (std::size_t c = 0; c < found; ++c) {
                Column residual(n, 0.0);
                for (std::size_t i = 0; i < k; ++i) {
                    const double w = y[i * k + c];
                    for (std::size_t s = 0; s < n; ++s) {
                        ritz[c][s] += w * basis[i][s];
                        residual[s] += w * images[i][s];
                    }
                }
                for (std::size_t s = 0; s < n; ++s) residual[s] -= theta[c] * ritz[c][s];
                if (c < count) converged = converged && std::sqrt(dot(residual, residual)) <= kConverged * scale;
            }
            // No new vector: the space is closed under the matrix, and exact.
            const bool closed = k == first;
            const bool full = k + kBlock > kWholeUpTo;
            if (converged || closed || (full && restart == kRestarts)) {
                const std::size_t kept = std::min(count, found);
                values.assign(theta.begin(), theta.begin() + static_cast<std::ptrdiff_t>(kept));
                vectors.clear();
                for (std::size_t c = 0; c < kept; ++c) vectors.insert(vectors.end(), ritz[c].begin(), ritz[c].end());
                return;
            }
            if (full) {
                block = std::move(ritz);
                break;
            }
            block.assign(images.begin() + static_cast<std::ptrdiff_t>(first), images.end());
        }
    }
}

Vec3 random_direction() {
    for (;;) {
        const Vec3 v{random::uniform(-1.0, 1.0), random::uniform(-1.0, 1.0), random::uniform(-1.0, 1.0)};
        const double r = v.norm();
        if (r > 0.1 && r <= 1.0) return v / r;
    }
}

}  // namespace

TemplateFaults find_template_faults(const MoleculeTemplate& tmpl) {
    TemplateFaults faults;
    const std::size_t n = tmpl.atoms.size();
    if (n == 0) return faults;
    const uff::UffSystem typed = tmpl.as_uff_system();
    std::vector<const uff::UffParams*> params(n, nullptr);
    for (std::size_t k = 0; k < n; ++k)
        if (typed.atoms[k].atomic_number != 0) params[k] = uff::get_uff_params(typed.atoms[k].uff_type);

    for (const Bond& bond : tmpl.bonds) {
        if (bond.i >= n || bond.j >= n || !params[bond.i] || !params[bond.j]) continue;
        const double r0 = uff::BondConstants::of(static_cast<float>(bond.order), *params[bond.i], *params[bond.j]).r0;
        // A bond between positions that are not numbers is as long as any.
        const double length = (tmpl.atoms[bond.i].pos - tmpl.atoms[bond.j].pos).norm();
        if (std::isnan(length) || length > kLongBond * r0) ++faults.long_bonds;
        const double ratio = std::isnan(length) ? std::numeric_limits<double>::infinity() : length / r0;
        if (ratio > faults.stretch) {
            faults.stretch = ratio;
            faults.most_stretched = static_cast<std::size_t>(&bond - tmpl.bonds.data());
        }
    }

    std::vector<Vec3> positions;
    positions.reserve(n);
    for (const Atom& atom : tmpl.atoms) positions.push_back(atom.pos);
    const auto rings = rings::find_rings(n, tmpl.bonds);
    faults.threaded_bonds = rings::find_piercings(positions, tmpl.bonds, rings).size();

    const auto neighbours = bond_partners(n, tmpl.bonds);
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t z = typed.atoms[c].atomic_number;
        if (!params[c] || z < 6 || z > 8) continue;
        const auto& around = neighbours[c];
        for (std::size_t x = 0; x < around.size(); ++x)
            for (std::size_t y = x + 1; y < around.size(); ++y) {
                const std::size_t a = around[x], b = around[y];
                if (!params[a] || !params[b]) continue;
                // In a three-membered ring (a-b bonded) or a four-membered
                // one (a and b share a neighbour besides c) the ring sets
                // the angle.
                if (contains(neighbours[a], b)) continue;
                if (std::any_of(neighbours[a].begin(), neighbours[a].end(),
                                [&](std::size_t m) { return m != c && contains(neighbours[b], m); }))
                    continue;
                const Vec3 u = positions[a] - positions[c], v = positions[b] - positions[c];
                const double cosine = std::clamp(u.dot(v) / (u.norm() * v.norm()), -1.0, 1.0);
                if (std::abs(std::acos(cosine) * kRadToDeg - params[c]->theta0) > kBentAngle) ++faults.bent_angles;
            }
    }
    return faults;
}

void place_from_graph(MoleculeTemplate& tmpl) {
    const std::size_t n = tmpl.atoms.size();
    if (n == 0) return;
    const auto neighbours = bond_partners(n, tmpl.bonds);
    auto is_hydrogen = [&](std::size_t k) { return tmpl.atoms[k].element == "H"; };

    // The frame: every atom but the hydrogens that hang on one.
    std::vector<std::size_t> frame;
    std::vector<std::size_t> parent(n, n);
    for (std::size_t k = 0; k < n; ++k) {
        if (is_hydrogen(k))
            for (std::size_t m : neighbours[k])
                if (!is_hydrogen(m)) {
                    parent[k] = m;
                    break;
                }
        if (parent[k] == n) frame.push_back(k);
    }
    const std::size_t f = frame.size();
    std::vector<std::size_t> slot(n, n);
    for (std::size_t s = 0; s < f; ++s) slot[frame[s]] = s;

    // Bonds between frame atoms, counted by breadth-first search; atoms of
    // separate fragments stand a few bonds beyond the farthest pair.
    constexpr std::uint32_t kApart = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> hops(f * f, kApart);
    std::uint32_t farthest = 0;
    std::vector<std::size_t> queue;
    for (std::size_t s = 0; s < f; ++s) {
        std::uint32_t* from = hops.data() + s * f;
        from[s] = 0;
        queue.assign(1, frame[s]);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::size_t w = queue[head];
            for (std::size_t x : neighbours[w]) {
                if (slot[x] == n || from[slot[x]] != kApart) continue;
                from[slot[x]] = from[slot[w]] + 1;
                farthest = std::max(farthest, from[slot[x]]);
                queue.push_back(x);
            }
        }
    }
    auto target = [&](std::size_t k) {
        return kGraphBond * static_cast<double>(hops[k] == kApart ? farthest + 3 : hops[k]);
    };

    // Classical scaling: the doubly centred squared distances, whose three
    // leading eigenvectors give the coordinates.
    std::vector<double> b(f * f);
    for (std::size_t k = 0; k < f * f; ++k) {
        const double d = target(k);
        b[k] = -0.5 * d * d;
    }
    std::vector<double> row_mean(f, 0.0);
    double mean = 0.0;
    for (std::size_t p = 0; p < f; ++p) {
        for (std::size_t q = 0; q < f; ++q) row_mean[p] += b[p * f + q];
        row_mean[p] /= static_cast<double>(f);
        mean += row_mean[p];
    }
    mean /= static_cast<double>(f);
    for (std::size_t p = 0; p < f; ++p)
        for (std::size_t q = 0; q < f; ++q) b[p * f + q] += mean - row_mean[p] - row_mean[q];
    std::vector<double> values, vectors;
    leading_eigen(b, f, 3, values, vectors);
    b = {};
    std::vector<Vec3> layout(f);
    for (std::size_t s = 0; s < f; ++s)
        for (std::size_t axis = 0; axis < values.size(); ++axis)
            layout[s][static_cast<int>(axis)] = vectors[axis * f + s] * std::sqrt(std::max(values[axis], 0.0));

    // Scaling keeps the far distances and bends the near ones: in a large
    // molecule, branches stand off their chain by several Å, and the bonds
    // of a large ring come out nearly twice their length. Stress
    // majorisation, each pair weighted by its inverse squared distance,
    // mends the near distances within a few sweeps, O(f²) each.
    for (int sweep = 0; sweep < kStressSweeps && f > 1; ++sweep)
        for (std::size_t p = 0; p < f; ++p) {
            Vec3 sum{};
            double weights = 0.0;
            for (std::size_t q = 0; q < f; ++q) {
                if (q == p) continue;
                const double d = target(p * f + q), w = 1.0 / (d * d);
                const Vec3 apart = layout[p] - layout[q];
                const double r = apart.norm();
                sum += w * (r > 0.0 ? layout[q] + (d / r) * apart : layout[q]);
                weights += w;
            }
            layout[p] = sum / weights;
        }
    // Scaled to fit, in least squares, bonds of kGraphBond and atoms two
    // bonds apart at kTwoBonds: a chain laid out straight then zigzags out
    // where it lies instead of having to shrink as a whole.
    double fit = 0.0, norm = 0.0;
    for (std::size_t p = 0; p < f; ++p)
        for (std::size_t q = p + 1; q < f; ++q) {
            const std::uint32_t h = hops[p * f + q];
            if (h != 1 && h != 2) continue;
            const double r = (layout[p] - layout[q]).norm();
            fit += (h == 1 ? kGraphBond : kTwoBonds) * r;
            norm += r * r;
        }
    if (norm > 0.0)
        for (Vec3& p : layout) p *= fit / norm;
    for (std::size_t s = 0; s < f; ++s)
        tmpl.atoms[frame[s]].pos =
            layout[s] + Vec3{random::uniform(-kGraphSpread, kGraphSpread), random::uniform(-kGraphSpread, kGraphSpread),
                             random::uniform(-kGraphSpread, kGraphSpread)};

    // Each hydrogen away from its parent's other neighbours, spread so that
    // the hydrogens of one parent do not coincide.
    for (std::size_t k = 0; k < n; ++k) {
        if (parent[k] == n) continue;
        const Vec3 origin = tmpl.atoms[parent[k]].pos;
        Vec3 away{};
        for (std::size_t m : neighbours[parent[k]]) {
            if (parent[m] != n) continue;
            const Vec3 d = tmpl.atoms[m].pos - origin;
            if (d.norm() > 1e-9) away -= d / d.norm();
        }
        if (away.norm() < 0.1) away = random_direction();
        Vec3 direction = away / away.norm() + 0.9 * random_direction();
        if (direction.norm() < 1e-9) direction = away;
        tmpl.atoms[k].pos = origin + kHydrogenBond * direction / direction.norm();
    }
}

Status prepare_template(MoleculeTemplate& tmpl, std::string_view name) {
    shape(tmpl);
    const std::size_t heavy = static_cast<std::size_t>(
        std::count_if(tmpl.atoms.begin(), tmpl.atoms.end(), [](const Atom& atom) { return atom.element != "H"; }));
    const bool by_energy = heavy >= kStrainFrom && heavy <= kStrainUpTo;
    TemplateFaults faults = find_template_faults(tmpl);
    if (faults.total() == 0 && !by_energy) return {};

    // Shapings rank by whether a bond is torn (and then by how far), then
    // by their faults, then (where strain is looked for) by energy; a tie
    // keeps the earlier one.
    struct Shaping {
        TemplateFaults faults;
        double energy;
        auto rank() const {
            const bool torn = faults.stretch > kTornBond;
            return std::tuple(torn, torn ? faults.stretch : 0.0, faults.total(), energy);
        }
    };
    Shaping best{faults, by_energy ? uff_energy(tmpl) : 0.0};
    MoleculeTemplate kept = tmpl;
    int sound = faults.total() == 0;
    for (int attempt = 0; attempt < kFreshStarts; ++attempt) {
        if (sound > 0 && attempt >= (by_energy ? kStrainStarts : 0)) break;
        MoleculeTemplate fresh = tmpl;
        place_from_graph(fresh);
        shape(fresh);
        const Shaping next{find_template_faults(fresh), by_energy ? uff_energy(fresh) : 0.0};
        sound += next.faults.total() == 0;
        if (next.rank() < best.rank()) {
            best = next;
            kept = std::move(fresh);
        }
    }
    if (best.faults.stretch > kTornBond) {
        const Bond& bond = kept.bonds[best.faults.most_stretched];
        const double length = (kept.atoms[bond.i].pos - kept.atoms[bond.j].pos).norm();
        return fail(text::format(
            "Cannot shape '{}' without tearing a bond: at best, atoms {} ({}) and {} ({}) stay {} Å "
            "apart, {} times their bond's rest length of {} Å",
            name, bond.i, kept.atoms[bond.i].element, bond.j, kept.atoms[bond.j].element, text::fmt_fixed(length, 3),
            text::fmt_fixed(best.faults.stretch, 3), text::fmt_fixed(length / best.faults.stretch, 3)));
    }
    tmpl = std::move(kept);
    return {};
}

}  // namespace zorq
