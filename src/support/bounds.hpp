// The one refusal of an atom index at or beyond the atom count, shared by
// the model, the query language, the command lines and the bindings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/error.hpp"
#include "support/format.hpp"

namespace zorq {

inline Error index_out_of_bounds(std::uint64_t index, std::size_t n_atoms) {
    return Error(text::format("Index {} is out of bounds for system with {} atoms", index, n_atoms));
}

// A bond that names an atom the list does not hold; `first` and `second` are
// the bond's atom numbers as its source counts them.
inline Error bond_beyond_atoms(std::uint64_t first, std::uint64_t second, std::size_t n_atoms) {
    return Error(text::format("Bond between atoms {} and {} names an atom that was not read ({} atoms)", first, second,
                              n_atoms));
}

// The first index of `indices` (in their order) that names no atom.
template <class Indices>
Status check_atom_indices(const Indices& indices, std::size_t n_atoms) {
    for (auto index : indices)
        if (index >= n_atoms) return std::unexpected(index_out_of_bounds(index, n_atoms));
    return {};
}

}  // namespace zorq
