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

struct LammpsFrame {
    std::uint64_t timestep = 0;
    std::size_t n_atoms = 0;
    double xlo = 0.0, xhi = 0.0;
    double ylo = 0.0, yhi = 0.0;
    double zlo = 0.0, zhi = 0.0;
    double xy = 0.0, xz = 0.0, yz = 0.0;
    std::vector<std::uint32_t> types;                  // in file order
    std::optional<std::vector<std::string>> elements;  // when the dump has an element column
    std::vector<Vec3> positions;                       // Cartesian, Å
};

// Every frame of the dump at `path`, in file order (none for a file without
// an "ITEM: TIMESTEP" line). The first damaged frame fails the whole read.
Result<std::vector<LammpsFrame>> parse_dump_file(const std::string& path);

// Positions (frames x atoms x 3) and cells (frames x 3 x 3, one cell vector
// per row), with the atom count of the first frame. Refuses an empty frame
// list and a frame with fewer positions than that count.
Result<std::pair<Array3, Array3>> traj_to_ndarray(std::span<const LammpsFrame> frames);

// One selection record per atom of `frame`, in order.
std::vector<AtomInfo> frame_to_atom_info(const LammpsFrame& frame);

}  // namespace zorq::parsers
