// The Lennard-Jones term once its pair constants are known, for the
// non-bonded loop of the evaluation, which takes the constants from a table
// made once per label pair.
#pragma once

#include <algorithm>
#include <cmath>

#include "engines/uff/forcefield.hpp"
#include "engines/uff/forcefield/switching.hpp"
#include "engines/uff/params.hpp"

namespace zorq::uff {

// Constants of one pair: well distance, well depth with the exclusion
// scale applied, and the distance below which the term stays as it is.
struct LjConstants {
    double x;
    double depth;
    double r_min;
    double inv_r_min;

    // `core`: r_min as a fraction of x.
    static LjConstants of(const UffParams& pi, const UffParams& pj, double scale, double core = kLjCore) {
        const double x = std::sqrt(pi.x1 * pj.x1);
        return {x, scale * std::sqrt(pi.D1 * pj.D1), core * x, 1.0 / (core * x)};
    }
};

// The switching function's constants for a squared cutoff rc2.
struct LjCutoff {
    double rc2;
    double r_c;
    double r_on;
    double inv_width;

    explicit LjCutoff(double rc2_in)
        : rc2(rc2_in), r_c(std::sqrt(rc2_in)), r_on(0.9 * r_c), inv_width(1.0 / (r_c - r_on)) {}
};

// Whether the term takes a pair at squared distance r2; both tests are
// made, so that the answer needs no branch.
inline bool lj_takes(double r2, double rc2) { return (r2 < rc2) & (r2 > 1e-12); }

// Energy and force over distance, F / r, of a pair at squared distance r2
// (lj_takes(r2)); the force on atom i is d F / r. Written for the pair
// loop: one division, and no branch, so that a loop over pairs vectorises.
struct LjRadial {
    double energy;
    double force_over_r;
};

inline LjRadial lj_radial(double r2, const LjConstants& k, const LjCutoff& cut) {
    const double r = std::sqrt(r2);
    const double inv_r = 1.0 / r;
    // max(r, r_min): closer atoms feel the term as it is at r_min.
    const bool overlap = !(r > k.r_min);
    const double r_e = overlap ? k.r_min : r;
    const double inv_e = overlap ? k.inv_r_min : inv_r;

    const double ratio = k.x * inv_e;
    const double ratio3 = ratio * ratio * ratio;
    const double l = ratio3 * ratio3;
    const double E0 = k.depth * (l * l - 2.0 * l);
    const double F0 = 12.0 * k.depth * inv_e * (l * l - l);

    // Below r_on, t = 0 gives S = 1 and S' = 0 exactly.
    const Switch sw = switch_down(std::max(r_e - cut.r_on, 0.0) * cut.inv_width);
    const double S = sw.value;
    const double dS = sw.slope * cut.inv_width;

    double F = F0 * S - E0 * dS;
    // The clamp to [-500, 10000]; a NaN force takes the lower bound.
    const double above_lower = F > -500.0 ? F : -500.0;
    F = above_lower < 10000.0 ? above_lower : 10000.0;
    return {E0 * S, F * inv_r};
}

}  // namespace zorq::uff
