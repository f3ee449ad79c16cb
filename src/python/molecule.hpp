// Python class Molecule.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "core/builder/types.hpp"
#include "python/borrow.hpp"

namespace zorq::py {

struct PyMolecule {
    MoleculeTemplate template_;
    std::string name;
    BorrowFlag borrow_flag;
};

void register_molecule(pybind11::module_& m);

}  // namespace zorq::py
