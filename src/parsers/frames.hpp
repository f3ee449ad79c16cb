// Frames read from a trajectory file, copied into the trajectory arrays.
#pragma once

#include <cstddef>
#include <span>

#include "core/trajectory.hpp"
#include "support/error.hpp"
#include "support/vec.hpp"

namespace zorq::parsers {

// Copies the first positions.d1 atoms of `frame` into frame f of
// `positions`. A frame with fewer atoms (a short coordinate line ends it
// early) is refused.
Status copy_frame_positions(std::span<const Vec3> frame, std::size_t f, Array3& positions);

}  // namespace zorq::parsers
