/*
 * Builds, once per system, what every evaluation reads besides the positions. For each atom it
 * records a parameter row, looked up once per distinct label, and a compact index of the distinct
 * rows. It also lists the bond, angle, torsion and planarity items with their constants computed
 * in advance. The items are enumerated in the same way as the per-step functions, but any term
 * with an atom that lacks a parameter row is dropped.
 */
#include "engines/uff/forcefield/topology.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace zorq::uff {

namespace {

// Only these four labels take the out-of-plane term.
bool takes_planarity_term(std::string_view label) {
    return label == "C_2" || label == "C_R" || label == "N_2" || label == "N_R";
}

}  // namespace

Topology::Topology(const UffSystem& system)
    : params(system.atoms.size()), neighbors(system.atoms.size(), system.bonds), row_of(system.atoms.size(), kNoRow) {
    // Labels repeat: look each distinct one up once.
    std::vector<std::pair<std::string_view, const UffParams*>> seen;
    for (std::size_t k = 0; k < system.atoms.size(); ++k) {
        const std::string_view label = system.atoms[k].uff_type;
        // Linear search over the labels seen so far, so each label calls get_uff_params only once;
        // labels without parameters are cached too, as nullptr.
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == label; });
        if (it == seen.end()) it = seen.insert(seen.end(), {label, get_uff_params(label)});
        params[k] = it->second;
        if (!params[k]) continue;
        // Rows are numbered by pointer identity in order of first appearance, so two labels that
        // share a row share a number.
        auto row = std::find(rows.begin(), rows.end(), params[k]);
        if (row == rows.end()) row = rows.insert(rows.end(), params[k]);
        row_of[k] = static_cast<std::uint32_t>(row - rows.begin());
    }
    const std::size_t n = system.atoms.size();
    auto index = [](std::size_t k) { return static_cast<std::uint32_t>(k); };
    for (const UffBond& b : system.bonds) {
        if (params[b.atom1] && params[b.atom2])
            bonds.push_back(
                {index(b.atom1), index(b.atom2), BondConstants::of(b.order, *params[b.atom1], *params[b.atom2])});
    }
    for (std::size_t j = 0; j < n; ++j) {
        const auto list = neighbors.of(j);
        for (std::size_t p = 0; p + 1 < list.size(); ++p)
            for (std::size_t q = p + 1; q < list.size(); ++q) {
                const std::size_t i = list[p], k = list[q];
                if (params[i] && params[j] && params[k])
                    angles.push_back(
                        {index(i), index(j), index(k), AngleConstants::of(*params[i], *params[j], *params[k])});
            }
    }
    for (const UffBond& b : system.bonds) {
        const std::size_t j = b.atom1, k = b.atom2;
        if (!params[j] || !params[k]) continue;
        // The same count that the serial torsion step computes, for example 3 * 3 = 9 about a bond
        // between two atoms with four neighbours each.
        const std::size_t torsions_about_bond = (neighbors.of(j).size() - 1) * (neighbors.of(k).size() - 1);
        for (std::size_t i : neighbors.of(j)) {
            if (i == k) continue;
            for (std::size_t l : neighbors.of(k)) {
                if (l == j || l == i) continue;
                const TorsionConstants c = TorsionConstants::of(b.order, *params[j], *params[k], torsions_about_bond);
                // A zero barrier adds nothing but zeros.
                if (c.V != 0.0) torsions.push_back({index(i), index(j), index(k), index(l), c});
            }
        }
    }
    for (std::size_t c = 0; c < n; ++c) {
        const auto list = neighbors.of(c);
        // Requires both a planar label and exactly three neighbours; the three are stored in
        // neighbour-list order.
        if (takes_planarity_term(system.atoms[c].uff_type) && list.size() == 3)
            planarity.push_back({index(c), index(list[0]), index(list[1]), index(list[2])});
    }
}

}  // namespace zorq::uff
