/*
 * Checks round_half_away and remainder_of_one against std::round and std::fmod, matching both the
 * value and the sign of zero. The inputs are hand-picked edge values plus seeded random draws.
 * round_half_away_near is checked only on small values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "support/periodic.hpp"
#include "support/vec.hpp"

using namespace zorq;

TEST(Vec, RoundHalfAwayMatchesTheLibrary) {
    // 0.49999999999999994 is the largest double below 0.5 and must give 0, although adding 0.5 to
    // it rounds up to 1.0 in double arithmetic. 4503599627370495.5 is 2^52 minus 0.5, the largest
    // magnitude at which a half still occurs. The halves near 2147483647 give results at and
    // beyond the 32-bit integer range.
    const double cases[] = {0.5,
                            -0.5,
                            1.5,
                            -1.5,
                            2.5,
                            0.49999999999999994,
                            -0.49999999999999994,
                            0.0,
                            -0.0,
                            -0.3,
                            1e-300,
                            4503599627370495.5,
                            2147483646.5,
                            2147483647.5,
                            -2147483648.5,
                            1e300,
                            std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
    for (double x : cases) {
        EXPECT_EQ(round_half_away(x), std::round(x)) << x;
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign bit is compared on its own; -0.3,
        // for one, must give -0.0.
        EXPECT_EQ(std::signbit(round_half_away(x)), std::signbit(std::round(x))) << x;
    }
    EXPECT_TRUE(std::isnan(round_half_away(std::nan(""))));
    // A fixed seed gives the same random cases on every run.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> d(-50.0, 50.0);
    for (int k = 0; k < 100000; ++k) {
        double x = d(gen);
        ASSERT_EQ(round_half_away(x), std::round(x)) << x;
    }
    // The short form below its limit, sign of zero included.
    for (double x : {0.5, -0.5, 0.49999999999999994, -0.49999999999999994, 1.4999999999999998, -1.4999999999999998, 1.0,
                     -0.0, 0.0, -0.3, 0.7, 1e-300}) {
        EXPECT_EQ(round_half_away_near(x), std::round(x)) << x;
        EXPECT_EQ(std::signbit(round_half_away_near(x)), std::signbit(std::round(x))) << x;
    }
}

TEST(Cell, RemainderOfOneIsTheLibrarysFmod) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> cases = {0.0,
                                 -0.0,
                                 1.0,
                                 -1.0,
                                 2.0,
                                 -3.0,
                                 0.25,
                                 -0.25,
                                 1.5,
                                 -2.75,
                                 1e-300,
                                 -1e-300,
                                 4503599627370495.5,
                                 -4503599627370495.5,
                                 4503599627370496.0,
                                 1e300,
                                 -1e300,
                                 0.9999999999999999,
                                 -0.9999999999999999};
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> d(-1e6, 1e6);
    for (int k = 0; k < 10000; ++k) cases.push_back(d(gen));
    for (double x : cases) {
        // fmod keeps the sign of x, so -2.75 gives -0.75 and -0.0 gives -0.0. Beyond 2^52 every
        // double is whole and the result is 0.
        const double want = std::fmod(x, 1.0);
        ASSERT_EQ(remainder_of_one(x), want) << x;
        ASSERT_EQ(std::signbit(remainder_of_one(x)), std::signbit(want)) << x;
    }
    // Infinite and NaN inputs give NaN, which the equality loop above cannot check because NaN
    // never compares equal.
    EXPECT_TRUE(std::isnan(remainder_of_one(inf)));
    EXPECT_TRUE(std::isnan(remainder_of_one(-inf)));
    EXPECT_TRUE(std::isnan(remainder_of_one(std::nan(""))));
}
