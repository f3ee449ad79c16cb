// Python class Molecule.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "core/builder/config.hpp"
#include "core/builder/types.hpp"
#include "python/borrow.hpp"

namespace zorq::py {

struct PyMolecule {
    MoleculeTemplate template_;
    std::string name;
    BorrowFlag borrow_flag;
};

// The tacticity a text names; none for no text.
std::optional<Tacticity> tacticity_of(const std::optional<std::string>& text);

void register_molecule(pybind11::module_& m);

}  // namespace zorq::py
