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
          grid_(reach_, box),
          own_images_(reach_, box) {
        for (std::size_t m = 0; m < molecules_.size(); ++m) {
            first_.push_back(static_cast<std::uint32_t>(owner_.size()));
            for (const Vec3& p : molecules_[m].pos) {
                const auto atom = static_cast<std::uint32_t>(owner_.size());
                owner_.push_back(static_cast<std::uint32_t>(m));
                wrapped_.push_back(grid_.wrapped(p));
                grid_.add(atom, wrapped_.back());
            }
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
                    const Overlap after = measure(m, trial);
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
    }

private:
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
    Overlap measure(std::size_t m, std::span<const Vec3> pos) {
        Overlap out;
        candidates_.clear();
        const std::size_t item = molecules_[m].item;
        const Shape& own = shapes_[item];
        const double contact2 = kContactDistance * kContactDistance;
        const double pierce2 = piercing_reach_ * piercing_reach_;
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
                if (!any_rings_ || d2 >= pierce2) return;
                const std::size_t x = atom - first_[other];
                const Shape& theirs = shapes_[molecules_[other].item];
                for (std::uint32_t r : theirs.rings_of[x])
                    for (std::uint32_t b : own.bonds_of[a])
                        candidates_.push_back({static_cast<std::uint32_t>(m), b, other, r});
                for (std::uint32_t r : own.rings_of[a])
                    for (std::uint32_t b : theirs.bonds_of[x])
                        candidates_.push_back({other, b, static_cast<std::uint32_t>(m), r});
            });
        }
        if (own.meets_images) measure_images(m, pos, out);
        std::sort(candidates_.begin(), candidates_.end());
        candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
        for (const Candidate& c : candidates_) out.piercings += pierces(c, m, pos);
        return out;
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
    double reach_;
    AtomGrid grid_;
    AtomGrid own_images_;  // one molecule's trial positions at a time, by atom
    std::vector<Vec3> image_wrapped_;
    std::vector<std::uint32_t> first_;    // first atom of each molecule
    std::vector<std::uint32_t> owner_;    // molecule of each atom
    std::vector<Vec3> wrapped_;           // each atom wrapped into the box
    std::vector<Candidate> candidates_;  // scratch of `measure`
    std::vector<Vec3> corners_;          // scratch of `pierces`
};

}  // namespace

void separate(std::span<const MoleculeTemplate> items, std::vector<Placed>& molecules,
              const std::array<double, 3>& box) {
    Separator(items, molecules, box).run();
}

}  // namespace zorq::packing
