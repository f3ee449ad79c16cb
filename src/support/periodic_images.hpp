// Minimum images of many differences at once, or of one. CellImages: those
// of periodic.hpp, laid out coordinate by coordinate in loops the compiler
// vectorises. The products with the zero entries of an upright or an
// upper-triangular cell (a along x, b in the xy plane, as cells read from
// files come) are left out: they add only zeros, so every squared length
// comes out bit for bit as minimum_image(vectors, inverse, d).norm_squared()
// gives it. The vectors themselves can differ in the sign of a zero
// component, and in components that are not a number where both lengths
// are not a number.
#pragma once

#include <cmath>
#include <cstddef>

#include "support/periodic.hpp"

namespace zorq {

class CellImages {
public:
    CellImages(const Mat3& vectors, const Mat3& inverse);

    // The images (ix[k], iy[k], iz[k]) of the m differences (dx[k], dy[k],
    // dz[k]); the two sets of arrays must not overlap.
    void to_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                   double* iz) const;
    // The same for differences the caller knows to lie within one and a half
    // cells along every axis (fractional differences below kRoundNearLimit).
    void near_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                     double* iz) const;

private:
    enum class Shape { Upright, Triangular, General };

public:
    // image(d): the image of one difference as to_images gives it; with
    // `near`, of one the caller knows to lie within one and a half cells.
    // The matrices are its own, and the shape is fixed by its type.
    template <Shape S>
    struct OneImage {
        Mat3 h, inv;
        bool near;

        Vec3 operator()(const Vec3& d) const {
            const Vec3 s = to_fractional<S>(inv, d);
            auto less_nearest = [this](double x) { return x - (near ? round_half_away_near(x) : round_half_away(x)); };
            return from_fractional<S>(h, {less_nearest(s.x), less_nearest(s.y), less_nearest(s.z)});
        }
    };

    // Calls visit(image) with the OneImage of this cell's shape, so that a
    // loop over single differences takes the shape once.
    template <class Visit>
    void with_one_image(bool near, Visit&& visit) const {
        switch (shape_) {
            case Shape::Upright: return visit(OneImage<Shape::Upright>{h_, inv_, near});
            case Shape::Triangular: return visit(OneImage<Shape::Triangular>{h_, inv_, near});
            case Shape::General: return visit(OneImage<Shape::General>{h_, inv_, near});
        }
    }

private:
    // Both as Mat3::operator* computes them, less the zero products.
    template <Shape S>
    static Vec3 to_fractional(const Mat3& inv, const Vec3& d) {
        if constexpr (S == Shape::Upright) return {inv(0, 0) * d.x, inv(1, 1) * d.y, inv(2, 2) * d.z};
        if constexpr (S == Shape::Triangular)
            return {inv(0, 0) * d.x + inv(0, 1) * d.y + inv(0, 2) * d.z, inv(1, 1) * d.y + inv(1, 2) * d.z,
                    inv(2, 2) * d.z};
        return inv * d;
    }

    template <Shape S>
    static Vec3 from_fractional(const Mat3& h, const Vec3& s) {
        if constexpr (S == Shape::Upright) return {h(0, 0) * s.x, h(1, 1) * s.y, h(2, 2) * s.z};
        if constexpr (S == Shape::Triangular)
            return {h(0, 0) * s.x + h(0, 1) * s.y + h(0, 2) * s.z, h(1, 1) * s.y + h(1, 2) * s.z, h(2, 2) * s.z};
        return h * s;
    }

    template <bool Checked>
    void images_of_shape(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                         double* iz) const;
    template <Shape S, bool Checked>
    void images_of(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                   double* iz) const;

    Mat3 h_, inv_;
    Shape shape_;
};

// Squared minimum-image lengths in single precision, from fractional
// coordinates wrapped into the cell, four to a vector where vectors hold
// four floats: for searches that keep every pair within a reach and test
// the few kept exactly. limit2() is the reach's square widened by a margin
// far above their rounding, so no pair within the reach fails it.
class CoarseImages {
public:
    // `magnitude`: the largest fractional coordinate, in absolute value, of
    // the points before they are wrapped; the rounding of a wrapped
    // coordinate grows with how far out the point was.
    CoarseImages(const Mat3& vectors, const Mat3& inverse, double reach, double magnitude);

    float limit2() const { return limit2_; }
    // The same for another reach, with the same margin.
    float limit2_for(double reach) const {
        const double widened = std::abs(reach) + margin_;
        return static_cast<float>(widened * widened);
    }

    // The fractional coordinates of p, wrapped into [0, 1], into out[0..2].
    void fractional(const Vec3& p, float* out) const {
        const Vec3 s = inverse_ * p;
        for (int k = 0; k < 3; ++k) out[k] = static_cast<float>(s[k] - std::floor(s[k]));
    }

    // r2[q] for the points q in [first, last) of the coordinate arrays x, y
    // and z (fractional, wrapped), from the point `own`.
    void measure(const float* x, const float* y, const float* z, std::size_t first, std::size_t last, const float* own,
                 float* r2) const;

private:
    Mat3 inverse_;
    float h_[3][3];
    bool upright_;
    double margin_;
    float limit2_;
};

}  // namespace zorq
