// Editing a System in place: stacking a second system along a cell axis and
// making bonded molecules whole after wrapping.
#include <vector>

#include "core/builder/system.hpp"
#include "support/periodic.hpp"

namespace zorq {

Status System::stack(const System& other, std::size_t axis) {
    if (axis > 2) return fail("Invalid axis");
    const int k = static_cast<int>(axis);
    const std::size_t m = atoms.size();
    const double shift = cell(k, k);
    const double other_length = other.cell(k, k);

    // Built apart first so that stacking a system onto itself reads an
    // unchanged copy.
    std::vector<Atom> added = other.atoms;
    for (Atom& atom : added) {
        atom.pos[k] += shift;
        atom.id += m;
    }
    std::vector<Bond> added_bonds = other.bonds;
    for (Bond& bond : added_bonds) {
        bond.i += m;
        bond.j += m;
    }
    atoms.insert(atoms.end(), added.begin(), added.end());
    bonds.insert(bonds.end(), added_bonds.begin(), added_bonds.end());

    cell(k, k) += other_length;
    inv_cell = inverse_by_reciprocal(cell);
    return {};
}

// Depth-first walk from the lowest-numbered atom of each bonded group: each
// atom is placed once, at the minimum image from the atom that first reached
// it. Bonds naming an atom beyond the list are left out.
void System::unwrap() {
    const std::size_t n = atoms.size();
    if (n == 0) return;
    std::vector<std::vector<std::size_t>> adjacency(n);
    for (const Bond& bond : bonds) {
        if (bond.i >= n || bond.j >= n) continue;
        adjacency[bond.i].push_back(bond.j);
        adjacency[bond.j].push_back(bond.i);
    }
    std::vector<bool> visited(n, false);
    std::vector<std::size_t> stack;
    for (std::size_t s = 0; s < n; ++s) {
        if (visited[s]) continue;
        visited[s] = true;
        stack.push_back(s);
        while (!stack.empty()) {
            const std::size_t c = stack.back();
            stack.pop_back();
            for (std::size_t b : adjacency[c]) {
                if (visited[b]) continue;
                const Vec3 d = minimum_image(*this, atoms[b].pos - atoms[c].pos);
                atoms[b].pos = atoms[c].pos + d;
                visited[b] = true;
                stack.push_back(b);
            }
        }
    }
}

}  // namespace zorq
