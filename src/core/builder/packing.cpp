#include "core/builder/packing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <utility>

#include "core/builder/atom_grid.hpp"
#include "core/builder/contacts.hpp"
#include "core/builder/rings.hpp"
#include "core/linalg/quaternion.hpp"
#include "support/random.hpp"

namespace zorq::packing {

namespace {

// Sweeps over the overlapping molecules, moves tried per molecule and
// sweep, the first step (Å of travel for the farthest atom) and how it
// shrinks from sweep to sweep. Chosen from the packed-box benchmark: dense
// liquids clear within a few sweeps; a melt keeps some contacts however
// long it is worked on, which the relaxation then resolves.
constexpr int kSweeps = 80;
constexpr int kTries = 8;
constexpr double kFirstStep = 1.0;
constexpr double kShrink = 0.93;
constexpr double kSmallestStep = 0.25;
constexpr double kThreadedStep = 2.0;
// Every other move turns a small molecule by up to half a turn: a flat or
// long one wedged between neighbours often fits only another way round.
// Molecules whose farthest atom would travel further than this, such as
// chains in a melt, only ever turn a little.
constexpr double kHalfTurn = 3.141592653589793;
constexpr double kTurnOverReach = 12.0;
// After the first few sweeps, one that leaves more than this share of the
// contacts' penalty ends the work on a box with nothing threaded, while a
// long molecule (its farthest atom further than kLongReach, Å, from its
// centre: a chain) is among those that overlap. Small molecules are worked
// on for every sweep: a liquid clears, where stopping early left one
// wedged a few tenths of an ångström short.
constexpr int kFreeSweeps = 12;
constexpr double kStall = 0.98;
constexpr double kLongReach = 10.0;
// A chain longer than the box that threads a ring of its own image, or is
// threaded through a neighbour's ring deep inside a melt, cannot be moved
// clear as a whole: turning or shifting it moves its images along with it,
// and any turn of a long chain sweeps through everything around. What
// still threads after the rigid sweeps has short stretches of itself
// turned about the line through the two atoms that bound them (a
// crankshaft move), which keeps every bond length and moves nothing else.
// Stretches run between atoms at most kCrankReach bonds from a threaded
// atom and hold at most kCrankAtoms atoms.
constexpr int kCrankSweeps = 60;
constexpr int kCrankTries = 12;
constexpr std::size_t kCrankReach = 4;
constexpr std::size_t kCrankAtoms = 40;
// Å: what rounding may add to a ring's radius or a bond's length as a
// molecule is moved about.
constexpr double kSizeSlack = 1e-6;

// What a molecule overlaps: bonds through rings first (no relaxation undoes
// them), then the sum of squared shortfalls below the contact distance.
struct Overlap {
    std::size_t piercings = 0;
    double penalty = 0.0;

