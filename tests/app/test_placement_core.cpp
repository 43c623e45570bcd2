// Window placement rules: a window brought inside the work area of its monitor,
// and sizes scaled to a window's DPI.
#include "app/placement_core.h"

#include <gtest/gtest.h>

namespace {

struct Fit_case {
    const char *szWhat;
    PLACE_rect rc, rcWork, rcExpected;
};

TEST(Placement, window_is_brought_inside_the_work_area)
{
    const PLACE_rect work{0, 0, 1280, 994}; // a 1280 x 1024 screen with a task bar below
    const Fit_case qCases[] = {
        {"inside stays", {100, 100, 500, 400}, work, {100, 100, 500, 400}},
        {"whole work area stays", work, work, work},
        // The live data view as it opened beside a narrow main window: left of the
        // screen and below its bottom edge.
        {"left and below", {-40, 463, 882, 1043}, work, {0, 414, 922, 994}},
        {"right edge", {1000, 10, 1400, 200}, work, {880, 10, 1280, 200}},
        {"above", {10, -30, 210, 70}, work, {10, 0, 210, 100}},
        {"wider than the work area is shrunk", {-100, 20, 1500, 220}, work, {0, 20, 1280, 220}},
        {"higher than the work area is shrunk", {30, 500, 130, 1600}, work, {30, 0, 130, 994}},
        {"second monitor to the right", {1200, 50, 1500, 350}, {1280, 0, 2560, 1024}, {1280, 50, 1580, 350}},
        {"monitor left of the first", {-300, 50, 100, 350}, {-1024, 0, 0, 768}, {-400, 50, 0, 350}},
        {"empty work area leaves it", {-40, 463, 882, 1043}, {0, 0, 0, 0}, {-40, 463, 882, 1043}},
    };
    for (const Fit_case &c : qCases) {
        const PLACE_rect r = Place_inside(c.rc, c.rcWork);
        EXPECT_EQ(r.left, c.rcExpected.left) << c.szWhat;
        EXPECT_EQ(r.top, c.rcExpected.top) << c.szWhat;
        EXPECT_EQ(r.right, c.rcExpected.right) << c.szWhat;
        EXPECT_EQ(r.bottom, c.rcExpected.bottom) << c.szWhat;
        if (c.rcWork.right > c.rcWork.left) {
            EXPECT_TRUE(bPlace_inside(r, c.rcWork)) << c.szWhat;
        }
    }
}

TEST(Placement, inside_test_counts_every_edge)
{
    const PLACE_rect work{0, 0, 1280, 994};
    EXPECT_TRUE(bPlace_inside({0, 0, 1280, 994}, work));
    EXPECT_FALSE(bPlace_inside({-1, 0, 100, 100}, work));
    EXPECT_FALSE(bPlace_inside({0, -1, 100, 100}, work));
    EXPECT_FALSE(bPlace_inside({0, 0, 1281, 100}, work));
    EXPECT_FALSE(bPlace_inside({0, 0, 100, 995}, work));
}

TEST(Placement, sizes_scale_with_the_dpi)
{
    EXPECT_EQ(iPlace_scale(450, 96), 450);
    EXPECT_EQ(iPlace_scale(450, 144), 675);
    EXPECT_EQ(iPlace_scale(85, 144), 128); // 127.5 rounds up
    EXPECT_EQ(iPlace_scale(25, 120), 31);  // 31.25
    EXPECT_EQ(iPlace_scale(-20, 144), -30);
    EXPECT_EQ(iPlace_scale(450, 0), 450);
}

} // namespace
