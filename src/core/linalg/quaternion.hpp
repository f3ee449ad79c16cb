// Random rotations for placing molecules.
#pragma once

#include <array>

#include "support/vec.hpp"

namespace zorq::linalg {

// A uniformly distributed unit quaternion (q0, q1, q2, q3): q0 is the scalar
// part, (q1, q2, q3) the vector part. Draws on the thread's generator.
std::array<double, 4> random_quaternion();

// `v` rotated by the unit quaternion `q`.
Vec3 rotate(const std::array<double, 4>& q, const Vec3& v);

}  // namespace zorq::linalg
