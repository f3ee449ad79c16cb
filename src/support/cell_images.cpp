#include "support/cell_images.hpp"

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

}  // namespace

CoarseImages::CoarseImages(const Mat3& vectors, const Mat3& inverse, double reach, double magnitude)
    : inverse_(inverse) {
    double widest_row = 0.0;
    for (int r = 0; r < 3; ++r) {
        double row = 0.0;
        for (int c = 0; c < 3; ++c) {
            h_[r][c] = static_cast<float>(vectors(r, c));
            row += std::abs(vectors(r, c));
        }
        widest_row = std::max(widest_row, row);
    }
    // A fractional coordinate |s| out carries a rounding of a few units
    // of its last place when it is wrapped.
    const double wrapping = 8.0 * std::numeric_limits<double>::epsilon() * magnitude;
    const double widened = std::abs(reach) + kCoarseMargin * (1.0 + widest_row) + wrapping * widest_row;
    limit2_ = static_cast<float>(widened * widened);
}

void CoarseImages::measure(const float* x, const float* y, const float* z, std::size_t first, std::size_t last,
                           const float* own, float* r2) const {
    const float o0 = own[0], o1 = own[1], o2 = own[2];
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

void CellImages::to_images(double* dx, double* dy, double* dz, std::size_t m) const {
    switch (shape_) {
        case Shape::Upright: return images_of<Shape::Upright>(dx, dy, dz, m);
        case Shape::Triangular: return images_of<Shape::Triangular>(dx, dy, dz, m);
        case Shape::General: return images_of<Shape::General>(dx, dy, dz, m);
    }
}

template <CellImages::Shape S>
void CellImages::images_of(double* dx, double* dy, double* dz, std::size_t m) const {
    // Fractional coordinates first, noting whether any is too large (or
    // not a number) for the shortest rounding: most batches round with
    // it, the others with the form their size allows. The flag is a
    // double: a loop that mixes in integers or booleans does not
    // vectorise. The matrices are copied so that the compiler need not
    // reload them after every store.
    const Mat3 h = h_;
    const Mat3 inv = inv_;
    double far = 0.0;
    for (std::size_t k = 0; k < m; ++k) {
        const Vec3 s = to_fractional<S>(inv, {dx[k], dy[k], dz[k]});
        const bool near =
            std::abs(s.x) < kRoundNearLimit && std::abs(s.y) < kRoundNearLimit && std::abs(s.z) < kRoundNearLimit;
        far = near ? far : 1.0;
        dx[k] = s.x;
        dy[k] = s.y;
        dz[k] = s.z;
    }
    auto round_with = [&](auto round) {
        for (std::size_t k = 0; k < m; ++k) {
            const Vec3 d = from_fractional<S>(h, {dx[k] - round(dx[k]), dy[k] - round(dy[k]), dz[k] - round(dz[k])});
            dx[k] = d.x;
            dy[k] = d.y;
            dz[k] = d.z;
        }
    };
    if (far == 0.0) return round_with(round_half_away_near<double>);
    auto small = [](double x) { return std::abs(x) < kRoundSmallLimit; };
    for (std::size_t k = 0; k < m; ++k)
        if (!(small(dx[k]) && small(dy[k]) && small(dz[k]))) return round_with(round_half_away);
    round_with(round_half_away_small);
}

}  // namespace zorq