    bool none() const { return piercings == 0 && penalty == 0.0; }
    bool operator<(const Overlap& o) const { return std::tie(piercings, penalty) < std::tie(o.piercings, o.penalty); }
};

// What a template brings to the overlap tests, worked out once per build.
struct Shape {
    std::vector<rings::Ring> rings;
    std::vector<std::vector<std::uint32_t>> rings_of;  // per atom
    std::vector<std::vector<std::uint32_t>> bonds_of;  // per atom
    std::vector<std::vector<std::size_t>> neighbours;  // per atom
    std::vector<double> ring_radius;                   // per ring, farthest corner from its centre
    std::vector<double> half_bond;                     // per bond
    double radius = 0.0;                               // farthest atom from the centre
    bool meets_images = false;                         // can come near its own periodic images
};

Vec3 centre_of(std::span<const Vec3> pos) {
    Vec3 c{};
    for (const Vec3& p : pos) c += p;
    return pos.empty() ? c : c / static_cast<double>(pos.size());
}

Shape shape_of(const MoleculeTemplate& tmpl) {
    Shape s;
    const std::size_t n = tmpl.atoms.size();
    s.rings = rings::find_rings(n, tmpl.bonds);
    s.rings_of.resize(n);
    s.bonds_of.resize(n);
    s.neighbours = bond_partners(n, tmpl.bonds);
    for (std::size_t r = 0; r < s.rings.size(); ++r)
        for (std::size_t a : s.rings[r]) s.rings_of[a].push_back(static_cast<std::uint32_t>(r));
    for (std::size_t b = 0; b < tmpl.bonds.size(); ++b) {
        const Bond& bond = tmpl.bonds[b];
        if (bond.i >= n || bond.j >= n) continue;
        s.bonds_of[bond.i].push_back(static_cast<std::uint32_t>(b));
        s.bonds_of[bond.j].push_back(static_cast<std::uint32_t>(b));
    }
    std::vector<Vec3> pos;
    for (const Atom& atom : tmpl.atoms) pos.push_back(atom.pos);
    const Vec3 c = centre_of(pos);
    for (const Vec3& p : pos) s.radius = std::max(s.radius, (p - c).norm());
    std::vector<Vec3> corners;
    for (const rings::Ring& ring : s.rings) {
        corners.clear();
        for (std::size_t a : ring) corners.push_back(pos[a]);
        const Vec3 centre = centre_of(corners);
        double radius = 0.0;
        for (const Vec3& corner : corners) radius = std::max(radius, (corner - centre).norm());
        s.ring_radius.push_back(radius);
    }
    for (const Bond& bond : tmpl.bonds)
        s.half_bond.push_back(bond.i < n && bond.j < n ? 0.5 * (pos[bond.i] - pos[bond.j]).norm() : 0.0);
    return s;
}

// The longest bond of a template, and how far a crossing point inside one
// of its rings (taken as the fan of triangles from the centre) can lie from
// the nearest corner: at most the farther of the ring's radius about its
// centre and its longest edge.
double longest_bond(const MoleculeTemplate& tmpl) {
    double longest = 0.0;
    for (const Bond& bond : tmpl.bonds)
        if (bond.i < tmpl.atoms.size() && bond.j < tmpl.atoms.size())
            longest = std::max(longest, (tmpl.atoms[bond.i].pos - tmpl.atoms[bond.j].pos).norm());
    return longest;
}

double ring_reach(const MoleculeTemplate& tmpl, const Shape& shape) {
    double reach = 0.0;
    for (const rings::Ring& ring : shape.rings) {
        std::vector<Vec3> corners;
        for (std::size_t a : ring) corners.push_back(tmpl.atoms[a].pos);
        const Vec3 c = centre_of(corners);
        for (std::size_t k = 0; k < corners.size(); ++k)
            reach = std::max({reach, (corners[k] - c).norm(), (corners[k] - corners[(k + 1) % corners.size()]).norm()});
    }
    return reach;
}

class Separator {
public:
    Separator(std::span<const MoleculeTemplate> items, std::vector<Placed>& molecules, const std::array<double, 3>& box)
        : items_(items),
          molecules_(molecules),
          reach_(search_reach(items, box)),
          grid_(kContactDistance, box),
          own_images_(reach_, box),
          ring_centres_(thread_reach_, box),
          bond_middles_(thread_reach_, box) {
        for (std::size_t m = 0; m < molecules_.size(); ++m) {
            first_.push_back(static_cast<std::uint32_t>(owner_.size()));
            for (const Vec3& p : molecules_[m].pos) {
                const auto atom = static_cast<std::uint32_t>(owner_.size());
                owner_.push_back(static_cast<std::uint32_t>(m));
                wrapped_.push_back(grid_.wrapped(p));
                grid_.add(atom, wrapped_.back());
            }
            first_ring_.push_back(static_cast<std::uint32_t>(ring_owner_.size()));
            first_bond_.push_back(static_cast<std::uint32_t>(bond_owner_.size()));
            if (!any_rings_) continue;
            ring_owner_.resize(ring_owner_.size() + shapes_[molecules_[m].item].rings.size(),
                               static_cast<std::uint32_t>(m));
            bond_owner_.resize(bond_owner_.size() + items_[molecules_[m].item].bonds.size(),
                               static_cast<std::uint32_t>(m));
            ring_at_.resize(ring_owner_.size());
            bond_at_.resize(bond_owner_.size());
            file_threads(m);
        }
    }

