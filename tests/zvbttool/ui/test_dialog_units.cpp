#include <gtest/gtest.h>

#include "zvbttool/ui/dialog_units.h"

namespace test_dialog_units {

using zvbttool::dialog_units;

TEST(dialog_units, converts_with_rounding_to_the_nearest_pixel)
{
    const dialog_units du(6, 13);  // an 8-point dialog font at 96 dpi
    EXPECT_EQ(du.x(316), 474);
    EXPECT_EQ(du.y(75), 122);  // 121.875
    EXPECT_EQ(du.y(4), 7);     // 6.5 rounds up
    EXPECT_EQ(du.x(-3), -5);   // -4.5 rounds away from zero
    EXPECT_EQ(du.size(316, 75), QSize(474, 122));
}

TEST(dialog_units, rectangles_share_edges_with_their_neighbours)
{
    const dialog_units du(7, 15);
    const QRect ok = du.rect(205, 54, 50, 14);
    const QRect cancel = du.rect(259, 54, 50, 14);
    EXPECT_EQ(ok.left(), du.x(205));
    EXPECT_EQ(ok.right() + 1, du.x(255));
    EXPECT_EQ(ok.bottom() + 1, du.y(68));
    EXPECT_EQ(cancel.left() - (ok.right() + 1), du.x(259) - du.x(255));
    // Two controls that touch in units touch in pixels.
    EXPECT_EQ(du.rect(0, 0, 3, 5).right() + 1, du.rect(3, 0, 3, 5).left());
}

}  // namespace
