#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "core/rdf.hpp"

namespace zorq {
namespace {

using Rows = std::vector<std::size_t>;

Rows all_rows(std::size_t n) {
    Rows rows(n);
    std::iota(rows.begin(), rows.end(), std::size_t{0});
    return rows;
}

// One frame per entry; each frame's atoms given as x, y, z triples.
Array3 frames_of(const std::vector<std::vector<double>>& xyz) {
    Array3 a(xyz.size(), xyz.empty() ? 0 : xyz[0].size() / 3, 3);
    for (std::size_t f = 0; f < xyz.size(); ++f) std::copy(xyz[f].begin(), xyz[f].end(), &a(f, 0, 0));
    return a;
}

// Every frame gets the same cell, given as its nine numbers row by row.
Array3 cells_of(std::size_t frames, const std::array<double, 9>& h) {
    Array3 c(frames, 3, 3);
    for (std::size_t f = 0; f < frames; ++f) std::copy(h.begin(), h.end(), &c(f, 0, 0));
    return c;
}

std::array<double, 9> cube(double l) { return {l, 0, 0, 0, l, 0, 0, 0, l}; }

Array3 random_frames(std::size_t frames, std::size_t atoms, double lo, double hi, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(lo, hi);
    Array3 a(frames, atoms, 3);
    for (double& v : a.data) v = u(gen);
    return a;
}

TEST(Rdf, IdealGasTendsToOneAtLargeDistance) {
    const std::size_t n = 2000;
    const double l = 30.0;
    const Array3 pos = random_frames(5, n, 0.0, l, 7);
    const Rows all = all_rows(n);
    const RdfResult res = compute_rdf_core(pos, cells_of(5, cube(l)), all, all, 10.0, 50);
    ASSERT_EQ(res.g_r.size(), 50u);
    // Each unordered pair is counted twice while the norm uses N * N.
    const double expected = static_cast<double>(n - 1) / static_cast<double>(n);
    for (std::size_t i = 20; i < 50; ++i) EXPECT_NEAR(res.g_r[i], expected, 0.03) << "bin " << i;
    EXPECT_DOUBLE_EQ(res.r[0], 0.1);
    EXPECT_DOUBLE_EQ(res.r[49], 9.9);
}

TEST(Rdf, SimpleCubicLatticeShellsHoldTheirNeighbours) {
    const double a = 2.5;
    const std::size_t side = 8, n = side * side * side;
    std::vector<double> xyz;
    for (std::size_t i = 0; i < side; ++i)
        for (std::size_t j = 0; j < side; ++j)
            for (std::size_t k = 0; k < side; ++k) xyz.insert(xyz.end(), {a * i, a * j, a * k});
    const Array3 pos = frames_of({xyz});
    const Array3 cells = cells_of(1, cube(a * side));
    const Rows all = all_rows(n);

    // Bins 0.2 wide: the shells at a, a*sqrt(2), a*sqrt(3), 2a and a*sqrt(5)
    // fall in bins 12, 17, 21, 25 and 27 with 6, 12, 8, 6 and 24 neighbours.
    const RdfCounts counts = frame_histogram(pos, cells, all, all, 6.0, 30, 0);
    for (std::size_t b = 0; b < 30; ++b) {
        const std::uint64_t per_atom = b == 12 ? 6 : b == 17 ? 12 : b == 21 ? 8 : b == 25 ? 6 : b == 27 ? 24 : 0;
        EXPECT_EQ(counts[b], per_atom * n) << "bin " << b;
    }

    const RdfResult res = compute_rdf_core(pos, cells, all, all, 6.0, 30);
    const double density = n / std::pow(a * side, 3);
    const double shell = 4.0 / 3.0 * M_PI * (std::pow(2.6, 3) - std::pow(2.4, 3));
    EXPECT_NEAR(res.g_r[12], 6.0 * n / (density * shell * n), 1e-9);
    EXPECT_NEAR(res.r[12], 2.5, 1e-12);
}

TEST(Rdf, CellListAgreesWithDirectLoopOnOrthogonalFrames) {
    struct Box {
        std::array<double, 9> h;
        double lo, hi;  // coordinate range, partly outside the box
    };
    const Box boxes[] = {
        {cube(12.0), 0.0, 12.0},                   // one cell per axis
        {cube(25.0), 0.0, 25.0},                   // two cells per axis
        {{31, 0, 0, 0, 22, 0, 0, 0, 45}, -30, 60},  // uneven, unwrapped coordinates
        {{40, 1e-7, 0, 0, 40, 0, 0, 0, 40}, -5, 45},
    };
    const std::size_t n = 600;
    const Rows all = all_rows(n);
    const Rows a(all.begin(), all.begin() + 400);
    const Rows b(all.begin() + 200, all.end());
    unsigned seed = 3;
    for (const Box& box : boxes) {
        const Array3 frame = random_frames(1, n, box.lo, box.hi, seed++);
        const Array3 cells = cells_of(1, box.h);
        const RdfCounts fast = frame_histogram(frame, cells, a, b, 10.0, 100, 0);
        const RdfCounts direct = direct_histogram(frame, cells, a, b, 10.0, 100, 0);
        EXPECT_EQ(fast, direct) << "box " << box.h[0];
        EXPECT_GT(std::accumulate(fast.begin(), fast.end(), std::uint64_t{0}), 0u);
    }
}

TEST(Rdf, TriclinicCellUsesTheTiltedImage) {
    // The second atom sits one b vector away from (0.5, 0.75, 5) minus
    // (1, 0.5, 0): its nearest image is 1.118 Å off, through the tilted face.
    const std::array<double, 9> h = {10, 0, 0, 3, 10, 0, 0, 0, 10};
    const Array3 pos = frames_of({{0.5, 0.75, 5.0, 0.5 + 3.0 - 1.0, 0.75 + 10.0 - 0.5, 5.0}});
    const RdfCounts counts = frame_histogram(pos, cells_of(1, h), Rows{0}, Rows{1}, 2.0, 20, 0);
    const std::size_t expected_bin = static_cast<std::size_t>(std::sqrt(1.25) / 0.1);
    for (std::size_t bin = 0; bin < 20; ++bin) EXPECT_EQ(counts[bin], bin == expected_bin ? 1u : 0u) << bin;
}

TEST(Rdf, TriclinicCountsMatchASearchOverImages) {
    // For a cut-off well inside a slightly tilted cell the nearest image is
    // among the 27 neighbouring ones, found here by brute force.
    const std::array<double, 9> h = {20, 0, 0, 2, 19, 0, 1.5, -1, 21};
    const std::size_t n = 150, bins = 30;
    const double r_max = 6.0, dr = r_max / bins;
    const Array3 pos = random_frames(1, n, -5.0, 25.0, 13);
    RdfCounts expected(bins, 0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            if (i == j) continue;
            double best = 1e300;
            for (int a = -3; a <= 3; ++a)
                for (int b = -3; b <= 3; ++b)
                    for (int c = -3; c <= 3; ++c) {
                        double d2 = 0.0;
                        for (int k = 0; k < 3; ++k) {
                            const double d = pos(0, j, k) - pos(0, i, k) + a * h[k] + b * h[3 + k] + c * h[6 + k];
                            d2 += d * d;
                        }
                        best = std::min(best, d2);
                    }
            const double r = std::sqrt(best);
            if (r < r_max) ++expected[static_cast<std::size_t>(r / dr)];
        }
    }
    const Rows all = all_rows(n);
    EXPECT_EQ(frame_histogram(pos, cells_of(1, h), all, all, r_max, bins, 0), expected);
}

TEST(Rdf, DegenerateInputsGiveDefinedResults) {
    const Array3 two = frames_of({{1, 1, 1, 1, 1, 1}});
    const Array3 box = cells_of(1, cube(10));

    const RdfResult no_frames = compute_rdf_core(Array3(0, 2, 3), Array3(0, 3, 3), Rows{0}, Rows{1}, 5.0, 5);
    EXPECT_EQ(no_frames.r, std::vector<double>({0.5, 1.5, 2.5, 3.5, 4.5}));
    EXPECT_EQ(no_frames.g_r, std::vector<double>(5, 0.0));

    const RdfResult no_bins = compute_rdf_core(two, box, Rows{0}, Rows{1}, 5.0, 0);
    EXPECT_TRUE(no_bins.r.empty() && no_bins.g_r.empty());

    EXPECT_EQ(compute_rdf_core(two, box, Rows{}, Rows{1}, 5.0, 5).g_r, std::vector<double>(5, 0.0));
    EXPECT_EQ(compute_rdf_core(two, cells_of(1, {}), Rows{0}, Rows{1}, 5.0, 5).g_r, std::vector<double>(5, 0.0));

    // Never paired with itself; a different atom at the same place is.
    EXPECT_EQ(frame_histogram(two, box, Rows{0}, Rows{0, 1}, 5.0, 5, 0), RdfCounts({1, 0, 0, 0, 0}));
    // An index past the atom rows takes no part.
    EXPECT_EQ(compute_rdf_core(two, box, Rows{0, 7}, Rows{1, 99}, 5.0, 5).g_r,
              compute_rdf_core(two, box, Rows{0}, Rows{1}, 5.0, 5).g_r);
}

TEST(Rdf, CentresAndNormAtTheMeanAbsoluteVolume) {
    // One pair 0.65 apart in a 10 Å cube and in a left-handed 20 Å cell
    // (determinant -8000): the mean volume is 4500. Reference values from
    // centre i dr + dr 0.5 and norm (((n_B / V) shell) n_A) F, worked in
    // Python; (i + 0.5) dr would give 0.65 exactly.
    const Array3 pos = frames_of({{1, 1, 1, 1.65, 1, 1}, {1, 1, 1, 1.65, 1, 1}});
    Array3 cells(2, 3, 3);
    const double h[2][9] = {{10, 0, 0, 0, 10, 0, 0, 0, 10}, {0, 20, 0, 20, 0, 0, 0, 0, 20}};
    for (std::size_t f = 0; f < 2; ++f) std::copy(h[f], h[f] + 9, &cells(f, 0, 0));
    const RdfResult res = compute_rdf_core(pos, cells, Rows{0}, Rows{1}, 1.0, 10);
    EXPECT_EQ(res.r[5], 0.55);
    EXPECT_EQ(res.r[6], 0.6500000000000001);
    EXPECT_EQ(res.r[7], 0.7500000000000001);
    for (std::size_t i = 0; i < 10; ++i) {
        if (i == 6) EXPECT_EQ(res.g_r[i], 8459.022565907822);
        else EXPECT_EQ(res.g_r[i], 0.0) << "bin " << i;
    }
}

TEST(Rdf, PairAtExactlyTheCutOffIsLeftOut) {
    const Array3 pos = frames_of({{1, 1, 1, 5, 1, 1}});
    for (const auto& h : {cube(20.0), std::array<double, 9>{20, 0, 0, 2, 20, 0, 0, 0, 20}}) {
        const RdfCounts at_cutoff = frame_histogram(pos, cells_of(1, h), Rows{0}, Rows{1}, 4.0, 4, 0);
        EXPECT_EQ(at_cutoff, RdfCounts(4, 0));
        const RdfCounts inside = frame_histogram(pos, cells_of(1, h), Rows{0}, Rows{1}, 4.5, 9, 0);
        EXPECT_EQ(inside[8], 1u);
    }
}

TEST(Rdf, OnlyTheNearestImageCounts) {
    // In a 10 Å box no distance exceeds sqrt(3) * 5.
    const std::size_t n = 400;
    const Array3 pos = random_frames(2, n, 0.0, 10.0, 5);
    const Rows all = all_rows(n);
    const RdfResult res = compute_rdf_core(pos, cells_of(2, cube(10.0)), all, all, 12.0, 24);
    for (std::size_t i = 18; i < 24; ++i) EXPECT_EQ(res.g_r[i], 0.0) << "bin " << i;
    EXPECT_GT(res.g_r[9], 0.5);
}

}  // namespace
}  // namespace zorq