    void run() {
        std::vector<Overlap> overlap(molecules_.size());
        bool any = false;
        for (std::size_t m = 0; m < molecules_.size(); ++m) {
            overlap[m] = measure(m, molecules_[m].pos);
            any = any || !overlap[m].none();
        }
        if (!any) return;

        double step = kFirstStep;
        double last_penalty = 0.0;
        std::vector<Vec3> trial;
        for (int sweep = 0; sweep < kSweeps; ++sweep, step = std::max(kSmallestStep, step * kShrink)) {
            Overlap total;
            bool long_overlaps = false;
            for (std::size_t m = 0; m < molecules_.size(); ++m) {
                // Neighbours moved since this molecule was last measured.
                if (sweep > 0) overlap[m] = measure(m, molecules_[m].pos);
                total.piercings += overlap[m].piercings;
                total.penalty += overlap[m].penalty;
                if (overlap[m].none()) continue;
                long_overlaps = long_overlaps || shapes_[molecules_[m].item].radius > kLongReach;
                // A threaded molecule needs to travel about a bond's length to
                // come out, however far the steps have shrunk.
                const double travel = overlap[m].piercings > 0 ? kThreadedStep : step;
                const double radius = std::max(1.0, shapes_[molecules_[m].item].radius);
                const double turn = travel / radius;
                const bool turns_over = kHalfTurn * radius <= kTurnOverReach;
                for (int t = 0; t < kTries && !overlap[m].none(); ++t) {
                    moved(molecules_[m].pos, travel, turns_over && t % 2 == 1 ? kHalfTurn : turn, trial);
                    const Overlap after = measure(m, trial, &overlap[m]);
                    if (!(after < overlap[m])) continue;
                    overlap[m] = after;
                    place(m, trial);
                }
            }
            if (total.none()) return;
            // Chains that fill the box keep pressing on each other whatever
            // they do; once nothing is threaded and the contacts hardly ease,
            // the relaxation is left to part them.
            if (long_overlaps && total.piercings == 0 && sweep >= kFreeSweeps && total.penalty > kStall * last_penalty)
                return;
            last_penalty = total.penalty;
        }
        untangle(overlap);
    }

private:
    // Crankshaft moves on the molecules that still thread or are threaded,
    // kept when they lessen the overlap, until nothing is threaded.
    void untangle(std::vector<Overlap>& overlap) {
        std::vector<Vec3> trial;
        for (int sweep = 0; sweep < kCrankSweeps; ++sweep) {
            bool threaded = false;
            for (std::size_t m = 0; m < molecules_.size(); ++m) {
                overlap[m] = measure(m, molecules_[m].pos);
                if (overlap[m].piercings == 0) continue;
                threaded = true;
                std::vector<std::size_t> at = threaded_atoms_;
                for (int t = 0; t < kCrankTries && overlap[m].piercings > 0; ++t) {
                    if (!cranked(m, at[random::uniform_index(0, at.size() - 1)], trial)) continue;
                    const Overlap after = measure(m, trial);
                    if (!(after < overlap[m])) continue;
                    overlap[m] = after;
                    at = threaded_atoms_;
                    place(m, trial);
                }
            }
            if (!threaded) return;
        }
    }

