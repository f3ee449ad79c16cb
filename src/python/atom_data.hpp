// Fresh Python copies of atom and bond data, shared by System and Molecule.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <span>
#include <vector>

#include "core/builder/types.hpp"
#include "support/vec.hpp"

namespace zorq::py {

namespace pyb = pybind11;

// Shape (n, 3), row k holding the x, y and z of atom k.
pyb::array_t<double> positions_array(std::span<const Atom> atoms);
// One tuple (i, j, order) per bond.
pyb::list bond_tuples(std::span<const Bond> bonds);
pyb::list charge_list(std::span<const Atom> atoms);
pyb::list element_list(std::span<const Atom> atoms);

std::vector<Vec3> positions_of(std::span<const Atom> atoms);

}  // namespace zorq::py
