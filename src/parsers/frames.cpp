/*
 * Copies one frame into the trajectory array, with the atom count fixed by positions.d1; a longer
 * frame's extra atoms are dropped without error.
 */
#include "parsers/frames.hpp"

#include "support/format.hpp"

namespace zorq::parsers {

Status copy_frame_positions(std::span<const Vec3> frame, std::size_t f, Array3& positions) {
    const std::size_t n = positions.d1;
    if (frame.size() < n)
        return fail(text::format("Frame {} has {} atoms, fewer than the {} of the first frame", f, frame.size(), n));
    for (std::size_t i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) positions(f, i, static_cast<std::size_t>(c)) = frame[i][c];
    return {};
}

}  // namespace zorq::parsers