    // Molecule m's positions with one short stretch near atom x turned at
    // random about the line through the two atoms that bound it; false
    // when the stretch drawn is not one (it would not come free of the
    // rest of the molecule within kCrankAtoms atoms).
    bool cranked(std::size_t m, std::size_t x, std::vector<Vec3>& out) {
        const Shape& shape = shapes_[molecules_[m].item];
        const std::vector<Vec3>& pos = molecules_[m].pos;
        // Ends in a ring would fold the ring.
        auto end = [&](std::size_t a) { return shape.neighbours[a].size() >= 2 && shape.rings_of[a].empty(); };
        // The ends are drawn from the atoms within kCrankReach bonds of x.
        std::vector<std::size_t> near = hops_from(shape, x, kCrankReach);
        std::erase_if(near, [&](std::size_t a) { return !end(a); });
        if (near.size() < 2) return false;
        const std::size_t a = near[random::uniform_index(0, near.size() - 1)];
        const std::size_t b = near[random::uniform_index(0, near.size() - 1)];
        if (a == b) return false;
        // The stretch: what a's first step towards b reaches without
        // passing through a or b.
        const std::vector<std::size_t> path = shortest_path(shape, a, b);
        if (path.size() < 3) return false;
        std::vector<std::size_t> stretch{path[1]};
        std::vector<bool> in(pos.size(), false);
        in[a] = in[b] = in[path[1]] = true;
        for (std::size_t head = 0; head < stretch.size(); ++head)
            for (std::size_t y : shape.neighbours[stretch[head]]) {
                if (in[y]) continue;
                if (stretch.size() == kCrankAtoms) return false;
                in[y] = true;
                stretch.push_back(y);
            }
        const Vec3 axis = pos[b] - pos[a];
        if (axis.norm() < 1e-6) return false;
        const Vec3 u = axis / axis.norm();
        const double half = 0.5 * random::uniform(-kHalfTurn, kHalfTurn);
        const std::array<double, 4> q{std::cos(half), std::sin(half) * u.x, std::sin(half) * u.y, std::sin(half) * u.z};
        out = pos;
        for (std::size_t y : stretch) out[y] = pos[a] + linalg::rotate(q, pos[y] - pos[a]);
        return true;
    }

    // The atoms within `reach` bonds of x, nearest first.
    static std::vector<std::size_t> hops_from(const Shape& shape, std::size_t x, std::size_t reach) {
        std::vector<std::size_t> found{x}, depth{0};
        for (std::size_t head = 0; head < found.size(); ++head) {
            if (depth[head] == reach) continue;
            for (std::size_t y : shape.neighbours[found[head]])
                if (std::find(found.begin(), found.end(), y) == found.end()) {
                    found.push_back(y);
                    depth.push_back(depth[head] + 1);
                }
        }
        return found;
    }

    // A shortest bonded path from a to b, both included; empty when none
    // is within kCrankReach * 2 bonds.
    static std::vector<std::size_t> shortest_path(const Shape& shape, std::size_t a, std::size_t b) {
        std::vector<std::size_t> found{a}, parent{0}, depth{0};
        for (std::size_t head = 0; head < found.size(); ++head) {
            if (found[head] == b) {
                std::vector<std::size_t> path;
                for (std::size_t k = head;; k = parent[k]) {
                    path.push_back(found[k]);
                    if (k == 0) break;
                }
                std::reverse(path.begin(), path.end());
                return path;
            }
            if (depth[head] == 2 * kCrankReach) continue;
            for (std::size_t y : shape.neighbours[found[head]])
                if (std::find(found.begin(), found.end(), y) == found.end()) {
                    found.push_back(y);
                    parent.push_back(head);
                    depth.push_back(depth[head] + 1);
                }
        }
        return {};
    }

    // Contacts are looked for within the contact distance; a bond through a
    // ring has an atom within its length plus the ring's reach of a corner.
    double search_reach(std::span<const MoleculeTemplate> items, const std::array<double, 3>& box) {
        double bond = 0.0, ring = 0.0;
        for (const MoleculeTemplate& tmpl : items) {
            shapes_.push_back(shape_of(tmpl));
            any_rings_ = any_rings_ || !shapes_.back().rings.empty();
            bond = std::max(bond, longest_bond(tmpl));
            ring = std::max(ring, ring_reach(tmpl, shapes_.back()));
        }
        piercing_reach_ = bond + ring;
        // A bond through a ring has its midpoint within the ring's radius
        // plus half the bond's length of the ring's centre.
        double ring_radius = 0.0;
        for (const Shape& shape : shapes_)
            for (double r : shape.ring_radius) ring_radius = std::max(ring_radius, r);
        thread_reach_ = std::max(kContactDistance, ring_radius + 0.5 * bond);
        const double reach = any_rings_ ? std::max(kContactDistance, piercing_reach_) : kContactDistance;
        for (Shape& shape : shapes_)
            shape.meets_images = 2.0 * shape.radius + reach > std::min({box[0], box[1], box[2]});
        return reach;
    }

