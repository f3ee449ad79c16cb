// LAMMPS text dumps ("ITEM:" format, orthogonal or triclinic box; unscaled,
// unwrapped or scaled coordinates) read into frames, and the frames turned
// into trajectory arrays and per-atom selection records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/trajectory.hpp"
#include "support/error.hpp"
#include "support/vec.hpp"

namespace zorq::parsers {

// A general triclinic box (dump_modify triclinic/general): the cell vectors
// a, b and c, one per row, and the origin, in the frame the positions are
// written in.
struct GeneralBox {
    Mat3 rows;
    Vec3 origin;
};

// The box is the one LAMMPS simulates: for a triclinic dump, whose bound
// lines are widened to hold the tilted cell, the widening is taken off
// again; a general triclinic box is kept as its cell vectors, and the
// bounds and tilts stay 0. Atoms are in the order of their lines, or by
// ascending id when the dump has an id column: LAMMPS writes a dump's rows
// in the order its processors hold the atoms unless told to sort them.
struct LammpsFrame {
    std::uint64_t timestep = 0;
    std::size_t n_atoms = 0;
    double xlo = 0.0, xhi = 0.0;
    double ylo = 0.0, yhi = 0.0;
    double zlo = 0.0, zhi = 0.0;
    double xy = 0.0, xz = 0.0, yz = 0.0;
    std::optional<GeneralBox> general;
    std::vector<std::uint32_t> types;
    std::optional<std::vector<std::string>> elements;  // when the dump has an element column
    std::optional<std::vector<std::uint64_t>> ids;     // when the dump has an id column
    std::vector<Vec3> positions;                       // Cartesian, Å
};

// Every frame of the dump at `path`, in file order (none for a file without
// an "ITEM: TIMESTEP" line). The first damaged frame fails the whole read,
// and so does a frame that lists one id twice, a box of a form other than
// bounds (with or without "xy xz yz" tilts) and "abc origin", and a box
// value that does not read as a number.
Result<std::vector<LammpsFrame>> parse_dump_file(const std::string& path);

// Positions (frames x atoms x 3) and cells (frames x 3 x 3, one cell vector
// per row), with the atoms of the first frame: with ids, each later frame
// gives the rows of the first frame's ids (further atoms are left out),
// without them its first rows. Refuses an empty frame list, a frame with
// fewer positions than the first, and a frame without one of its ids.
Result<std::pair<Array3, Array3>> traj_to_ndarray(std::span<const LammpsFrame> frames);

// One selection record per atom of `frame`, in order.
std::vector<AtomInfo> frame_to_atom_info(const LammpsFrame& frame);

}  // namespace zorq::parsers
