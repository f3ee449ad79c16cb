#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "core/builder/contacts.hpp"

using namespace zorq;

TEST(ContactGrid, NearestImageInABoxAndPlainDistanceInOpenSpace) {
    const Vec3 placed{0.5, 0.5, 0.5};
    struct Case {
        Vec3 p;
        bool in_box, in_open;
    };
    // A 12 Å box with reach 1.6 Å: 7 cells of 1.714 Å along each edge.
    const std::vector<Case> cases = {
        {{1.9, 0.5, 0.5}, true, true},      // 1.4 Å away
        {{2.2, 0.5, 0.5}, false, false},    // 1.7 Å, in the next cell
        {{11.5, 0.5, 0.5}, true, false},    // 1.0 Å through the x face
        {{11.6, 11.6, 11.6}, true, false},  // 1.56 Å through the corner
        {{-0.5, 0.5, 0.5}, true, true},     // outside the box: its image
        {{24.4, 0.5, 0.5}, true, false},    // two boxes on
        {{0.5, 0.5, 6.5}, false, false},   {{std::numeric_limits<double>::quiet_NaN(), 0.5, 0.5}, false, false},
    };
    ContactGrid box(1.6, {12, 12, 12}), open(1.6);
    box.add(placed);
    open.add(placed);
    for (const Case& c : cases) {
        EXPECT_EQ(box.touches(c.p), c.in_box) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(open.touches(c.p), c.in_open) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(ContactGrid, SmallOrSingularBoxes) {
    // A box narrower than three cells, or than one, still finds each image
    // once; an edge that is not a positive number leaves space open.
    ContactGrid narrow(1.6, {2.0, 30, 30});
    narrow.add({0.2, 5, 5});
    EXPECT_TRUE(narrow.touches({1.9, 5, 5}));   // 0.3 Å through the face
    EXPECT_FALSE(narrow.touches({1.1, 5, 7}));  // 2.2 Å
    ContactGrid flat(1.6, {0.0, 12, 12});
    flat.add({0.2, 5, 5});
    EXPECT_TRUE(flat.touches({1.0, 5, 5}));
    EXPECT_FALSE(flat.touches({12.1, 5, 5}));
    // Non-finite points are never filed.
    flat.add({std::numeric_limits<double>::infinity(), 0, 0});
    EXPECT_FALSE(flat.touches({1e300, 0, 0}));
}
