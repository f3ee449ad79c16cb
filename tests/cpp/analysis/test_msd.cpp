/*
 * Tests compute_msd_core, the mean squared displacement over time lags, against references worked
 * out independently in each test. Helpers build per-frame cells with one cell vector per row,
 * single-atom tracks along x, and seeded constant-velocity walks. The tests expect each frame's
 * displacement to be taken through the nearest periodic image of that frame's cell. Folding
 * positions into an upright, tilted or changing cell therefore leaves msd unchanged, while a zero
 * or singular cell leaves coordinates as they are. The last test fixes lag counts and the handling
 * of empty, one-frame, NaN and out-of-range inputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/msd.hpp"
#include "support/periodic.hpp"

namespace zorq {
namespace {

using Rows = std::vector<std::size_t>;

// Cubic cells of edge l for every frame, with zero off-diagonal entries; l = 0 gives an all-zero
// cell, as in the "no cell" case below.
Array3 box_cells(std::size_t frames, double l) {
    Array3 c(frames, 3, 3);
    for (std::size_t f = 0; f < frames; ++f) c(f, 0, 0) = c(f, 1, 1) = c(f, 2, 2) = l;
    return c;
}

// A single atom whose x takes the given values, y and z fixed.
Array3 x_track(const std::vector<double>& xs) {
    Array3 p(xs.size(), 1, 3);
    for (std::size_t f = 0; f < xs.size(); ++f) p(f, 0, 0) = xs[f];
    return p;
}

// Atoms moving at constant velocities, from random starts.
Array3 constant_velocity(std::size_t frames, std::size_t atoms, double start_span, double speed, unsigned seed) {
    // A fixed seed gives the same walk on every run.
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> start(0.0, start_span), vel(-speed, speed);
    Array3 p(frames, atoms, 3);
    for (std::size_t i = 0; i < atoms; ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            const double x0 = start(gen), v = vel(gen);
            // With x = x0 + v f, a lag L moves every atom by v L from any time origin, so its
            // squared displacement is exactly v² L².
            for (std::size_t f = 0; f < frames; ++f) p(f, i, c) = x0 + v * static_cast<double>(f);
        }
    }
    return p;
}

TEST(Msd, ConstantVelocityGrowsAsSquaredDistance) {
    const Array3 pos = constant_velocity(30, 40, 50.0, 2.0, 1);
    const Rows group = {0, 3, 5, 7, 11, 12, 13, 20, 39};
    double v2[3] = {0, 0, 0};
    for (std::size_t i : group) {
        for (std::size_t c = 0; c < 3; ++c) {
            const double v = pos(1, i, c) - pos(0, i, c);
            // Divided by the group size, so v2 is the mean squared velocity over the nine atoms,
            // per component.
            v2[c] += v * v / static_cast<double>(group.size());
        }
    }
    // A 1000 Å box is far larger than any step of at most 2, so no step is taken through an image.
    // Max lag 0 yields all 30 lags, and time is lag times 0.5.
    const MsdResult res = compute_msd_core(pos, box_cells(30, 1000.0), group, 0, 0.5);
    ASSERT_EQ(res.time.size(), 30u);
    for (std::size_t lag = 0; lag < 30; ++lag) {
        const double t2 = static_cast<double>(lag * lag);
        EXPECT_DOUBLE_EQ(res.time[lag], 0.5 * static_cast<double>(lag));
        // The tolerance grows with lag², since the values reach about v2 · 29².
        EXPECT_NEAR(res.msd_x[lag], v2[0] * t2, 1e-9 * (1 + t2));
        EXPECT_NEAR(res.msd_y[lag], v2[1] * t2, 1e-9 * (1 + t2));
        EXPECT_NEAR(res.msd_z[lag], v2[2] * t2, 1e-9 * (1 + t2));
        EXPECT_NEAR(res.msd[lag], (v2[0] + v2[1] + v2[2]) * t2, 1e-9 * (1 + t2));
    }
}

TEST(Msd, WrappingIntoTheBoxChangesNothing) {
    const double l = 20.0;
    const std::size_t frames = 60, atoms = 25;
    // Each component moves at most 4 per frame, under the half box of 10, so the nearest image
    // recovers every step.
    const Array3 pos = constant_velocity(frames, atoms, l, 4.0, 2);  // under half a box per frame
    Array3 wrapped = pos;
    // Folds each coordinate into [0, l): x = -3 gives -3 - 20 · (-1) = 17.
    for (double& x : wrapped.data) x -= l * std::floor(x / l);
    Rows group(atoms);
    for (std::size_t i = 0; i < atoms; ++i) group[i] = i;

    // A 1e6 box puts no image within reach, so plain is the unwrapped reference.
    const MsdResult plain = compute_msd_core(pos, box_cells(frames, 1e6), group, 0, 1.0);
    const MsdResult folded = compute_msd_core(wrapped, box_cells(frames, l), group, 0, 1.0);
    ASSERT_EQ(folded.msd.size(), plain.msd.size());
    for (std::size_t lag = 0; lag < frames; ++lag)
        EXPECT_NEAR(folded.msd[lag], plain.msd[lag], 1e-8 * (1 + plain.msd[lag]));
}

TEST(Msd, WrappingIntoATiltedCellChangesNothing) {
    struct Case {
        const char* what;
        Mat3 rows;  // one cell vector per row
    };
    const Case cases[] = {
        {"leaning b and c", Mat3::from_rows({14, 0, 0}, {7, 13, 0}, {-5, 6, 15})},
        {"rotated, every entry set", Mat3::from_rows({12, 3, -2}, {-2, 13, 4}, {3, -3, 14})},
        // Singular: no images, the coordinates are taken as they are.
        {"flat", Mat3::from_rows({14, 0, 0}, {7, 0, 0}, {0, 0, 15})},
    };
    const std::size_t frames = 40, atoms = 12;
    const Array3 walk = constant_velocity(frames, atoms, 10.0, 1.5, 3);  // well under half a cell per frame
    Rows group(atoms);
    for (std::size_t i = 0; i < atoms; ++i) group[i] = i;
    // The reference is taken with cells left as Array3 constructs them, with no folding, and every
    // case must reproduce it.
    const MsdResult plain = compute_msd_core(walk, Array3(frames, 3, 3), group, 0, 1.0);

    for (const Case& c : cases) {
        // cells stores one cell vector per row, as c.rows does; transposing gives Mat3's column
        // layout for the arithmetic below.
        const Mat3 vectors = c.rows.transposed();
        // The "flat" rows have an all-zero second column, so the determinant is 0. That case keeps
        // walk unfolded but still writes its cells.
        const bool singular = vectors.determinant() == 0.0;
        Array3 cells(frames, 3, 3), wrapped = walk;
        for (std::size_t f = 0; f < frames; ++f) {
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j)
                    cells(f, static_cast<std::size_t>(k), static_cast<std::size_t>(j)) = c.rows(k, j);
            if (singular) continue;
            const Mat3 inverse = inverse_by_division(vectors);
            for (std::size_t i = 0; i < atoms; ++i) {
                // s holds the point in units of the cell vectors; subtracting the floor folds each
                // entry to [0, 1), so p is the same point moved by whole cell vectors.
                Vec3 s = inverse * Vec3{walk(f, i, 0), walk(f, i, 1), walk(f, i, 2)};
                for (int k = 0; k < 3; ++k) s[k] -= std::floor(s[k]);
                const Vec3 p = vectors * s;
                for (int k = 0; k < 3; ++k) wrapped(f, i, static_cast<std::size_t>(k)) = p[k];
            }
        }
        const MsdResult folded = compute_msd_core(wrapped, cells, group, 0, 1.0);
        ASSERT_EQ(folded.msd.size(), frames) << c.what;
        for (std::size_t lag = 0; lag < frames; ++lag) {
            // One tolerance, scaled by the total msd, bounds every component.
            const double tol = 1e-8 * (1 + plain.msd[lag]);
            EXPECT_NEAR(folded.msd_x[lag], plain.msd_x[lag], tol) << c.what << " lag " << lag;
            EXPECT_NEAR(folded.msd_y[lag], plain.msd_y[lag], tol) << c.what << " lag " << lag;
            EXPECT_NEAR(folded.msd_z[lag], plain.msd_z[lag], tol) << c.what << " lag " << lag;
        }
    }
}

TEST(Msd, UnwrappingFollowsBoxCrossings) {
    struct Case {
        const char* what;
        std::vector<double> xs;
        double box;
        double step;  // the unwrapped displacement of each frame
    };
    // The squares fix only the size of a step. Example: 9.9 to 0.1 is -9.8, and the nearest image
    // of -9.8 is +0.2. For 0 to 27 it is 27 - 30 = -3. At half a box or one and a half boxes,
    // either sign gives 25, provided every step of the track goes the same way.
    const Case cases[] = {
        {"drift through the box", {1, 4, 7, 0, 3, 6, 9, 2}, 10.0, 3.0},
        {"backwards", {9.9, 0.1}, 10.0, -9.8 + 10.0},
        {"forwards", {0.1, 9.9}, 10.0, 9.8 - 10.0},
        {"0.6 box is a crossing", {0, 6, 2}, 10.0, -4.0},
        {"half a box is not", {0, 5, 10}, 10.0, 5.0},
        {"several boxes", {0, 27}, 10.0, -3.0},
        {"several boxes back", {0, -27}, 10.0, 3.0},
        {"one and a half boxes", {0, 15}, 10.0, 5.0},
        {"two and a half boxes", {0, -25}, 10.0, -5.0},
        {"no cell", {0, 6, 12}, 0.0, 6.0},
    };
    for (const Case& c : cases) {
        const MsdResult res = compute_msd_core(x_track(c.xs), box_cells(c.xs.size(), c.box), Rows{0}, 0, 1.0);
        for (std::size_t lag = 1; lag < c.xs.size(); ++lag) {
            const double d = c.step * static_cast<double>(lag);
            EXPECT_NEAR(res.msd_x[lag], d * d, 1e-9) << c.what << " lag " << lag;
        }
        // Only x moves, so y must show no displacement.
        EXPECT_EQ(res.msd_y[1], 0.0);
    }
}

// Mean squared displacement of each lag straight from known steps: the
// unwrapped track is their running sum.
std::vector<double> msd_of_steps(const std::vector<Vec3>& steps) {
    std::vector<Vec3> track{{0, 0, 0}};
    for (const Vec3& s : steps) track.push_back(track.back() + s);
    std::vector<double> out(track.size(), 0.0);
    for (std::size_t lag = 1; lag < track.size(); ++lag) {
        double sum = 0.0;
        for (std::size_t t = 0; t + lag < track.size(); ++t) sum += (track[t + lag] - track[t]).norm_squared();
        out[lag] = sum / static_cast<double>(track.size() - lag);
    }
    return out;
}

TEST(Msd, ABreathingCellCountsEachStepInItsOwnFrame) {
    // One atom steps by known amounts while the cell changes every frame, as
    // under a barostat; each wrapped position is the last one plus the step,
    // put back into the new cell. The atom ends many cells from where it
    // started, where the cell's changes of size would show up many times
    // over if they were counted as motion.
    struct Case {
        const char* what;
        // Capture-less lambdas below convert to this plain function pointer.
        Mat3 (*cell)(std::size_t t);  // rows are the cell vectors of frame t
        Vec3 drift;
    };
    const Case cases[] = {
        {"upright, edges 9.5 to 10.5",
         [](std::size_t t) {
             const double l = 10.0 + 0.5 * std::sin(0.7 * static_cast<double>(t));
             return Mat3::diagonal(l, 1.1 * l, 0.9 * l);
         },
         {3.0, -2.0, 1.0}},
        {"tilted, tilts and edges changing",
         [](std::size_t t) {
             const double w = std::cos(0.45 * static_cast<double>(t));
             return Mat3::from_rows({12 + 0.6 * w, 0, 0}, {3 - w, 11 - 0.4 * w, 0}, {-2 + 0.5 * w, 1.5 * w, 13});
         },
         {2.5, 2.0, -3.0}},
    };
    const std::size_t frames = 60;
    for (const Case& c : cases) {
        std::mt19937_64 gen(7);
        std::uniform_real_distribution<double> jitter(-1.0, 1.0);
        std::vector<Vec3> steps;
        Array3 positions(frames, 1, 3), cells(frames, 3, 3);
        Vec3 w{1.0, 2.0, 3.0};
        for (std::size_t t = 0; t < frames; ++t) {
            const Mat3 rows = c.cell(t);
            // Frame 0 keeps the start (1, 2, 3); each later frame adds one step.
            if (t > 0) {
                // A drift of about 3 per frame plus jitter of up to 1 stays under half of any edge
                // here. Over 59 steps it still crosses many cells.
                const Vec3 step = c.drift + Vec3{jitter(gen), jitter(gen), jitter(gen)};
                steps.push_back(step);
                const Mat3 vectors = rows.transposed();
                // Folds the new position into this frame's cell, so the stored position alone no
                // longer shows the step.
                w = wrapped_into_cell(vectors, inverse_by_division(vectors), w + step);
            }
            for (std::size_t k = 0; k < 3; ++k) {
                positions(t, 0, k) = w[static_cast<int>(k)];
                for (std::size_t j = 0; j < 3; ++j) cells(t, k, j) = rows(static_cast<int>(k), static_cast<int>(j));
            }
        }
        const std::vector<double> expected = msd_of_steps(steps);
        // The result matches the summed steps only if each displacement is unwrapped against the
        // cell of the frame it ends in.
        const MsdResult res = compute_msd_core(positions, cells, Rows{0}, 0, 1.0);
        ASSERT_EQ(res.msd.size(), frames) << c.what;
        for (std::size_t lag = 0; lag < frames; ++lag)
            EXPECT_NEAR(res.msd[lag], expected[lag], 1e-9 * (1 + expected[lag])) << c.what << " lag " << lag;
    }

    // An atom at x = 0.1 in a 10 Å box is next seen at 10.9 in an 11 Å box:
    // it moved by -0.2 Å, not +0.8 Å.
    Array3 cells = box_cells(2, 10.0);
    cells(1, 0, 0) = cells(1, 1, 1) = cells(1, 2, 2) = 11.0;
    const MsdResult step = compute_msd_core(x_track({0.1, 10.9}), cells, Rows{0}, 0, 1.0);
    // 0.04 is 0.2²: the raw 10.8 minus one 11 Å edge. Subtracting the old 10 Å edge would give
    // 0.8, and 0.64.
    EXPECT_NEAR(step.msd_x[1], 0.04, 1e-12);
}

TEST(Msd, LagCountsAndDegenerateInputs) {
    const Array3 ten = x_track(std::vector<double>(10, 1.0));
    const Array3 cells = box_cells(10, 10.0);
    // Max lag 0 means every lag, giving 10 rows for 10 frames. Max lag 3 gives lags 0 to 3. A lag
    // of 50 is capped at 10 rows.
    const std::pair<std::size_t, std::size_t> lags[] = {{0, 10}, {3, 4}, {50, 10}, {9, 10}};
    for (const auto& [max_lag, rows] : lags)
        EXPECT_EQ(compute_msd_core(ten, cells, Rows{0}, max_lag, 1.0).msd.size(), rows);

    // No frames give empty outputs.
    const MsdResult none = compute_msd_core(Array3(0, 1, 3), Array3(0, 3, 3), Rows{0}, 0, 1.0);
    EXPECT_TRUE(none.time.empty() && none.msd.empty() && none.msd_z.empty());

    // One frame needs no cell at all.
    const MsdResult one = compute_msd_core(x_track({3.0}), Array3(0, 3, 3), Rows{0}, 0, 2.0);
    EXPECT_EQ(one.time, std::vector<double>({0.0}));
    EXPECT_EQ(one.msd, std::vector<double>({0.0}));

    // With an empty group, time[4] is still 4 · 2.5 = 10 and msd[4] is 0.
    const MsdResult empty_group = compute_msd_core(ten, cells, Rows{}, 0, 2.5);
    EXPECT_EQ(empty_group.time[4], 10.0);
    EXPECT_EQ(empty_group.msd[4], 0.0);

    // time[0] must be 0 even for a NaN step, where 0 · NaN would be NaN.
    EXPECT_EQ(compute_msd_core(ten, cells, Rows{0}, 0, std::nan("")).time[0], 0.0);

    // An index past the atom rows, and frames past the cells, take no part.
    const MsdResult short_cells = compute_msd_core(x_track({0, 1, 2, 3}), box_cells(2, 100.0), Rows{0, 5}, 0, 1.0);
    EXPECT_EQ(short_cells.msd, std::vector<double>({0.0, 1.0, 4.0}));
}

}  // namespace
}  // namespace zorq
