/*
 * Builds open and triclinic unit cells, and wraps a position into the cell by taking it to
 * fractional coordinates and back.
 */
#include "engines/uff/cell.hpp"

#include <cmath>

namespace zorq::uff {

UnitCell UnitCell::new_non_periodic() { return UnitCell{}; }

UnitCell UnitCell::new_triclinic(const Mat3& m) {
    const Vec3 a = m.column(0), b = m.column(1), c = m.column(2);
    const double det = c.dot(a.cross(b));
    UnitCell cell;
    cell.kind = CellKind::Triclinic;
    cell.vectors = m;
    cell.h = m;
    // The rows are the reciprocal vectors over the cell volume, so h_inv times h gives the
    // identity for a cell of nonzero volume.
    cell.h_inv = Mat3::from_rows(b.cross(c) / det, c.cross(a) / det, a.cross(b) / det);
    return cell;
}

Vec3 UnitCell::wrap_vector(const Vec3& p) const {
    if (kind == CellKind::NonPeriodic) return p;
    Vec3 s = h_inv * p;
    for (int i = 0; i < 3; ++i) {
        // fmod keeps the sign of its argument, so -0.25 stays -0.25 and the shift below turns it
        // into 0.75, bringing each fractional coordinate back between 0 and 1.
        double r = std::fmod(s[i], 1.0);
        if (r < 0.0) r += 1.0;
        s[i] = r;
    }
    return h * s;
}

}  // namespace zorq::uff
