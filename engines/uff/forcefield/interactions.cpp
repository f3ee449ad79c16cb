#include "engines/uff/forcefield/interactions.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engines/uff/forcefield/switching.hpp"

namespace zorq::uff {

// fmax and fmin pass over a NaN operand, so a degenerate input (a negative
// bond order, say) falls back to the bound instead of poisoning the term.

namespace {

constexpr double kBondConstant = 664.12;

Vec3 clamp_components(const Vec3& v, double limit) {
    return {std::clamp(v.x, -limit, limit), std::clamp(v.y, -limit, limit), std::clamp(v.z, -limit, limit)};
}

// Gradient of c, the cosine of the angle between a and b (of lengths la
// and lb), with respect to a and to b.
struct CosineGradient {
    Vec3 d_a, d_b;
};

CosineGradient cosine_gradient(const Vec3& a, const Vec3& b, double la, double lb, double c) {
    return {b / (la * lb) - a * c / (la * la), a / (la * lb) - b * c / (lb * lb)};
}

// As a bond angle opens towards 180 degrees the dihedral about its bond
// loses its meaning and the torsion forces grow as 1 / sin^2 of the angle,
// stiff enough to stall any time step. A torsion is therefore faded out by
// the cosine of each of its two bond angles: fully on up to 150 degrees,
// gone from 170 degrees on.
constexpr double kFadeStartCos = -0.8660254037844386;  // cos 150°
constexpr double kFadeEndCos = -0.984807753012208;     // cos 170°

// The fade factor at cosine c and its derivative with respect to c.
Switch torsion_fade(double c) {
    if (c >= kFadeStartCos) return {1.0, 0.0};
    if (c <= kFadeEndCos) return {0.0, 0.0};
    const double width = kFadeStartCos - kFadeEndCos;
    const Switch s = switch_down((kFadeStartCos - c) / width);
    return {s.value, -s.slope / width};
}

}  // namespace

BondConstants BondConstants::of(float order, const UffParams& p1, const UffParams& p2) {
    const double ri = p1.r1, rj = p2.r1;
    const double chi_i = p1.Xi, chi_j = p2.Xi;
    const double bond_order_correction = 0.1332 * (ri + rj) * std::fmax(std::log(static_cast<double>(order)), 0.0);
    const double sqrt_diff = std::sqrt(chi_i) - std::sqrt(chi_j);
    const double electronegativity_correction = ri * rj * (sqrt_diff * sqrt_diff) / (chi_i * ri + chi_j * rj);
    const double r0 = ri + rj - bond_order_correction - electronegativity_correction;
    return {r0, kBondConstant * p1.Z1 * p2.Z1 / (r0 * r0 * r0)};
}

std::optional<PairTerm> bond_term(const BondConstants& c, const Vec3& d) {
    const double r = d.norm();
    if (r < 1e-6) return std::nullopt;
    const double dr = r - c.r0;
    const double f = std::clamp(-c.k * dr, -1000.0, 1000.0);
    return PairTerm{c.k / 2.0 * (dr * dr), d * f / r};
}

AngleConstants AngleConstants::of(const UffParams& pi, const UffParams& pj, const UffParams& pk) {
    const double theta0 = pj.theta0 * 0.017453292519943295;
    const double gamma = std::cos(theta0);
    const double r_ij = pi.r1 + pj.r1;
    const double r_jk = pj.r1 + pk.r1;
    const double r_ik2 = std::fmax(r_ij * r_ij + r_jk * r_jk - 2.0 * r_ij * r_jk * gamma, 1e-6);
    const double r_ik = std::sqrt(r_ik2);
    const double K =
        kBondConstant * pi.Z1 * pk.Z1 / std::pow(r_ik, 5) * (3.0 * r_ij * r_jk * (1.0 - gamma * gamma) - r_ik2 * gamma);
    if (std::abs(theta0 - std::numbers::pi) < 1e-4) return {K, true, 0.0, 0.0, 0.0};
    const double C2 = 1.0 / (4.0 * (1.0 - gamma * gamma));
    const double C1 = -4.0 * C2 * gamma;
    const double C0 = C2 * (2.0 * gamma * gamma + 1.0);
    return {K, false, C0, C1, C2};
}

std::optional<AngleTerm> angle_term(const AngleConstants& k, const Vec3& a, const Vec3& b) {
    const double la = a.norm(), lb = b.norm();
    if (la < 1e-6 || lb < 1e-6) return std::nullopt;
    const double c = std::clamp(a.dot(b) / (la * lb), -1.0, 1.0);
    double energy, dE_dc;
    if (k.linear) {
        energy = k.K * (1.0 + c);
        dE_dc = k.K;
    } else {
        energy = k.K * (k.C0 + k.C1 * c + k.C2 * (2.0 * c * c - 1.0));
        dE_dc = k.K * (k.C1 + 4.0 * k.C2 * c);
    }

    const CosineGradient dc = cosine_gradient(a, b, la, lb, c);
    const Vec3 f_i = clamp_components(dc.d_a * -dE_dc, 2000.0);
    const Vec3 f_k = clamp_components(dc.d_b * -dE_dc, 2000.0);
    return AngleTerm{energy, f_i, -(f_i + f_k), f_k};
}

TorsionConstants TorsionConstants::of(float order, const UffParams& pj, const UffParams& pk,
                                      std::size_t torsions_about_bond) {
    // The barrier of a single bond between two sp3 centres is sqrt(V_j V_k);
    // a multiple bond takes the fivefold, bond-order-raised twofold barrier.
    // Either is shared by all the torsions formed about the bond.
    double V = std::sqrt(pj.Vi * pk.Vi);
    int n = 3;
    if (order > 1.2f) {
        n = 2;
        V *= 5.0 * (1.0 + 4.18 * (static_cast<double>(order) - 1.0));
    }
    V /= static_cast<double>(torsions_about_bond);
    return {V, n, std::cos(n * std::numbers::pi)};
}

std::optional<TorsionTerm> torsion_term(const TorsionConstants& k, const Vec3& b1, const Vec3& b2, const Vec3& b3) {
    const Vec3 u = b1.cross(b2);
    const Vec3 w = b2.cross(b3);
    const double u2 = u.norm_squared(), w2 = w.norm_squared();
    if (u2 < 1e-9 || w2 < 1e-9) return std::nullopt;

    const double lb1 = b1.norm(), lb2 = b2.norm(), lb3 = b3.norm();
    const double cos_j = -b1.dot(b2) / (lb1 * lb2);
    const double cos_k = -b2.dot(b3) / (lb2 * lb3);
    const Switch fade_j = torsion_fade(cos_j), fade_k = torsion_fade(cos_k);
    if (fade_j.value == 0.0 || fade_k.value == 0.0) return std::nullopt;

    // cos phi and sin phi from the two projections of w, scaled alike, and
    // cos(n phi), sin(n phi) from them by the multiple-angle identities.
    const double px = u.dot(w);
    const double py = u.cross(b2).dot(w) / lb2;
    const double radius = std::sqrt(px * px + py * py);
    const double c = px / radius, s = py / radius;
    const double cos_n = k.n == 3 ? c * (c * c - 3.0 * s * s) : c * c - s * s;
    const double sin_n = k.n == 3 ? s * (3.0 * c * c - s * s) : 2.0 * s * c;
    const double energy = 0.5 * k.V * (1.0 - k.cos_n_pi * cos_n);
    const double dE_dphi = 0.5 * k.V * k.cos_n_pi * k.n * sin_n;

    Vec3 f_i = u * (-dE_dphi * lb2 / u2);
    Vec3 f_l = w * (dE_dphi * lb2 / w2);
    const double b2_sq = lb2 * lb2;
    const double p = b1.dot(b2) / b2_sq;
    const double q = b2.dot(b3) / b2_sq;
    Vec3 f_j = f_i * -(1.0 + p) + f_l * q;
    Vec3 f_k = -(f_i + f_j + f_l);
    if (fade_j.value == 1.0 && fade_k.value == 1.0) return TorsionTerm{energy, f_i, f_j, f_k, f_l};

    // E s_j s_k: the forces of E scaled, less E times the gradient of the
    // fade, through the angle at j (arms i and k) and the angle at k (arms j
    // and l).
    const double scale = fade_j.value * fade_k.value;
    const CosineGradient at_j = cosine_gradient(-b1, b2, lb1, lb2, cos_j);
    const CosineGradient at_k = cosine_gradient(-b2, b3, lb2, lb3, cos_k);
    const double e_j = energy * fade_j.slope * fade_k.value;
    const double e_k = energy * fade_k.slope * fade_j.value;
    f_i = f_i * scale - at_j.d_a * e_j;
    f_j = f_j * scale + (at_j.d_a + at_j.d_b) * e_j - at_k.d_a * e_k;
    f_k = f_k * scale - at_j.d_b * e_j + (at_k.d_a + at_k.d_b) * e_k;
    f_l = f_l * scale - at_k.d_b * e_k;
    return TorsionTerm{energy * scale, f_i, f_j, f_k, f_l};
}

std::optional<OutOfPlaneTerm> calculate_out_of_plane(const Vec3& s, const Vec3& t, const Vec3& e) {
    const Vec3 normal = t.cross(e);
    const double len2 = normal.norm_squared();
    if (len2 < 1e-9) return std::nullopt;
    const Vec3 n_hat = normal / std::sqrt(len2);
    const double h = n_hat.dot(s);
    // Each neighbour takes a third, written to six places.
    return OutOfPlaneTerm{20.0 * h * h, n_hat * (40.0 * h), n_hat * (-0.333333 * 40.0 * h)};
}

}  // namespace zorq::uff
