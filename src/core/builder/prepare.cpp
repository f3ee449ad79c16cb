#include "core/builder/prepare.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "core/builder/relax.hpp"
#include "core/builder/rings.hpp"
#include "engines/uff/forcefield.hpp"
#include "engines/uff/forcefield/interactions.hpp"
#include "engines/uff/params.hpp"
#include "engines/vsepr/optimizer.hpp"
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
// Fresh starts from the graph after the first shaping leaves faults.
constexpr int kFreshStarts = 4;
// Å: the length one bond stands for in the graph layout, and the spread
// added to it.
constexpr double kGraphBond = 1.5;
constexpr double kGraphSpread = 0.2;
constexpr double kHydrogenBond = 1.1;

void shape(MoleculeTemplate& tmpl) {
    vsepr::VseprOptimizer{}.optimize(tmpl.atoms, tmpl.bonds);
    relax_template(tmpl);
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
        if ((tmpl.atoms[bond.i].pos - tmpl.atoms[bond.j].pos).norm() > kLongBond * r0) ++faults.long_bonds;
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
    constexpr std::size_t kApart = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> hops(f * f, kApart);
    std::size_t farthest = 0;
    std::vector<std::size_t> queue;
    for (std::size_t s = 0; s < f; ++s) {
        hops[s * f + s] = 0;
        queue.assign(1, frame[s]);
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::size_t w = queue[head];
            for (std::size_t x : neighbours[w]) {
                if (slot[x] == n || hops[s * f + slot[x]] != kApart) continue;
                hops[s * f + slot[x]] = hops[s * f + slot[w]] + 1;
                farthest = std::max(farthest, hops[s * f + slot[x]]);
                queue.push_back(x);
            }
        }
    }

    // Classical scaling: the doubly centred squared distances, whose three
    // leading eigenvectors give the coordinates.
    std::vector<double> b(f * f);
    for (std::size_t k = 0; k < f * f; ++k) {
        const double d = kGraphBond * static_cast<double>(hops[k] == kApart ? farthest + 3 : hops[k]);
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
    symmetric_eigen(std::move(b), f, values, vectors);
    for (std::size_t s = 0; s < f; ++s) {
        Vec3 p;
        for (int axis = 0; axis < 3 && static_cast<std::size_t>(axis) < f; ++axis)
            p[axis] = vectors[s * f + static_cast<std::size_t>(axis)] * std::sqrt(std::max(values[axis], 0.0));
        tmpl.atoms[frame[s]].pos =
            p + Vec3{random::uniform(-kGraphSpread, kGraphSpread), random::uniform(-kGraphSpread, kGraphSpread),
                     random::uniform(-kGraphSpread, kGraphSpread)};
    }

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

void prepare_template(MoleculeTemplate& tmpl) {
    shape(tmpl);
    TemplateFaults faults = find_template_faults(tmpl);
    if (faults.total() == 0) return;
    MoleculeTemplate best = tmpl;
    for (int attempt = 0; attempt < kFreshStarts; ++attempt) {
        MoleculeTemplate fresh = tmpl;
        place_from_graph(fresh);
        shape(fresh);
        const TemplateFaults left = find_template_faults(fresh);
        if (left.total() < faults.total()) {
            faults = left;
            best = std::move(fresh);
            if (faults.total() == 0) break;
        }
    }
    tmpl = std::move(best);
}

}  // namespace zorq
