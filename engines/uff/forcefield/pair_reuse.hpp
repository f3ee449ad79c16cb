// When the pair lists are searched again. The list is built with a margin
// (the skin) beyond the cutoff and kept from one evaluation to the next
// while no two atoms have moved by the skin together, so it always holds
// every pair within the cutoff. The evaluation takes a narrower list picked
// from it, with a smaller margin, picked again whenever two atoms have
// moved by that one.
#pragma once

#include <cmath>
#include <span>
#include <vector>

#include "engines/uff/forcefield/pair_image.hpp"

namespace zorq {
class Pool;
}

namespace zorq::uff {

// Keeps the rounding of distances and displacements from ever mattering.
inline constexpr double kRoundingSafety = 1e-9;

class PairReuse {
public:
    // `keep` and `inner` may turn the kept list and the inner list off
    // (for measuring what they gain).
    PairReuse(const UnitCell& cell, const PairImage& image, double r_c, bool keep, bool inner);

    // Whether the list is kept between evaluations: only where the skin
    // cannot change which image of a pair is the minimum image.
    bool reusable() const { return reusable_; }
    // Whether the evaluation takes the inner list.
    bool inner() const { return inner_; }
    // Cutoff plus skin, or the cutoff alone; cutoff plus the inner skin.
    double reach() const { return reach_; }
    double inner_reach() const { return inner_reach_; }
    // The most a fractional difference changes, along any axis, between
    // the search of a list and an evaluation that takes it.
    double drift() const { return drift_; }

    // The positions of a build, and of a pick of the inner list.
    void built(std::span<const Vec3> positions);
    void picked(std::span<const Vec3> positions);

    struct Verdict {
        bool rebuild;
        bool pick;
        // Whether an atom came back as an image away from the cell.
        bool left_cell;
    };
    // What the positions ask for, from how far the atoms have moved since
    // the last build and the last pick.
    Verdict check(std::span<const Vec3> positions, Pool* pool) const;

private:
    // The two largest of the values added, and whether any was not a number.
    struct LargestTwo {
        double first = 0.0, second = 0.0;
        bool not_a_number = false;

        void add(double v) {
            if (std::isnan(v)) {
                not_a_number = true;
            } else if (v > first) {
                second = first;
                first = v;
            } else if (v > second) {
                second = v;
            }
        }
        // Whether the two add up to less than `limit` (square roots of the
        // values added, which are squared lengths).
        bool lengths_below(double limit) const { return !not_a_number && std::sqrt(first) + std::sqrt(second) < limit; }
        void add(const LargestTwo& other) {
            add(other.first);
            add(other.second);
            not_a_number = not_a_number || other.not_a_number;
        }
    };
    // The two largest displacements since the last build and since the
    // last pick of the inner list.
    struct Moved {
        LargestTwo since_build, since_pick;
        bool left_cell = false;
    };

    UnitCell cell_;
    const PairImage& image_;
    bool reusable_;
    bool inner_;
    double reach_;
    double inner_reach_;
    double skin_limit_;   // two displacements adding up to this force a rebuild
    double inner_limit_;  // and this a new pick of the inner list
    double drift_;
    std::vector<Vec3> reference_;  // positions at the last build
    std::vector<Vec3> picked_at_;  // positions at the last pick
};

}  // namespace zorq::uff
