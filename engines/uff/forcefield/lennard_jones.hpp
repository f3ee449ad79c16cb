// The Lennard-Jones term once its pair constants are known: the one
// formula behind calculate_lj and the non-bonded loop of the evaluation,
// which takes the constants from a table made once per label pair.
#pragma once

#include <cmath>

#include "engines/uff/forcefield/interactions.hpp"
#include "engines/uff/params.hpp"

namespace zorq::uff {

// Constants of one pair: well distance, well depth with the exclusion
// scale applied, and the distance below which the term stays as it is.
struct LjConstants {
    double x;
    double depth;
    double r_min;

    static LjConstants of(const UffParams& pi, const UffParams& pj, double scale) {
        const double x = std::sqrt(pi.x1 * pj.x1);
        return {x, scale * std::sqrt(pi.D1 * pj.D1), 0.1 * x};
    }
};

// The switching function's constants for a squared cutoff rc2.
struct LjCutoff {
    double rc2;
    double r_c;
    double r_on;
    double width;

    explicit LjCutoff(double rc2_in)
        : rc2(rc2_in), r_c(std::sqrt(rc2_in)), r_on(0.9 * r_c), width(r_c - r_on) {}
};

// Whether the term takes a pair at squared distance r2.
inline bool lj_takes(double r2, double rc2) { return r2 < rc2 && r2 > 1e-12; }

// The term for d = position i - position j with r2 = |d|^2 (lj_takes(r2)).
inline PairTerm lj_term(const Vec3& d, double r2, const LjConstants& k, const LjCutoff& cut) {
    const double r = std::sqrt(r2);
    const double r_e = std::fmax(r, k.r_min);

    const double ratio = k.x / r_e;
    const double ratio3 = ratio * ratio * ratio;
    const double l = ratio3 * ratio3;
    const double E0 = k.depth * (l * l - 2.0 * l);
    const double F0 = 12.0 * k.depth / r_e * (l * l - l);

    double S = 1.0, dS = 0.0;
    if (r_e > cut.r_on) {
        const double t = (r_e - cut.r_on) / cut.width;
        const double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
        S = 1.0 - 10.0 * t3 + 15.0 * t4 - 6.0 * t5;
        dS = (60.0 * t3 - 30.0 * t2 - 30.0 * t4) / cut.width;
    }
    double F = F0 * S - E0 * dS;
    F = F > 0.0 ? std::fmin(F, 10000.0) : std::fmax(F, -500.0);
    return PairTerm{E0 * S, d * F / r};
}

}  // namespace zorq::uff
