#include "core/builder/polymer.hpp"

#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <optional>
#include <span>
#include <vector>

#include "core/builder/contacts.hpp"
#include "core/builder/model.hpp"
#include "core/builder/relax.hpp"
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

// Length of the bond that joins two copies, Å.
constexpr double kJoinLength = 1.54;
// An atom of a new copy closer than this to an atom of an earlier one (other
// than the tail it bonds to) collides with it, Å.
constexpr double kContact = 1.6;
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
// the previous copy (where it put every monomer atom) at a staggered
// dihedral. The three dihedrals are tried in random order; the first that
// puts no kept atom against an earlier atom wins, else the one with the
// fewest such atoms.
std::vector<Vec3> joined_copy(const JointGeometry& joint, const std::vector<Vec3>& previous,
                              const std::vector<Vec3>& local, const std::vector<bool>& keep,
                              const ContactGrid& earlier) {
    const Vec3 tail_pos = previous[joint.tail];
    const Vec3 along = unit(previous[joint.tail_leaving] - tail_pos);
    const Vec3 head_pos = tail_pos + along * kJoinLength;
    const Mat3 onto = rotation_onto(unit(local[joint.head_leaving] - local[joint.head]), -along);
    double dihedral = 0.0;
    if (joint.tail_neighbour && joint.head_neighbour)
        dihedral = angle_about(along, previous[*joint.tail_neighbour] - tail_pos,
                               onto * (local[*joint.head_neighbour] - local[joint.head]));

    std::array<double, 3> turns = kStaggered;
    random::shuffle(std::span<double>(turns));
    std::vector<Vec3> best, moved(local.size());
    std::size_t fewest = std::numeric_limits<std::size_t>::max();
    for (double target : turns) {
        const Mat3 r = rotation_about(along, target - dihedral) * onto;
        std::size_t contacts = 0;
        for (std::size_t a = 0; a < local.size(); ++a) {
            moved[a] = head_pos + r * (local[a] - local[joint.head]);
            if (keep[a] && earlier.touches(moved[a])) ++contacts;
        }
        if (contacts < fewest) {
            fewest = contacts;
            best = moved;
        }
        if (contacts == 0) break;
    }
    return best;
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
    Vec3 shift = length < 0.1 ? Vec3{1.54, d.y, d.z} : d * (1.54 / length + 1.0);

    auto tacticity = params.tacticity.value_or(Tacticity::Isotactic);
    bool mirrored = tacticity == Tacticity::Syndiotactic || tacticity == Tacticity::Atactic;
    MirrorFrame frame;
    if (mirrored) frame = mirror_frame(monomer, head, tail, d);

    const auto& head_leaving = params.head_leaving_index;
    const auto& tail_leaving = params.tail_leaving_index;
    const std::optional<JointGeometry> joint = joint_geometry(monomer, params, head, tail);
    std::size_t degree = params.degree;
    MoleculeTemplate chain;
    ContactGrid earlier(kContact);
    std::vector<Vec3> previous;  // where the previous copy put every monomer atom
    std::optional<std::size_t> previous_tail;
    for (std::size_t k = 0; k < degree; ++k) {
        bool flip = false;
        if (tacticity == Tacticity::Syndiotactic) flip = k % 2 == 1;
        if (tacticity == Tacticity::Atactic) flip = random::coin();
        bool first = k == 0;
        bool last = k == degree - 1;
        Vec3 offset = static_cast<double>(k) * shift;

        std::vector<Vec3> local(n);
        for (std::size_t a = 0; a < n; ++a) {
            if (mirrored) {
                Vec3 r = atoms[a].pos - atoms[head].pos;
                double alpha = frame.side.dot(r);
                if (flip) alpha = -alpha;
                double beta = frame.third.dot(r);
                double gamma = frame.axis.dot(r);
                Vec3 v = alpha * frame.side + beta * frame.third + gamma * frame.axis;
                local[a] = atoms[head].pos + (offset + v);
            } else {
                local[a] = atoms[a].pos + offset;
            }
        }

        std::vector<bool> keep(n, false);
        for (std::size_t a = 0; a < n; ++a) {
            bool leaves_at_head = head_leaving && a == *head_leaving;
            bool leaves_at_tail = tail_leaving && a == *tail_leaving;
            if ((leaves_at_head && !first) || (leaves_at_tail && !last)) continue;
            // A dummy at a chain end caps it as a hydrogen; other dummies go.
            if (atoms[a].element == "R" && !(leaves_at_head && first) && !(leaves_at_tail && last)) continue;
            keep[a] = true;
        }
        // Beyond the first copy, a monomer that marks where its neighbours
        // bond continues the chain along those bonds, turned away from the
        // atoms already placed.
        if (joint && !first) local = joined_copy(*joint, previous, local, keep, earlier);

        std::vector<std::optional<std::size_t>> placed(n);
        for (std::size_t a = 0; a < n; ++a) {
            if (!keep[a]) continue;
            Atom atom = atoms[a];
            if (atom.element == "R") {
                atom.element = "H";
                atom.atom_type = "H";
            }
            atom.pos = local[a];
            atom.id = chain.atoms.size();
            atom.res_id = k + 1;
            placed[a] = atom.id;
            chain.atoms.push_back(std::move(atom));
        }

        for (const Bond& bond : monomer.bonds)
            if (bond_in_range(bond, n) && placed[bond.i] && placed[bond.j])
                chain.bonds.push_back({*placed[bond.i], *placed[bond.j], bond.order});
        if (k >= 1 && previous_tail && placed[head]) chain.bonds.push_back({*previous_tail, *placed[head], 1.0});

        // The tail joins the next copy, so it is no obstacle to it.
        if (previous_tail) earlier.add(chain.atoms[*previous_tail].pos);
        for (std::size_t a = 0; a < n; ++a)
            if (placed[a] && a != tail) earlier.add(local[a]);
        previous_tail = placed[tail];
        previous = std::move(local);
    }
    return chain;
}

Result<MoleculeTemplate> Builder::generate_chain(const MoleculeTemplate& monomer, const PolymerParams& params) {
    auto chain = place_chain(monomer, params);
    if (chain) relax_template(*chain);
    return chain;
}

}  // namespace zorq
