// Conversions between the toolkit's records and OpenFF objects (Topology,
// Interchange, Molecule), made and read by embedded Python scripts in the
// host interpreter. Every failure is the pending Python error, raised as
// pybind11::error_already_set.
#pragma once

#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "core/builder/types.hpp"
#include "support/vec.hpp"

namespace zorq::py {

namespace pyb = pybind11;

// `cell_nm`: nine numbers, one cell vector after the other, in nm.
// `forcefield`: None for a bare topology.
pyb::object to_openff_impl(std::span<const Atom> atoms, std::span<const Bond> bonds, std::span<const Vec3> positions,
                           const std::optional<std::array<double, 9>>& cell_nm, pyb::handle forcefield);

struct OpenffContents {
    std::vector<Atom> atoms;
    std::vector<Bond> bonds;
    std::array<std::array<double, 3>, 3> cell{};  // rows a, b, c in Å
};

OpenffContents from_openff_impl(pyb::handle obj);

}  // namespace zorq::py
