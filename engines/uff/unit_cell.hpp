// The engine's cell: none, or triclinic with its own inverse.
#pragma once

#include "support/periodic.hpp"
#include "support/vec.hpp"

namespace zorq::uff {

enum class CellKind { NonPeriodic, Triclinic };

struct UnitCell {
    CellKind kind = CellKind::NonPeriodic;
    Mat3 vectors = Mat3::identity();  // columns a, b, c
    Mat3 h = Mat3::identity();
    Mat3 h_inv = Mat3::identity();

    static UnitCell new_non_periodic();
    // No singularity check: a singular matrix gives a non-finite inverse.
    static UnitCell new_triclinic(const Mat3& m);

    // Minimum-image difference a - b (plain difference without periodicity).
    Vec3 distance_vector(const Vec3& a, const Vec3& b) const {
        const Vec3 d = a - b;
        return kind == CellKind::NonPeriodic ? d : minimum_image(h, h_inv, d);
    }

    // Position mapped into the cell (unchanged without periodicity).
    Vec3 wrap_vector(const Vec3& p) const;
};

}  // namespace zorq::uff
