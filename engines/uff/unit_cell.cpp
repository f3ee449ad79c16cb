/*
 * Builds the two cell kinds; a triclinic cell keeps its matrix as both vectors and h, and computes
 * the inverse once for every later wrap.
 */
#include "engines/uff/unit_cell.hpp"

namespace zorq::uff {

UnitCell UnitCell::new_non_periodic() { return UnitCell{}; }

UnitCell UnitCell::new_triclinic(const Mat3& m) {
    UnitCell cell;
    cell.kind = CellKind::Triclinic;
    cell.vectors = m;
    cell.h = m;
    cell.h_inv = inverse_by_division(m);
    return cell;
}

Vec3 UnitCell::wrap_vector(const Vec3& p) const {
    return kind == CellKind::NonPeriodic ? p : wrapped_into_cell(h, h_inv, p);
}

}  // namespace zorq::uff
