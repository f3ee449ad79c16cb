// The energy terms with their parameters looked up by UFF label on every
// call: the plain forms the tests check the engine's cached constants
// against.
#pragma once

#include <optional>
#include <string_view>

#include "engines/uff/forcefield/interactions.hpp"
#include "engines/uff/forcefield/lennard_jones.hpp"
#include "engines/uff/params.hpp"

namespace zorq::uff::fixtures {

// d = position 1 - position 2.
inline std::optional<PairTerm> calculate_bond(float order, std::string_view label1, std::string_view label2,
                                              const Vec3& d) {
    if (d.norm() < 1e-6) return std::nullopt;
    const UffParams* p1 = get_uff_params(label1);
    const UffParams* p2 = get_uff_params(label2);
    if (!p1 || !p2) return std::nullopt;
    return bond_term(BondConstants::of(order, *p1, *p2), d);
}

// j is the centre; a = i - j, b = k - j.
inline std::optional<AngleTerm> calculate_angle(std::string_view label_i, std::string_view label_j,
                                                std::string_view label_k, const Vec3& a, const Vec3& b) {
    const UffParams* pi = get_uff_params(label_i);
    const UffParams* pj = get_uff_params(label_j);
    const UffParams* pk = get_uff_params(label_k);
    if (!pi || !pj || !pk) return std::nullopt;
    return angle_term(AngleConstants::of(*pi, *pj, *pk), a, b);
}

// b1 = j - i, b2 = k - j, b3 = l - k, the bond's barrier shared by
// `torsions_about_bond` torsions.
inline std::optional<TorsionTerm> calculate_torsion(const Vec3& b1, const Vec3& b2, const Vec3& b3, float order,
                                                    std::string_view label_j, std::string_view label_k,
                                                    std::size_t torsions_about_bond) {
    const UffParams* pj = get_uff_params(label_j);
    const UffParams* pk = get_uff_params(label_k);
    if (!pj || !pk) return std::nullopt;
    return torsion_term(TorsionConstants::of(order, *pj, *pk, torsions_about_bond), b1, b2, b3);
}

// d = position i - position j; `scale` multiplies the well depth.
inline std::optional<PairTerm> calculate_lj(const Vec3& d, std::string_view label_i, std::string_view label_j,
                                            double rc2, double scale) {
    const double r2 = d.norm_squared();
    if (!lj_takes(r2, rc2)) return std::nullopt;
    const UffParams* pi = get_uff_params(label_i);
    const UffParams* pj = get_uff_params(label_j);
    if (!pi || !pj) return std::nullopt;
    const LjRadial t = lj_radial(r2, LjConstants::of(*pi, *pj, scale), LjCutoff(rc2));
    return PairTerm{t.energy, d * t.force_over_r};
}

}  // namespace zorq::uff::fixtures
