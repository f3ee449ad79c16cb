#include "core/builder/polymer.hpp"

#include <deque>
#include <optional>
#include <vector>

#include "core/builder/model.hpp"
#include "core/builder/relax.hpp"
#include "support/random.hpp"
#include "support/text.hpp"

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

// The atoms on the shortest bonded path from head to tail, found breadth
// first; just the two ends when no path joins them.
std::vector<bool> backbone_atoms(const MoleculeTemplate& monomer, std::size_t head, std::size_t tail) {
    std::size_t n = monomer.atoms.size();
    std::vector<bool> on_backbone(n, false);
    on_backbone[head] = true;
    if (head == tail) return on_backbone;

    std::vector<std::vector<std::size_t>> neighbours(n);
    for (const Bond& bond : monomer.bonds) {
        if (!bond_in_range(bond, n)) continue;
        neighbours[bond.i].push_back(bond.j);
        neighbours[bond.j].push_back(bond.i);
    }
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

}  // namespace

Result<MoleculeTemplate> place_chain(const MoleculeTemplate& monomer, const PolymerParams& params) {
    const auto& atoms = monomer.atoms;
    std::size_t n = atoms.size();
    std::size_t head = params.head_index.value_or(0);
    std::size_t tail = params.tail_index.value_or(n - 1);
    if (head >= n || tail >= n)
        return fail(text::format("Head/Tail index out of bounds. Monomer has {} atoms.", n));

    Vec3 d = atoms[tail].pos - atoms[head].pos;
    double length = d.norm();
    Vec3 shift = length < 0.1 ? Vec3{1.54, d.y, d.z} : d * (1.54 / length + 1.0);

    auto tacticity = params.tacticity.value_or(Tacticity::Isotactic);
    bool mirrored = tacticity == Tacticity::Syndiotactic || tacticity == Tacticity::Atactic;
    MirrorFrame frame;
    if (mirrored) frame = mirror_frame(monomer, head, tail, d);

    const auto& head_leaving = params.head_leaving_index;
    const auto& tail_leaving = params.tail_leaving_index;
    std::size_t degree = params.degree;
    MoleculeTemplate chain;
    std::optional<std::size_t> previous_tail;
    for (std::size_t k = 0; k < degree; ++k) {
        bool flip = false;
        if (tacticity == Tacticity::Syndiotactic) flip = k % 2 == 1;
        if (tacticity == Tacticity::Atactic) flip = random::coin();
        bool first = k == 0;
        bool last = k == degree - 1;
        Vec3 offset = static_cast<double>(k) * shift;

        std::vector<std::optional<std::size_t>> placed(n);
        for (std::size_t a = 0; a < n; ++a) {
            bool leaves_at_head = head_leaving && a == *head_leaving;
            bool leaves_at_tail = tail_leaving && a == *tail_leaving;
            if ((leaves_at_head && !first) || (leaves_at_tail && !last)) continue;
            Atom atom = atoms[a];
            if (atom.element == "R") {
                // A dummy at a chain end caps it as a hydrogen.
                if (!(leaves_at_head && first) && !(leaves_at_tail && last)) continue;
                atom.element = "H";
                atom.atom_type = "H";
            }
            if (mirrored) {
                Vec3 r = atoms[a].pos - atoms[head].pos;
                double alpha = frame.side.dot(r);
                if (flip) alpha = -alpha;
                double beta = frame.third.dot(r);
                double gamma = frame.axis.dot(r);
                atom.pos = atoms[head].pos + (offset + (alpha * frame.side + beta * frame.third + gamma * frame.axis));
            } else {
                atom.pos = atoms[a].pos + offset;
            }
            atom.id = chain.atoms.size();
            atom.res_id = k + 1;
            placed[a] = atom.id;
            chain.atoms.push_back(std::move(atom));
        }

        for (const Bond& bond : monomer.bonds)
            if (bond_in_range(bond, n) && placed[bond.i] && placed[bond.j])
                chain.bonds.push_back({*placed[bond.i], *placed[bond.j], bond.order});
        if (k >= 1 && previous_tail && placed[head]) chain.bonds.push_back({*previous_tail, *placed[head], 1.0});
        previous_tail = placed[tail];
    }
    return chain;
}

Result<MoleculeTemplate> Builder::generate_chain(const MoleculeTemplate& monomer, const PolymerParams& params) {
    auto chain = place_chain(monomer, params);
    if (chain) relax_template(*chain);
    return chain;
}

}  // namespace zorq