    // The molecule's positions turned by a small random angle about its
    // centre and shifted by a small random step.
    static void moved(const std::vector<Vec3>& pos, double step, double turn, std::vector<Vec3>& out) {
        Vec3 axis;
        do {
            axis = {random::uniform(-1.0, 1.0), random::uniform(-1.0, 1.0), random::uniform(-1.0, 1.0)};
        } while (axis.norm_squared() > 1.0 || axis.norm_squared() < 1e-6);
        axis /= axis.norm();
        const double half = 0.5 * random::uniform(-turn, turn);
        const std::array<double, 4> q{std::cos(half), std::sin(half) * axis.x, std::sin(half) * axis.y,
                                      std::sin(half) * axis.z};
        const Vec3 shift{random::uniform(-step, step), random::uniform(-step, step), random::uniform(-step, step)};
        const Vec3 c = centre_of(pos);
        out.resize(pos.size());
        for (std::size_t a = 0; a < pos.size(); ++a) out[a] = c + shift + linalg::rotate(q, pos[a] - c);
    }

    void place(std::size_t m, const std::vector<Vec3>& pos) {
        for (std::size_t a = 0; a < pos.size(); ++a) {
            const std::uint32_t atom = first_[m] + static_cast<std::uint32_t>(a);
            grid_.remove(atom, wrapped_[atom]);
            wrapped_[atom] = grid_.wrapped(pos[a]);
            grid_.add(atom, wrapped_[atom]);
        }
        molecules_[m].pos = pos;
        if (!any_rings_) return;
        const std::size_t rings = shapes_[molecules_[m].item].rings.size();
        const std::size_t bonds = items_[molecules_[m].item].bonds.size();
        for (std::size_t r = 0; r < rings; ++r) ring_centres_.remove(first_ring_[m] + r, ring_at_[first_ring_[m] + r]);
        for (std::size_t b = 0; b < bonds; ++b) bond_middles_.remove(first_bond_[m] + b, bond_at_[first_bond_[m] + b]);
        file_threads(m);
    }

    Vec3 ring_centre(const rings::Ring& ring, std::span<const Vec3> pos) {
        corners_.clear();
        for (std::size_t a : ring) corners_.push_back(pos[a]);
        return grid_.wrapped(centre_of(corners_));
    }

    Vec3 bond_middle(const Bond& bond, std::span<const Vec3> pos) {
        return grid_.wrapped(0.5 * (pos[bond.i] + pos[bond.j]));
    }

    // Files molecule m's ring centres and bond midpoints where it stands.
    void file_threads(std::size_t m) {
        const std::vector<rings::Ring>& rings = shapes_[molecules_[m].item].rings;
        const std::vector<Bond>& bonds = items_[molecules_[m].item].bonds;
        const std::vector<Vec3>& pos = molecules_[m].pos;
        for (std::size_t r = 0; r < rings.size(); ++r) {
            const auto at = static_cast<std::uint32_t>(first_ring_[m] + r);
            ring_at_[at] = ring_centre(rings[r], pos);
            ring_centres_.add(at, ring_at_[at]);
        }
        for (std::size_t b = 0; b < bonds.size(); ++b) {
            const auto at = static_cast<std::uint32_t>(first_bond_[m] + b);
            bond_at_[at] = bonds[b].i < pos.size() && bonds[b].j < pos.size() ? bond_middle(bonds[b], pos) : Vec3{};
            bond_middles_.add(at, bond_at_[at]);
        }
    }

    // A bond of molecule `bm` through a ring of molecule `rm` (different
    // molecules, either of them possibly at its trial positions).
    struct Candidate {
        std::uint32_t bm, bond, rm, ring;
        auto operator<=>(const Candidate&) const = default;
    };

    bool pierces(const Candidate& c, std::size_t m, std::span<const Vec3> trial) {
        auto pos_of = [&](std::uint32_t mol) { return mol == m ? trial : std::span<const Vec3>(molecules_[mol].pos); };
        const std::span<const Vec3> ring_pos = pos_of(c.rm), bond_pos = pos_of(c.bm);
        const rings::Ring& ring = shapes_[molecules_[c.rm].item].rings[c.ring];
        const Bond& bond = items_[molecules_[c.bm].item].bonds[c.bond];
        if (c.bm == c.rm && (std::find(ring.begin(), ring.end(), bond.i) != ring.end() ||
                             std::find(ring.begin(), ring.end(), bond.j) != ring.end()))
            return false;
        corners_.clear();
        for (std::size_t a : ring) corners_.push_back(ring_pos[a]);
        const Vec3 centre = centre_of(corners_);
        double radius = 0.0;
        for (Vec3& corner : corners_) {
            corner -= centre;
            radius = std::max(radius, corner.norm());
        }
        const Vec3 p = grid_.separation(bond_pos[bond.i] - centre);
        const Vec3 along = bond_pos[bond.j] - bond_pos[bond.i];
        // A segment whose sphere misses the ring's sphere cannot cross it.
        if ((p + along * 0.5).norm() > radius + 0.5 * along.norm()) return false;
        return rings::segment_pierces(p, p + along, corners_);
    }

