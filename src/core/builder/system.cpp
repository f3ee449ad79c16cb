#include "core/builder/system.hpp"

#include "support/cell.hpp"

namespace zorq {

System::System(const std::array<double, 9>& c)
    : cell(Mat3::from_columns({c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]})),
      inv_cell(cell_inverse(cell)) {}

std::array<double, 9> System::cell_rows() const {
    std::array<double, 9> out{};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) out[static_cast<std::size_t>(3 * v + k)] = cell(k, v);
    return out;
}

Vec3 minimum_image(const System& system, const Vec3& d) { return minimum_image(system.cell, system.inv_cell, d); }

Vec3 System::wrapped(const Vec3& pos) const { return wrapped_into_cell(cell, inv_cell, pos); }

void System::wrap() {
    for (Atom& atom : atoms) atom.pos = wrapped(atom.pos);
}

double System::get_volume() const { return cell_volume(cell); }

}  // namespace zorq
