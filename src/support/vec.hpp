// Double-precision 3-vectors and 3x3 matrices.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

namespace zorq {

// std::round (halves away from zero), without the library call that
// dominates minimum-image loops where no instruction does this rounding.
// The carry is added without a branch: whether a difference crosses half a
// cell is as good as random, and a mispredicted branch costs more than the
// arithmetic.
// Below this a value rounds through an int32 exactly.
inline constexpr double kRoundSmallLimit = 2147483647.0;

// round_half_away for |x| < kRoundSmallLimit: no test for larger values, so
// that a loop of it vectorises.
inline double round_half_away_small(double x) {
    const double t = static_cast<double>(static_cast<std::int32_t>(x));  // toward zero, exact
    const double f = x - t;                                                // exact
    const double carry = (f >= 0.5 ? 1.0 : 0.0) - (f <= -0.5 ? 1.0 : 0.0);
    return std::copysign(t + carry, x);
}

// Below this a value rounds to -1, 0 or 1: the fractional differences of
// positions inside a cell, and of most others.
inline constexpr double kRoundNearLimit = 1.5;

// round_half_away for |x| < kRoundNearLimit, in a few instructions that
// vectorise; in double or single precision.
template <class Real>
inline Real round_half_away_near(Real x) {
    return std::copysign(std::abs(x) >= Real(0.5) ? Real(1) : Real(0), x);
}

inline double round_half_away(double x) {
    if (!(std::abs(x) < kRoundSmallLimit)) return std::round(x);  // large, infinite or NaN
    return round_half_away_small(x);
}

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;

    constexpr double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vec3& operator+=(const Vec3& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vec3& operator-=(const Vec3& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vec3& operator*=(double s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr Vec3& operator/=(double s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    constexpr double dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vec3 cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    constexpr double norm_squared() const { return dot(*this); }
    double norm() const { return std::sqrt(norm_squared()); }

    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;
};

constexpr Vec3 operator+(Vec3 a, const Vec3& b) { return a += b; }
constexpr Vec3 operator-(Vec3 a, const Vec3& b) { return a -= b; }
constexpr Vec3 operator-(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vec3 operator*(Vec3 a, double s) { return a *= s; }
constexpr Vec3 operator*(double s, Vec3 a) { return a *= s; }
constexpr Vec3 operator/(Vec3 a, double s) { return a /= s; }

// m[r][c]: row r, column c. A cell matrix holds the cell vectors as columns.
struct Mat3 {
    std::array<std::array<double, 3>, 3> m{};

    static constexpr Mat3 identity() { return from_rows({1, 0, 0}, {0, 1, 0}, {0, 0, 1}); }
    static constexpr Mat3 diagonal(double a, double b, double c) { return from_rows({a, 0, 0}, {0, b, 0}, {0, 0, c}); }
    static constexpr Mat3 from_rows(const Vec3& r0, const Vec3& r1, const Vec3& r2) {
        Mat3 out;
        out.m = {{{r0.x, r0.y, r0.z}, {r1.x, r1.y, r1.z}, {r2.x, r2.y, r2.z}}};
        return out;
    }
    static constexpr Mat3 from_columns(const Vec3& c0, const Vec3& c1, const Vec3& c2) {
        return from_rows(c0, c1, c2).transposed();
    }

    constexpr double operator()(int r, int c) const { return m[r][c]; }
    constexpr double& operator()(int r, int c) { return m[r][c]; }

    constexpr Vec3 row(int r) const { return {m[r][0], m[r][1], m[r][2]}; }
    constexpr Vec3 column(int c) const { return {m[0][c], m[1][c], m[2][c]}; }

    constexpr Mat3 transposed() const {
        Mat3 t;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) t.m[r][c] = m[c][r];
        return t;
    }
    constexpr double determinant() const { return column(2).dot(column(0).cross(column(1))); }

    constexpr Vec3 operator*(const Vec3& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    constexpr Mat3 operator*(const Mat3& o) const {
        Mat3 out;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) out.m[r][c] = m[r][0] * o.m[0][c] + m[r][1] * o.m[1][c] + m[r][2] * o.m[2][c];
        return out;
    }

    friend constexpr bool operator==(const Mat3&, const Mat3&) = default;
};

}  // namespace zorq