    // Overlap of molecule m, placed at `pos`, with every other molecule.
    // With `to_beat`, a trial that cannot come out below it is left half
    // measured: once nothing is threaded, only a smaller penalty wins, and
    // the contacts with other molecules alone may already forbid that.
    Overlap measure(std::size_t m, std::span<const Vec3> pos, const Overlap* to_beat = nullptr) {
        Overlap out;
        candidates_.clear();
        const std::size_t item = molecules_[m].item;
        const Shape& own = shapes_[item];
        const double contact2 = kContactDistance * kContactDistance;
        for (std::size_t a = 0; a < pos.size(); ++a) {
            const Vec3 w = grid_.wrapped(pos[a]);
            grid_.around(w, [&](std::uint32_t atom) {
                const std::uint32_t other = owner_[atom];
                if (other == m) return;
                const double d2 = grid_.separation(w - wrapped_[atom]).norm_squared();
                if (d2 < contact2) {
                    const double short_by = kContactDistance - std::sqrt(d2);
                    out.penalty += short_by * short_by;
                }
            });
        }
        threaded_atoms_.clear();
        if (to_beat && to_beat->piercings == 0 && !(out.penalty < to_beat->penalty)) return out;
        if (any_rings_) measure_threads(m, pos, out);
        if (own.meets_images) measure_images(m, pos, out);
        std::sort(candidates_.begin(), candidates_.end());
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
        for (const Candidate& c : candidates_) count_piercing(c, m, pos, out);
        return out;
    }

    void count_piercing(const Candidate& c, std::size_t m, std::span<const Vec3> pos, Overlap& out) {
        if (!pierces(c, m, pos)) return;
        ++out.piercings;
        if (c.bm == m) {
            const Bond& bond = items_[molecules_[m].item].bonds[c.bond];
            threaded_atoms_.insert(threaded_atoms_.end(), {bond.i, bond.j});
        }
        if (c.rm == m) {
            const rings::Ring& ring = shapes_[molecules_[m].item].rings[c.ring];
            threaded_atoms_.insert(threaded_atoms_.end(), ring.begin(), ring.end());
        }
    }

    // Bonds of molecule m, placed at `pos`, through the rings of other
    // molecules, and theirs through its rings: each bond against the rings
    // whose centres lie near its midpoint, each pair once.
    void measure_threads(std::size_t m, std::span<const Vec3> pos, Overlap& out) {
        const auto mol = static_cast<std::uint32_t>(m);
        const Shape& own = shapes_[molecules_[m].item];
        const std::vector<Bond>& bonds = items_[molecules_[m].item].bonds;
        // Moves keep every ring's shape and every bond's length, so the
        // template's sizes tell which pairs are near enough to test.
        auto near = [&](const Vec3& middle, const Vec3& centre, double reach) {
            return grid_.separation(middle - centre).norm() <= reach + kSizeSlack;
        };
        for (std::size_t b = 0; b < bonds.size(); ++b) {
            if (bonds[b].i >= pos.size() || bonds[b].j >= pos.size()) continue;
            const Vec3 middle = bond_middle(bonds[b], pos);
            ring_centres_.around(middle, [&](std::uint32_t g) {
                const std::uint32_t other = ring_owner_[g];
                const std::uint32_t r = g - first_ring_[other];
                if (other != mol &&
                    near(middle, ring_at_[g], shapes_[molecules_[other].item].ring_radius[r] + own.half_bond[b]))
                    count_piercing({mol, static_cast<std::uint32_t>(b), other, r}, m, pos, out);
            });
        }
        for (std::size_t r = 0; r < own.rings.size(); ++r) {
            const Vec3 centre = ring_centre(own.rings[r], pos);
            bond_middles_.around(centre, [&](std::uint32_t g) {
                const std::uint32_t other = bond_owner_[g];
                const std::uint32_t b = g - first_bond_[other];
                if (other != mol &&
                    near(bond_at_[g], centre, own.ring_radius[r] + shapes_[molecules_[other].item].half_bond[b]))
                    count_piercing({other, b, mol, static_cast<std::uint32_t>(r)}, m, pos, out);
            });
        }
    }

