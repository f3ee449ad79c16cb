// Periodic geometry of a cell given by its vectors (the columns of a
// matrix) and the inverse that turns positions into fractional
// coordinates. The model, the analyses and the engines all measure and
// wrap with these.
#pragma once

#include <cmath>
#include <cstdint>

#include "support/vec.hpp"

namespace zorq {

// Both inverses are the adjugate over det = c . (a x b), rows b x c, c x a
// and a x b, and neither checks det: a singular matrix gives an inverse
// that is not finite. They differ in the last bit, and each caller keeps
// the one its numbers were fixed with.

// The reciprocal of det taken once and multiplied into each cofactor: the
// model's cell.
inline Mat3 inverse_by_reciprocal(const Mat3& vectors) {
    const Vec3 a = vectors.column(0), b = vectors.column(1), c = vectors.column(2);
    const double reciprocal = 1.0 / vectors.determinant();
    return Mat3::from_rows(b.cross(c) * reciprocal, c.cross(a) * reciprocal, a.cross(b) * reciprocal);
}

// Each cofactor divided by det, so that each entry is correctly rounded:
// the relaxation engine's cell and the RDF's direct path.
inline Mat3 inverse_by_division(const Mat3& vectors) {
    const Vec3 a = vectors.column(0), b = vectors.column(1), c = vectors.column(2);
    const double det = vectors.determinant();
    return Mat3::from_rows(b.cross(c) / det, c.cross(a) / det, a.cross(b) / det);
}

// A cell without an inverse (singular, or too near it to be inverted in
// doubles) stands for open space: nothing is periodic in it.
inline bool has_finite_inverse(const Mat3& inverse) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(inverse(r, c))) return false;
    return true;
}

// The determinant of a matrix whose rows are the cell vectors, by cofactor
// expansion along its first row: the RDF's mean volume.
inline double first_row_cofactor_determinant(const Mat3& rows) {
    const Mat3& h = rows;
    return h(0, 0) * (h(1, 1) * h(2, 2) - h(1, 2) * h(2, 1)) - h(0, 1) * (h(1, 0) * h(2, 2) - h(1, 2) * h(2, 0)) +
           h(0, 2) * (h(1, 0) * h(2, 1) - h(1, 1) * h(2, 0));
}

// Fractional difference minus its nearest integer (halves away from zero),
// back through the cell.
inline Vec3 minimum_image(const Mat3& vectors, const Mat3& inverse, const Vec3& d) {
    Vec3 s = inverse * d;
    s.x -= round_half_away(s.x);
    s.y -= round_half_away(s.y);
    s.z -= round_half_away(s.z);
    return vectors * s;
}

// std::fmod(x, 1.0) without the library call, which costs more than the
// rest of a wrap: below 2^52, x less its integer part is exact (the two
// lie within a factor of two of each other), and the sign is x's, zeros
// included.
inline double remainder_of_one(double x) {
    if (!(std::abs(x) < 4503599627370496.0)) return std::fmod(x, 1.0);  // whole, infinite or NaN
    return std::copysign(x - static_cast<double>(static_cast<std::int64_t>(x)), x);
}

// The position whose fractional coordinates are the truncated remainders
// of p's, moved into [0, 1).
inline Vec3 wrapped_into_cell(const Mat3& vectors, const Mat3& inverse, const Vec3& p) {
    Vec3 s = inverse * p;
    for (int k = 0; k < 3; ++k) {
        s[k] = remainder_of_one(s[k]);
        if (s[k] < 0.0) s[k] += 1.0;
    }
    return vectors * s;
}

inline double cell_volume(const Mat3& vectors) { return std::abs(vectors.determinant()); }

}  // namespace zorq
