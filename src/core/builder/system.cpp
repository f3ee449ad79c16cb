#include "core/builder/system.hpp"

#include <cmath>

namespace zorq {

Mat3 invert_cell(const Mat3& cell) {
    const Vec3 a = cell.column(0), b = cell.column(1), c = cell.column(2);
    const double det = c.dot(a.cross(b));
    const double inv_det = 1.0 / det;
    return Mat3::from_rows(b.cross(c) * inv_det, c.cross(a) * inv_det, a.cross(b) * inv_det);
}

System::System(const std::array<double, 9>& c)
    : cell(Mat3::from_columns({c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]})),
      inv_cell(invert_cell(cell)) {}

std::array<double, 9> System::cell_rows() const {
    std::array<double, 9> out{};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) out[static_cast<std::size_t>(3 * v + k)] = cell(k, v);
    return out;
}

Vec3 minimum_image(const System& system, const Vec3& d) {
    Vec3 s = system.inv_cell * d;
    for (int k = 0; k < 3; ++k) s[k] -= round_half_away(s[k]);
    return system.cell * s;
}

Vec3 System::wrapped(const Vec3& pos) const {
    Vec3 f = inv_cell * pos;
    for (int k = 0; k < 3; ++k) {
        f[k] = std::fmod(f[k], 1.0);
        if (f[k] < 0.0) f[k] += 1.0;
    }
    return cell * f;
}

void System::wrap() {
    for (Atom& atom : atoms) atom.pos = wrapped(atom.pos);
}

double System::get_volume() const {
    return std::abs(cell.column(2).dot(cell.column(0).cross(cell.column(1))));
}

}  // namespace zorq
