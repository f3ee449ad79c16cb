// Python class System.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <vector>

#include "core/builder/system.hpp"
#include "python/borrow.hpp"

namespace zorq::py {

using CellRows = std::array<std::array<double, 3>, 3>;

// Nine numbers, one cell vector after the other, as rows and back.
CellRows cell_rows_of(const std::array<double, 9>& flat);
std::array<double, 9> flat_cell(const CellRows& cell);

struct PySystem {
    System system;
    BorrowFlag borrow_flag;
};

void register_system(pybind11::module_& m);

// New Python System objects: from a cell (one cell vector per row), atoms
// and bonds, or from a core system, whose cell vectors become the rows.
pybind11::object make_system(const CellRows& cell, std::vector<Atom> atoms, std::vector<Bond> bonds);
pybind11::object make_system(System core);

}  // namespace zorq::py
