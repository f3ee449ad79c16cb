// The scale of each pair's van der Waals term found by walking the bonded
// partners: the reference the engine's topology is checked against.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>

#include "engines/uff/forcefield.hpp"

namespace zorq::uff {

struct ExclusionScale {
    bool excluded;
    double scale;
};

// 1-2 pairs (and i = j) are excluded; 1-3 pairs keep 0.1, 1-4 pairs 0.5 of
// their van der Waals interaction, all others 1.0.
inline ExclusionScale get_exclusion_scale(std::size_t i, std::size_t j, const NeighborLists& neighbors) {
    auto contains = [](std::span<const std::size_t> list, std::size_t value) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    const auto first = neighbors.of(i);
    if (i == j || contains(first, j)) return {true, 0.0};
    for (std::size_t m : first) {
        if (contains(neighbors.of(m), j)) return {false, 0.1};
    }
    for (std::size_t m : first) {
        for (std::size_t p : neighbors.of(m)) {
            if (contains(neighbors.of(p), j)) return {false, 0.5};
        }
    }
    return {false, 1.0};
}

}  // namespace zorq::uff
