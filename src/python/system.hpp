// Python class System.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <vector>

#include "core/builder/system.hpp"
#include "python/borrow.hpp"

namespace zorq::py {

struct PySystem {
    std::array<std::array<double, 3>, 3> cell{};  // row i: cell vector i
    std::size_t n_atoms = 0;
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    BorrowFlag borrow_flag;
};

void register_system(pybind11::module_& m);

}  // namespace zorq::py
