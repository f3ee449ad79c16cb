#include "support/periodic_images.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zorq {

namespace {

bool zero_below_diagonal(const Mat3& m) { return m(1, 0) == 0.0 && m(2, 0) == 0.0 && m(2, 1) == 0.0; }

bool zero_off_diagonal(const Mat3& m) { return zero_below_diagonal(m) && zero_below_diagonal(m.transposed()); }

// The single-precision margin, in Å per Å of cell vector: far above the
// rounding of the coarse lengths, far below any reach.
constexpr double kCoarseMargin = 1e-5;
// Entries of the cell vectors below this, in Å, count as zero there.
constexpr double kCoarseNegligible = 1e-8;

}  // namespace

CoarseImages::CoarseImages(const Mat3& vectors, const Mat3& inverse, double reach, double magnitude)
    : inverse_(inverse) {
    // Entries off the diagonal far below the margin (the rounding of an
    // angle of 90 degrees read from a file) are left out, and the most
    // they could add, with wrapped differences within half a cell, is added
    // to the margin: an upright cell then takes the short form.
    double widest_row = 0.0, left_out = 0.0;
    upright_ = true;
    for (int r = 0; r < 3; ++r) {
        double row = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double v = vectors(r, c);
            row += std::abs(v);
            const bool negligible = r != c && std::abs(v) < kCoarseNegligible;
            h_[r][c] = negligible ? 0.0f : static_cast<float>(v);
            left_out += negligible ? std::abs(v) : 0.0;
            upright_ = upright_ && (r == c || h_[r][c] == 0.0f);
        }
        widest_row = std::max(widest_row, row);
    }
    // A fractional coordinate |s| out carries a rounding of a few units
    // of its last place when it is wrapped.
    const double wrapping = 8.0 * std::numeric_limits<double>::epsilon() * magnitude;
    margin_ = kCoarseMargin * (1.0 + widest_row) + wrapping * widest_row + left_out;
    limit2_ = limit2_for(reach);
}

void CoarseImages::measure(const float* x, const float* y, const float* z, std::size_t first, std::size_t last,
                           const float* own, float* r2) const {
    const float o0 = own[0], o1 = own[1], o2 = own[2];
    if (upright_) {
        const float a = h_[0][0], b = h_[1][1], c = h_[2][2];
        for (std::size_t q = first; q < last; ++q) {
            float d0 = o0 - x[q], d1 = o1 - y[q], d2 = o2 - z[q];
            d0 -= round_half_away_near(d0);
            d1 -= round_half_away_near(d1);
            d2 -= round_half_away_near(d2);
            const float e0 = a * d0, e1 = b * d1, e2 = c * d2;
            r2[q] = e0 * e0 + e1 * e1 + e2 * e2;
        }
        return;
    }
    float h[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) h[r][c] = h_[r][c];
    for (std::size_t q = first; q < last; ++q) {
        float d[3] = {o0 - x[q], o1 - y[q], o2 - z[q]};
        for (float& v : d) v -= round_half_away_near(v);
        float sum = 0.0f;
        for (int r = 0; r < 3; ++r) {
            const float e = h[r][0] * d[0] + h[r][1] * d[1] + h[r][2] * d[2];
            sum += e * e;
        }
        r2[q] = sum;
    }
}

CellImages::CellImages(const Mat3& vectors, const Mat3& inverse) : h_(vectors), inv_(inverse), shape_(Shape::General) {
    if (zero_off_diagonal(h_) && zero_off_diagonal(inv_)) {
        shape_ = Shape::Upright;
    } else if (zero_below_diagonal(h_) && zero_below_diagonal(inv_)) {
        shape_ = Shape::Triangular;
    }
}

void CellImages::to_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix, double* iy,
                           double* iz) const {
    images_of_shape<true>(dx, dy, dz, m, ix, iy, iz);
}

void CellImages::near_images(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix,
                             double* iy, double* iz) const {
    images_of_shape<false>(dx, dy, dz, m, ix, iy, iz);
}

template <bool Checked>
void CellImages::images_of_shape(const double* dx, const double* dy, const double* dz, std::size_t m, double* ix,
                                 double* iy, double* iz) const {
    switch (shape_) {
        case Shape::Upright: return images_of<Shape::Upright, Checked>(dx, dy, dz, m, ix, iy, iz);
        case Shape::Triangular: return images_of<Shape::Triangular, Checked>(dx, dy, dz, m, ix, iy, iz);
        case Shape::General: return images_of<Shape::General, Checked>(dx, dy, dz, m, ix, iy, iz);
    }
}

template <CellImages::Shape S, bool Checked>
void CellImages::images_of(const double* __restrict dx, const double* __restrict dy, const double* __restrict dz,
                           std::size_t m, double* __restrict ix, double* __restrict iy, double* __restrict iz) const {
    // One pass with the shortest rounding, which holds below one and a
    // half. Unless the caller knows the differences lie there, a fractional
    // difference it leaves at half a cell or more (or not a number) shows
    // one beyond, and the batch is done again with the rounding its size
    // allows. The flag is a double: a loop that mixes in integers or
    // booleans does not vectorise. The matrices are copied so that the
    // compiler need not reload them after every store.
    const Mat3 h = h_;
    const Mat3 inv = inv_;
    double far = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const Vec3 s = to_fractional<S>(inv, {dx[k], dy[k], dz[k]});
        const double tx = s.x - round_half_away_near(s.x);
        const double ty = s.y - round_half_away_near(s.y);
        const double tz = s.z - round_half_away_near(s.z);
        // Any of them at half a cell or more was out of reach (a leading
        // NaN is caught; another leaves only not-a-number lengths).
        if constexpr (Checked) far = std::max(std::max(std::abs(tx), std::abs(ty)), std::abs(tz)) < 0.5 ? far : 1.0;
        const Vec3 d = from_fractional<S>(h, {tx, ty, tz});
        ix[k] = d.x;
        iy[k] = d.y;
        iz[k] = d.z;
    }
    if (far == 0.0) return;
    auto round_with = [&](auto round) {
        for (std::size_t k = 0; k < m; ++k) {
            const Vec3 s = to_fractional<S>(inv, {dx[k], dy[k], dz[k]});
            const Vec3 d = from_fractional<S>(h, {s.x - round(s.x), s.y - round(s.y), s.z - round(s.z)});
            ix[k] = d.x;
            iy[k] = d.y;
            iz[k] = d.z;
        }
    };
    auto small = [&](std::size_t k) {
        const Vec3 s = to_fractional<S>(inv, {dx[k], dy[k], dz[k]});
        return std::abs(s.x) < kRoundSmallLimit && std::abs(s.y) < kRoundSmallLimit && std::abs(s.z) < kRoundSmallLimit;
    };
    for (std::size_t k = 0; k < m; ++k)
        if (!small(k)) return round_with(round_half_away);
    round_with(round_half_away_small);
}

}  // namespace zorq
