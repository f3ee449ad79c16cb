#include "core/builder/polymer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "core/builder/contacts.hpp"
#include "core/builder/model.hpp"
#include "core/builder/relax.hpp"
#include "core/builder/rings.hpp"
#include "support/format.hpp"
#include "support/random.hpp"

namespace zorq {

namespace {

// Orthonormal frame of a monomer: the head-to-tail axis, the side its
// pendant atoms lean to, and the third direction. Mirroring negates the
// side component.
struct MirrorFrame {
    Vec3 axis;
    Vec3 side;
    Vec3 third;
};

bool bond_in_range(const Bond& bond, std::size_t n) { return bond.i < n && bond.j < n; }

// Bonded partners of every monomer atom, in bond-list order.
std::vector<std::vector<std::size_t>> neighbour_lists(const MoleculeTemplate& monomer) {
    std::size_t n = monomer.atoms.size();
    std::vector<std::vector<std::size_t>> neighbours(n);
    for (const Bond& bond : monomer.bonds) {
        if (!bond_in_range(bond, n)) continue;
        neighbours[bond.i].push_back(bond.j);
        neighbours[bond.j].push_back(bond.i);
    }
    return neighbours;
}

// The atoms on the shortest bonded path from head to tail, found breadth
// first; just the two ends when no path joins them.
std::vector<bool> backbone_atoms(const MoleculeTemplate& monomer, std::size_t head, std::size_t tail) {
    std::size_t n = monomer.atoms.size();
    std::vector<bool> on_backbone(n, false);
    on_backbone[head] = true;
    if (head == tail) return on_backbone;

    const auto neighbours = neighbour_lists(monomer);
    std::vector<std::size_t> parent(n);
    std::vector<bool> queued(n, false);
    std::deque<std::size_t> queue{head};
    queued[head] = true;
    while (!queue.empty()) {
        std::size_t a = queue.front();
        queue.pop_front();
        if (a == tail) {
            for (std::size_t x = tail; x != head; x = parent[x]) on_backbone[x] = true;
            return on_backbone;
        }
        for (std::size_t b : neighbours[a]) {
            if (queued[b]) continue;
            queued[b] = true;
            parent[b] = a;
            queue.push_back(b);
        }
    }
    on_backbone[tail] = true;
    return on_backbone;
}

MirrorFrame mirror_frame(const MoleculeTemplate& monomer, std::size_t head, std::size_t tail, Vec3 d) {
    std::vector<bool> on_backbone = backbone_atoms(monomer, head, tail);
    const Vec3& head_pos = monomer.atoms[head].pos;
    Vec3 sum;
    std::size_t count = 0;
    for (std::size_t a = 0; a < monomer.atoms.size(); ++a) {
        if (on_backbone[a]) continue;
        sum += monomer.atoms[a].pos;
        ++count;
    }
    Vec3 g = count > 0 ? sum / static_cast<double>(count) : head_pos + Vec3{1.0, 0.0, 0.0};

    Vec3 axis = d / d.norm();
    Vec3 w = g - head_pos;
    Vec3 side = w - axis * axis.dot(w);
    side = side / side.norm();
    return {axis, side, axis.cross(side)};
}

// Length of the bond that joins two copies, Å: the gap between copies
// stacked along the head-to-tail direction too.
constexpr double kJoinLength = 1.54;
// Tries of a turn per copy, on average, that a chain may spend on going
// back to turn earlier copies.
constexpr std::size_t kTriesPerCopy = 30;
// The staggered dihedrals about a joining bond: anti and the two gauche.
constexpr std::array<double, 3> kStaggered = {std::numbers::pi, std::numbers::pi / 3, -std::numbers::pi / 3};

// Rotation by `angle` about the unit vector u.
Mat3 rotation_about(const Vec3& u, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1.0 - c;
    return Mat3::from_rows({c + t * u.x * u.x, t * u.x * u.y - s * u.z, t * u.x * u.z + s * u.y},
                           {t * u.x * u.y + s * u.z, c + t * u.y * u.y, t * u.y * u.z - s * u.x},
                           {t * u.x * u.z - s * u.y, t * u.y * u.z + s * u.x, c + t * u.z * u.z});
}

// The shortest rotation that turns the unit vector `from` onto the unit
// vector `to`.
Mat3 rotation_onto(const Vec3& from, const Vec3& to) {
    const double c = from.dot(to);
    if (c > 1.0 - 1e-12) return Mat3::identity();
    if (c < -1.0 + 1e-12) {
        Vec3 across = from.cross(std::abs(from.x) < 0.9 ? Vec3{1, 0, 0} : Vec3{0, 1, 0});
        return rotation_about(across / across.norm(), std::numbers::pi);
    }
    const Vec3 axis = from.cross(to);
    const double s = axis.norm();
    return rotation_about(axis / s, std::atan2(s, c));
}

// The angle from a to b about the unit vector `axis`, both seen along it;
// 0 when either lies along the axis.
double angle_about(const Vec3& axis, const Vec3& a, const Vec3& b) {
    const Vec3 pa = a - axis * axis.dot(a), pb = b - axis * axis.dot(b);
    if (pa.norm() < 1e-6 || pb.norm() < 1e-6) return 0.0;
    return std::atan2(axis.dot(pa.cross(pb)), pa.dot(pb));
}

// How copies join when the monomer marks where its neighbours bond: each
// copy's head takes the bond its head leaving atom made, from the previous
// copy's tail along the bond the tail leaving atom made. One more neighbour
// of the tail and of the head, when they have one, measures the dihedral
// about that bond.
struct JointGeometry {
    std::size_t head, tail, head_leaving, tail_leaving;
    std::optional<std::size_t> head_neighbour, tail_neighbour;
};

std::optional<JointGeometry> joint_geometry(const MoleculeTemplate& monomer, const PolymerParams& params,
                                            std::size_t head, std::size_t tail) {
    const auto& atoms = monomer.atoms;
    const std::size_t n = atoms.size();
    if (!params.head_leaving_index || !params.tail_leaving_index) return std::nullopt;
    const std::size_t head_leaving = *params.head_leaving_index, tail_leaving = *params.tail_leaving_index;
    if (head_leaving >= n || tail_leaving >= n || head_leaving == tail_leaving) return std::nullopt;
    if (head_leaving == head || tail_leaving == tail || atoms[head].element == "R" || atoms[tail].element == "R")
        return std::nullopt;
    if ((atoms[head_leaving].pos - atoms[head].pos).norm() < 1e-6 ||
        (atoms[tail_leaving].pos - atoms[tail].pos).norm() < 1e-6)
        return std::nullopt;
    const auto neighbours = neighbour_lists(monomer);
    auto other_than = [&](std::size_t atom, std::size_t leaving) -> std::optional<std::size_t> {
        for (std::size_t b : neighbours[atom])
            if (b != leaving) return b;
        return std::nullopt;
    };
    return JointGeometry{
        head, tail, head_leaving, tail_leaving, other_than(head, head_leaving), other_than(tail, tail_leaving)};
}

Vec3 unit(const Vec3& v) { return v / v.norm(); }

// Positions of a copy (given in its own placement, `local`) moved to join
// the previous copy (where it put every monomer atom) at the dihedral
// `target` about the joining bond.
std::vector<Vec3> joined_copy(const JointGeometry& joint, const std::vector<Vec3>& previous,
                              const std::vector<Vec3>& local, double target) {
    const Vec3 tail_pos = previous[joint.tail];
    const Vec3 along = unit(previous[joint.tail_leaving] - tail_pos);
    const Vec3 head_pos = tail_pos + along * kJoinLength;
    const Mat3 onto = rotation_onto(unit(local[joint.head_leaving] - local[joint.head]), -along);
    double dihedral = 0.0;
    if (joint.tail_neighbour && joint.head_neighbour)
        dihedral = angle_about(along, previous[*joint.tail_neighbour] - tail_pos,
                               onto * (local[*joint.head_neighbour] - local[joint.head]));
    const Mat3 r = rotation_about(along, target - dihedral) * onto;
    std::vector<Vec3> moved(local.size());
    for (std::size_t a = 0; a < local.size(); ++a) moved[a] = head_pos + r * (local[a] - local[joint.head]);
    return moved;
}

// A bond or ring of a placed copy, by chain atom indices, with positions.
struct Segment {
    std::size_t i, j;
    Vec3 p, q;
};
struct Polygon {
    std::vector<std::size_t> atoms;
    std::vector<Vec3> corners;
    Vec3 centre;
    double radius = 0.0;
};

// The bonds and rings of one copy, with a sphere round all its atoms.
struct CopyShape {
    std::vector<Segment> bonds;
    std::vector<Polygon> rings;
    Vec3 centre;
    double radius = 0.0;
};

Polygon polygon_of(std::vector<std::size_t> atoms, std::vector<Vec3> corners) {
    Polygon ring{std::move(atoms), std::move(corners), {}, 0.0};
    for (const Vec3& c : ring.corners) ring.centre += c;
    ring.centre /= static_cast<double>(ring.corners.size());
    for (const Vec3& c : ring.corners) ring.radius = std::max(ring.radius, (c - ring.centre).norm());
    return ring;
}

void enclose(CopyShape& shape, std::span<const Vec3> points) {
    for (const Vec3& p : points) shape.centre += p;
    shape.centre /= static_cast<double>(points.size());
    for (const Vec3& p : points) shape.radius = std::max(shape.radius, (p - shape.centre).norm());
}

bool threads(const Segment& bond, const Polygon& ring) {
    if (std::find(ring.atoms.begin(), ring.atoms.end(), bond.i) != ring.atoms.end() ||
        std::find(ring.atoms.begin(), ring.atoms.end(), bond.j) != ring.atoms.end())
        return false;
    const Vec3 mid = (bond.p + bond.q) * 0.5;
    if ((mid - ring.centre).norm() > ring.radius + 0.5 * (bond.q - bond.p).norm()) return false;
    return rings::segment_pierces(bond.p, bond.q, ring.corners);
}

// Whether a bond of one shape passes through a ring of the other.
bool entangled(const CopyShape& a, const CopyShape& b) {
    if ((a.centre - b.centre).norm() > a.radius + b.radius) return false;
    for (const Segment& bond : a.bonds)
        for (const Polygon& ring : b.rings)
            if (threads(bond, ring)) return true;
    for (const Segment& bond : b.bonds)
        for (const Polygon& ring : a.rings)
            if (threads(bond, ring)) return true;
    return false;
}

}  // namespace

Result<MoleculeTemplate> place_chain(const MoleculeTemplate& monomer, const PolymerParams& params) {
    const auto& atoms = monomer.atoms;
    std::size_t n = atoms.size();
    std::size_t head = params.head_index.value_or(0);
    std::size_t tail = params.tail_index.value_or(n - 1);
    if (head >= n || tail >= n) return fail(text::format("Head/Tail index out of bounds. Monomer has {} atoms.", n));

    Vec3 d = atoms[tail].pos - atoms[head].pos;
    double length = d.norm();
    Vec3 shift = length < 0.1 ? Vec3{kJoinLength, d.y, d.z} : d * (kJoinLength / length + 1.0);

    auto tacticity = params.tacticity.value_or(Tacticity::Isotactic);
    bool mirrored = tacticity == Tacticity::Syndiotactic || tacticity == Tacticity::Atactic;
    MirrorFrame frame;
    if (mirrored) frame = mirror_frame(monomer, head, tail, d);

    const auto& head_leaving = params.head_leaving_index;
    const auto& tail_leaving = params.tail_leaving_index;
    const std::optional<JointGeometry> joint = joint_geometry(monomer, params, head, tail);
    const std::vector<rings::Ring> monomer_rings = rings::find_rings(n, monomer.bonds);
    std::size_t degree = params.degree;

    // One copy: its draws, made when it is first reached, and what it put
    // into the chain.
    struct Copy {
        std::vector<Vec3> local;  // every monomer atom, before joining
        std::vector<bool> keep;
        std::array<double, 3> turns = kStaggered;
        std::size_t next_turn = 0;  // the first turn not yet tried
        std::vector<Vec3> positions;
        std::vector<std::optional<std::size_t>> placed;
        std::size_t atoms_before = 0, bonds_before = 0;
        std::vector<Vec3> filed;  // points added to the contact grid
        CopyShape shape;
    };
    std::vector<Copy> copies;
    copies.reserve(degree);
    MoleculeTemplate chain;
    ContactGrid earlier(kContactDistance);
    // A copy that cannot join without touching or threading the chain
    // grown so far sends the search back to turn the copies before it,
    // within this many tries in all; then the copy with the fewest faults
    // is taken and the chain goes on without looking back.
    std::size_t tries_left = kTriesPerCopy * degree;

    auto shape_of = [&](const Copy& c, std::size_t k, const std::vector<Vec3>& positions) {
        CopyShape shape;
        const std::size_t base = chain.atoms.size();
        std::vector<std::optional<std::size_t>> index(n);
        std::vector<Vec3> kept;
        for (std::size_t a = 0, next = base; a < n; ++a)
            if (c.keep[a]) {
                index[a] = next++;
                kept.push_back(positions[a]);
            }
        for (const Bond& bond : monomer.bonds)
            if (bond_in_range(bond, n) && index[bond.i] && index[bond.j])
                shape.bonds.push_back({*index[bond.i], *index[bond.j], positions[bond.i], positions[bond.j]});
        if (k >= 1 && copies[k - 1].placed[tail] && index[head]) {
            const std::size_t previous_tail = *copies[k - 1].placed[tail];
            shape.bonds.push_back({previous_tail, *index[head], chain.atoms[previous_tail].pos, positions[head]});
            kept.push_back(chain.atoms[previous_tail].pos);
        }
        for (const rings::Ring& ring : monomer_rings) {
            if (!std::all_of(ring.begin(), ring.end(), [&](std::size_t a) { return index[a].has_value(); })) continue;
            std::vector<std::size_t> members;
            std::vector<Vec3> corners;
            for (std::size_t a : ring) {
                members.push_back(*index[a]);
                corners.push_back(positions[a]);
            }
            shape.rings.push_back(polygon_of(std::move(members), std::move(corners)));
        }
        if (!kept.empty()) enclose(shape, kept);
        return shape;
    };
    // Kept atoms against earlier atoms, plus one for a bond through a ring.
    auto faults = [&](const Copy& c, std::size_t k, const std::vector<Vec3>& positions, const CopyShape& shape) {
        std::size_t count = 0;
        for (std::size_t a = 0; a < n; ++a)
            if (c.keep[a] && earlier.touches(positions[a])) ++count;
        for (std::size_t m = 0; m < k; ++m)
            if (entangled(shape, copies[m].shape)) return count + 1;
        return count;
    };

    for (std::size_t k = 0; k < degree;) {
        const bool first = k == 0;
        const bool last = k == degree - 1;
        if (copies.size() == k) {
            Copy c;
            bool flip = false;
            if (tacticity == Tacticity::Syndiotactic) flip = k % 2 == 1;
            if (tacticity == Tacticity::Atactic) flip = random::coin();
            Vec3 offset = static_cast<double>(k) * shift;
            c.local.resize(n);
            for (std::size_t a = 0; a < n; ++a) {
                if (mirrored) {
                    Vec3 r = atoms[a].pos - atoms[head].pos;
                    double alpha = frame.side.dot(r);
                    if (flip) alpha = -alpha;
                    double beta = frame.third.dot(r);
                    double gamma = frame.axis.dot(r);
                    Vec3 v = alpha * frame.side + beta * frame.third + gamma * frame.axis;
                    c.local[a] = atoms[head].pos + (offset + v);
                } else {
                    c.local[a] = atoms[a].pos + offset;
                }
            }
            c.keep.assign(n, false);
            for (std::size_t a = 0; a < n; ++a) {
                bool leaves_at_head = head_leaving && a == *head_leaving;
                bool leaves_at_tail = tail_leaving && a == *tail_leaving;
                if ((leaves_at_head && !first) || (leaves_at_tail && !last)) continue;
                // A dummy at a chain end caps it as a hydrogen; other dummies go.
                if (atoms[a].element == "R" && !(leaves_at_head && first) && !(leaves_at_tail && last)) continue;
                c.keep[a] = true;
            }
            if (joint && !first) random::shuffle(std::span<double>(c.turns));
            copies.push_back(std::move(c));
        }
        Copy& c = copies[k];

        // Beyond the first copy, a monomer that marks where its neighbours
        // bond continues the chain along those bonds at a staggered
        // dihedral, the turns tried in their drawn order: the first that
        // neither touches nor threads the chain so far wins.
        std::vector<Vec3> positions = c.local;
        CopyShape shape;
        if (joint && !first) {
            auto turned = [&](double target) {
                std::vector<Vec3> moved = joined_copy(*joint, copies[k - 1].positions, c.local, target);
                CopyShape moved_shape = shape_of(c, k, moved);
                const std::size_t count = faults(c, k, moved, moved_shape);
                return std::tuple{std::move(moved), std::move(moved_shape), count};
            };
            bool clean = false;
            while (!clean && tries_left > 0 && c.next_turn < c.turns.size()) {
                --tries_left;
                auto [moved, moved_shape, count] = turned(c.turns[c.next_turn++]);
                if (count == 0) {
                    clean = true;
                    positions = std::move(moved);
                    shape = std::move(moved_shape);
                }
            }
            if (!clean && tries_left > 0) {
                // Back to the latest copy with a turn left; it and the
                // copies after it are taken out of the chain, and those
                // after it try all their turns again when next reached.
                std::size_t back = k - 1;
                while (back >= 1 && copies[back].next_turn >= copies[back].turns.size()) --back;
                if (back >= 1) {
                    chain.atoms.resize(copies[back].atoms_before);
                    chain.bonds.resize(copies[back].bonds_before);
                    for (std::size_t m = back; m < k; ++m)
                        for (const Vec3& p : copies[m].filed) earlier.remove(p);
                    for (std::size_t m = back + 1; m <= k; ++m) copies[m].next_turn = 0;
                    k = back;
                    continue;
                }
                tries_left = 0;
            }
            if (!clean) {
                // The turn with the fewest faults, the first of equals.
                std::size_t fewest = std::numeric_limits<std::size_t>::max();
                for (double target : c.turns) {
                    auto [moved, moved_shape, count] = turned(target);
                    if (count < fewest) {
                        fewest = count;
                        positions = std::move(moved);
                        shape = std::move(moved_shape);
                    }
                }
            }
        } else {
            shape = shape_of(c, k, positions);
        }

        c.positions = positions;
        c.shape = std::move(shape);
        c.atoms_before = chain.atoms.size();
        c.bonds_before = chain.bonds.size();
        c.placed.assign(n, std::nullopt);
        for (std::size_t a = 0; a < n; ++a) {
            if (!c.keep[a]) continue;
            Atom atom = atoms[a];
            if (atom.element == "R") {
                atom.element = "H";
                atom.atom_type = "H";
            }
            atom.pos = positions[a];
            atom.id = chain.atoms.size();
            atom.res_id = k + 1;
            c.placed[a] = atom.id;
            chain.atoms.push_back(std::move(atom));
        }
        for (const Bond& bond : monomer.bonds)
            if (bond_in_range(bond, n) && c.placed[bond.i] && c.placed[bond.j])
                chain.bonds.push_back({*c.placed[bond.i], *c.placed[bond.j], bond.order});
        const std::optional<std::size_t> previous_tail = first ? std::nullopt : copies[k - 1].placed[tail];
        if (k >= 1 && previous_tail && c.placed[head]) chain.bonds.push_back({*previous_tail, *c.placed[head], 1.0});

        // The tail joins the next copy, so it is no obstacle to it.
        c.filed.clear();
        if (previous_tail) c.filed.push_back(chain.atoms[*previous_tail].pos);
        for (std::size_t a = 0; a < n; ++a)
            if (c.placed[a] && a != tail) c.filed.push_back(positions[a]);
        for (const Vec3& p : c.filed) earlier.add(p);
        ++k;
    }
    return chain;
}

Result<MoleculeTemplate> Builder::generate_chain(const MoleculeTemplate& monomer, const PolymerParams& params) {
    auto chain = place_chain(monomer, params);
    if (chain) relax_template(*chain);
    return chain;
}

}  // namespace zorq
