#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "support/vec.hpp"

using namespace zorq;

TEST(Vec, RoundHalfAwayMatchesTheLibrary) {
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
        EXPECT_EQ(std::signbit(round_half_away(x)), std::signbit(std::round(x))) << x;
    }
    EXPECT_TRUE(std::isnan(round_half_away(std::nan(""))));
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
