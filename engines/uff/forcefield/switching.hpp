// The smooth switch shared by the Lennard-Jones cut-off and the torsion fade.
#pragma once

namespace zorq::uff {

// The quintic switch 1 - 10t^3 + 15t^4 - 6t^5 from 1 at t = 0 to 0 at t = 1,
// flat at both ends, and its derivative with respect to t.
struct Switch {
    double value, slope;
};

inline Switch switch_down(double t) {
    const double t2 = t * t, t3 = t2 * t, t4 = t3 * t, t5 = t4 * t;
    return {1.0 - 10.0 * t3 + 15.0 * t4 - 6.0 * t5, 60.0 * t3 - 30.0 * t2 - 30.0 * t4};
}

}  // namespace zorq::uff
