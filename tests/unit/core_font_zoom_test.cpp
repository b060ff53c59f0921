#include "core/font_zoom.h"

#include <gtest/gtest.h>

using namespace pelmar;

TEST(FontZoom, GrowsByATenthRoundingHalfToEven)
{
    struct Case {
        int size, grown;
    } cases[] = {
        {47, 52},                   // 51.7
        {15, 16},                   // 16.5: the even neighbour, where naive floating point gives 17
        {25, 28},                   // 27.5
        {10, 11}, {5, 6},   {1, 1}, // 1.1
        {48, 48}, {60, 60},         // at or above the limit nothing changes
    };
    for (const Case& c : cases)
        EXPECT_EQ(grownFontSize(c.size), c.grown) << "size " << c.size;
}

TEST(FontZoom, ShrinksByATenthRoundingHalfToEven)
{
    struct Case {
        int size, shrunk;
    } cases[] = {
        {15, 14},         // 13.5
        {25, 22},         // 22.5
        {10, 9},  {6, 5}, // 5.4
        {5, 5},   {3, 3}, // at or below the limit nothing changes
        {48, 43},         // 43.2
    };
    for (const Case& c : cases)
        EXPECT_EQ(shrunkFontSize(c.size), c.shrunk) << "size " << c.size;
}

TEST(FontZoom, RoundsNegativeTenthsSymmetrically)
{
    EXPECT_EQ(roundTenthsHalfEven(-165), -16);
    EXPECT_EQ(roundTenthsHalfEven(-175), -18);
    EXPECT_EQ(roundTenthsHalfEven(-164), -16);
}
