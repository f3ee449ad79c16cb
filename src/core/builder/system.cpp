/*
 * Builds a System from nine cell numbers and keeps the cell and its inverse side by side. Whether
 * the inverse is finite decides periodicity: without one, wrapping and minimum images hand
 * positions back unchanged.
 */
#include "core/builder/system.hpp"

#include "support/periodic.hpp"

namespace zorq {

// Each three numbers become one column, so c[0..2] is the a vector.
System::System(const std::array<double, 9>& c)
    : cell(Mat3::from_columns({c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]})),
      inv_cell(inverse_by_reciprocal(cell)) {}

// Reads column v back into out[3v..3v+2], the order the constructor takes.
std::array<double, 9> System::cell_rows() const {
    std::array<double, 9> out{};
    for (int v = 0; v < 3; ++v)
        for (int k = 0; k < 3; ++k) out[static_cast<std::size_t>(3 * v + k)] = cell(k, v);
    return out;
}

bool System::is_periodic() const { return has_finite_inverse(inv_cell); }

Vec3 minimum_image(const System& system, const Vec3& d) {
    return system.is_periodic() ? minimum_image(system.cell, system.inv_cell, d) : d;
}

Vec3 System::wrapped(const Vec3& pos) const { return is_periodic() ? wrapped_into_cell(cell, inv_cell, pos) : pos; }

void System::wrap() {
    if (!is_periodic()) return;
    for (Atom& atom : atoms) atom.pos = wrapped_into_cell(cell, inv_cell, atom.pos);
}

double System::get_volume() const { return cell_volume(cell); }

}  // namespace zorq
