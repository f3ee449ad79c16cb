// The minimum images the evaluation takes of differences of positions.
#pragma once

#include <algorithm>
#include <cstddef>

#include "engines/uff/unit_cell.hpp"
#include "support/periodic_images.hpp"

namespace zorq::uff {

// How far outside the cell, in cell widths, positions may lie at a build
// or a pick for the evaluation to take the shortest minimum images, which
// hold for differences below 1.5 widths: two such positions differ by at
// most 1.4 widths, and atoms move by less than the inner skin before the
// next pick, a few hundredths of a width at the usual cutoffs.
inline constexpr double kNearCell = 0.2;

// Whether fractional coordinates lie within kNearCell of the cell (not for
// a NaN).
inline bool within_near_cell(const Vec3& f) {
    auto near = [](double x) { return x >= -kNearCell && x <= 1.0 + kNearCell; };
    return near(f.x) && near(f.y) && near(f.z);
}

// distance_vector of the cell, one difference at a time or many side by
// side; open space gives the plain difference.
class PairImage {
public:
    explicit PairImage(const UnitCell& cell) : cell_(cell), batches_(cell.h, cell.h_inv) {}

    Vec3 operator()(const Vec3& a, const Vec3& b) const { return cell_.distance_vector(a, b); }
    bool periodic() const { return cell_.kind != CellKind::NonPeriodic; }

    // The same images for m differences a - b at once, coordinate by
    // coordinate, into arrays apart from the differences'.
    void to_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                   double* iz) const {
        if (periodic()) return batches_.to_images(dx, dy, dz, m, ix, iy, iz);
        std::copy_n(dx, m, ix);
        std::copy_n(dy, m, iy);
        std::copy_n(dz, m, iz);
    }
    // The same, in a cell, for differences known to lie within one and a
    // half cells along every axis.
    void near_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                     double* iz) const {
        batches_.near_images(dx, dy, dz, m, ix, iy, iz);
    }
    // Calls visit(image), image(d) the image of one difference d as
    // to_images (with `near`, near_images) gives it; in open space, d.
    template <class Visit>
    void with_one_image(bool near, Visit&& visit) const {
        if (!periodic()) return visit([](const Vec3& d) { return d; });
        batches_.with_one_image(near, visit);
    }

private:
    UnitCell cell_;
    CellImages batches_;
};

}  // namespace zorq::uff
