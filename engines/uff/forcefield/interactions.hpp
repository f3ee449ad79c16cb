// The UFF energy terms as pure functions of their constants and difference
// vectors. A term that cannot be formed returns nothing: no energy and no
// force.
#pragma once

#include <cstddef>
#include <optional>

#include "engines/uff/params.hpp"
#include "support/vec.hpp"

namespace zorq::uff {

// Energy and the force on the first atom; the second takes its negative.
struct PairTerm {
    double energy;
    Vec3 force;
};

struct AngleTerm {
    double energy;
    Vec3 f_i, f_j, f_k;
};

struct TorsionTerm {
    double energy;
    Vec3 f_i, f_j, f_k, f_l;
};

// Force on the centre, and the force given to each of its three neighbours.
struct OutOfPlaneTerm {
    double energy;
    Vec3 f_centre;
    Vec3 f_neighbor;
};

// The constants of each bonded term depend only on its labels and bond
// order, so an evaluation that keeps its topology works them out once.

// Rest length and force constant of a bond.
struct BondConstants {
    double r0, k;
    static BondConstants of(float order, const UffParams& p1, const UffParams& p2);
};

// Force constant and the expansion coefficients of an angle about its centre.
struct AngleConstants {
    double K;
    bool linear;  // rest angle of 180 degrees
    double C0, C1, C2;
    static AngleConstants of(const UffParams& pi, const UffParams& pj, const UffParams& pk);
};

// Share of the bond's barrier, periodicity and the sign cos(n pi).
struct TorsionConstants {
    double V;
    int n;
    double cos_n_pi;
    static TorsionConstants of(float order, const UffParams& pj, const UffParams& pk, std::size_t torsions_about_bond);
};

// d = position 1 - position 2.
std::optional<PairTerm> bond_term(const BondConstants& c, const Vec3& d);

// j is the centre; a = i - j, b = k - j.
std::optional<AngleTerm> angle_term(const AngleConstants& c, const Vec3& a, const Vec3& b);

// Rotation about j-k: b1 = j - i, b2 = k - j, b3 = l - k. The bond's
// barrier is shared by the `torsions_about_bond` torsions (at least one)
// formed about it. Fades out as the angle i-j-k or j-k-l nears 180 degrees.
std::optional<TorsionTerm> torsion_term(const TorsionConstants& c, const Vec3& b1, const Vec3& b2, const Vec3& b3);

// Planarity of a trigonal centre c with neighbours P, Q, R:
// s = P - c, t = Q - P, e = R - P.
std::optional<OutOfPlaneTerm> calculate_out_of_plane(const Vec3& s, const Vec3& t, const Vec3& e);

}  // namespace zorq::uff
