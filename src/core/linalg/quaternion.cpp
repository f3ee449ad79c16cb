#include "core/linalg/quaternion.hpp"

#include <cmath>

#include "support/random.hpp"

namespace zorq::linalg {

// Shoemake's method: two angles and one radius split give a uniform point on
// the unit 3-sphere.
std::array<double, 4> random_quaternion() {
    constexpr double two_pi = 6.283185307179586;
    const double u1 = random::unit();
    const double u2 = random::unit();
    const double u3 = random::unit();
    const double a = std::sqrt(1.0 - u1);
    const double b = std::sqrt(u1);
    return {a * std::sin(two_pi * u2), a * std::cos(two_pi * u2), b * std::sin(two_pi * u3), b * std::cos(two_pi * u3)};
}

Vec3 rotate(const std::array<double, 4>& q, const Vec3& v) {
    const double w = q[0];
    const Vec3 u{q[1], q[2], q[3]};
    return (w * w - u.norm_squared()) * v + 2.0 * u.dot(v) * u + 2.0 * w * u.cross(v);
}

}  // namespace zorq::linalg
