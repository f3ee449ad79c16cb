#include "support/cell_images.hpp"

namespace zorq {

namespace {

bool zero_below_diagonal(const Mat3& m) { return m(1, 0) == 0.0 && m(2, 0) == 0.0 && m(2, 1) == 0.0; }

bool zero_off_diagonal(const Mat3& m) { return zero_below_diagonal(m) && zero_below_diagonal(m.transposed()); }

}  // namespace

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
    if (far == 0.0) return round_with(round_half_away_near);
    auto small = [](double x) { return std::abs(x) < kRoundSmallLimit; };
    for (std::size_t k = 0; k < m; ++k)
        if (!(small(dx[k]) && small(dy[k]) && small(dz[k]))) return round_with(round_half_away);
    round_with(round_half_away_small);
}

}  // namespace zorq
