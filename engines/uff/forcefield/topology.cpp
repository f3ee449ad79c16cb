#include "engines/uff/forcefield/topology.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

namespace zorq::uff {

namespace {

bool takes_planarity_term(std::string_view label) {
    return label == "C_2" || label == "C_R" || label == "N_2" || label == "N_R";
}

}  // namespace

Topology::Topology(const UffSystem& system)
    : params(system.atoms.size()),
      trigonal(system.atoms.size()),
      neighbors(system.atoms.size(), system.bonds),
      row_of(system.atoms.size(), kNoRow) {
    // Labels repeat: look each distinct one up once.
    std::vector<std::pair<std::string_view, const UffParams*>> seen;
    for (std::size_t k = 0; k < system.atoms.size(); ++k) {
        const std::string_view label = system.atoms[k].uff_type;
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == label; });
        if (it == seen.end()) it = seen.insert(seen.end(), {label, get_uff_params(label)});
        params[k] = it->second;
        trigonal[k] = takes_planarity_term(label) ? 1 : 0;
        if (!params[k]) continue;
        auto row = std::find(rows.begin(), rows.end(), params[k]);
        if (row == rows.end()) row = rows.insert(rows.end(), params[k]);
        row_of[k] = static_cast<std::uint32_t>(row - rows.begin());
    }
}

}  // namespace zorq::uff
