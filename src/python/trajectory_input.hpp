// Trajectories handed over by the host as System objects or ASE objects,
// read into plain lists for the analyses. Every failure is the pending
// Python error, raised as pybind11::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include <vector>

#include "core/selection.hpp"

namespace zorq::py {

namespace pyb = pybind11;

// A trajectory as the host handed it: per frame a list of atom rows (x, y, z
// and possibly more numbers) and a flat cell, plus one record per atom.
struct TrajLists {
    std::vector<std::vector<std::vector<double>>> positions;
    std::vector<std::vector<double>> cells;
    std::vector<AtomInfo> atoms;
};

// From a System object, an ASE Atoms object or a list of Atoms objects.
TrajLists extract_traj_data(pyb::handle input);

}  // namespace zorq::py