    // Overlap of molecule m, placed at `pos`, with its own periodic images:
    // pairs of its atoms nearer through a cell face than directly.
    void measure_images(std::size_t m, std::span<const Vec3> pos, Overlap& out) {
        const Shape& own = shapes_[molecules_[m].item];
        const auto mol = static_cast<std::uint32_t>(m);
        image_wrapped_.resize(pos.size());
        for (std::size_t a = 0; a < pos.size(); ++a) {
            image_wrapped_[a] = grid_.wrapped(pos[a]);
            own_images_.add(static_cast<std::uint32_t>(a), image_wrapped_[a]);
        }
        const double contact2 = kContactDistance * kContactDistance;
        const double pierce2 = piercing_reach_ * piercing_reach_;
        for (std::size_t a = 0; a < pos.size(); ++a)
            own_images_.around(image_wrapped_[a], [&](std::uint32_t x) {
                if (x <= a) return;
                const Vec3 s = grid_.separation(image_wrapped_[a] - image_wrapped_[x]);
                // Directly, the pair is the template's own business.
                if ((pos[a] - pos[x] - s).norm_squared() < 1.0) return;
                const double d2 = s.norm_squared();
                if (d2 < contact2) {
                    const double short_by = kContactDistance - std::sqrt(d2);
                    out.penalty += short_by * short_by;
                }
                if (d2 >= pierce2) return;
                for (std::uint32_t r : own.rings_of[x])
                    for (std::uint32_t b : own.bonds_of[a]) candidates_.push_back({mol, b, mol, r});
                for (std::uint32_t r : own.rings_of[a])
                    for (std::uint32_t b : own.bonds_of[x]) candidates_.push_back({mol, b, mol, r});
            });
        for (std::size_t a = 0; a < pos.size(); ++a)
            own_images_.remove(static_cast<std::uint32_t>(a), image_wrapped_[a]);
    }

    std::span<const MoleculeTemplate> items_;
    std::vector<Placed>& molecules_;
    // Filled by `search_reach` before the grids are made.
    std::vector<Shape> shapes_;
    bool any_rings_ = false;
    double piercing_reach_ = 0.0;
    double thread_reach_ = 0.0;  // of ring centres and bond midpoints
    double reach_;  // of contacts, and of bonds through rings from their atoms
    AtomGrid grid_;  // every atom, for contacts
    AtomGrid own_images_;  // one molecule's trial positions at a time, by atom
    std::vector<Vec3> image_wrapped_;
    std::vector<std::uint32_t> first_;    // first atom of each molecule
    std::vector<std::uint32_t> owner_;    // molecule of each atom
    std::vector<Vec3> wrapped_;           // each atom wrapped into the box
    std::vector<Candidate> candidates_;  // scratch of `measure`
    std::vector<Vec3> corners_;          // scratch of `pierces`
    // Ring centres and bond midpoints of every molecule, wrapped, filed by
    // global index (molecule m's start at first_ring_[m], first_bond_[m]).
    AtomGrid ring_centres_;
    AtomGrid bond_middles_;
    std::vector<std::uint32_t> first_ring_, first_bond_, ring_owner_, bond_owner_;
    std::vector<Vec3> ring_at_, bond_at_;
    std::vector<std::size_t> threaded_atoms_;  // of the molecule last measured, in its threads
};

}  // namespace

void separate(std::span<const MoleculeTemplate> items, std::vector<Placed>& molecules,
              const std::array<double, 3>& box) {
    Separator(items, molecules, box).run();
}

}  // namespace zorq::packing
