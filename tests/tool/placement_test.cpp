// The panel's one geometry: which panel pixels show a part of a gauge's own
// picture, drawn at its size or scaled, checked pixel by pixel.
#include <gtest/gtest.h>

#include "placement.h"

namespace {

using host::Placement;
using host::Rect;

// The smallest rectangle of panel pixels whose source pixel lies in `area`.
Rect showing_by_pixels(const Placement& placement, const Rect& area) {
    // The result grows by uniting each matching one-pixel rectangle, so it is the bounding box of
    // every panel pixel whose source pixel falls in `area`. This is a brute-force reference that
    // on_panel is checked against.
    Rect found;
    // Only the placement's own pixels are visited, from x up to x + width - 1 and likewise for y.
    for (int y = placement.y; y < placement.y + placement.height; ++y)
        for (int x = placement.x; x < placement.x + placement.width; ++x)
            if (area.contains(placement.source_x(x), placement.source_y(y))) found = found.unite({x, y, 1, 1});
    return found;
}

TEST(Placement, APictureChangeShowsInExactlyThePanelPixelsThatShowIt) {
    struct Case {
        const char* name;
        int source_width, source_height;
        std::optional<int> asked_width;
    };
    const Case cases[] = {
        {"at its own size", 20, 26, std::nullopt},
        {"halved", 350, 90, 175},
        {"a little larger", 303, 306, 311},
        {"three times", 20, 26, 60},
        {"to an odd width", 303, 306, 97},
    };
    // The 1x1 areas at 0,0 and 19,25 sit on the corners of the 20x26 picture, and {0, 0, 20, 26}
    // covers it whole. For the larger pictures these areas lie inside.
    const Rect areas[] = {{0, 0, 1, 1}, {5, 3, 7, 9}, {0, 0, 20, 26}, {13, 21, 7, 5}, {19, 25, 1, 1}};
    for (const auto& c : cases) {
        host::DrawnSize drawn = host::drawn_size(c.source_width, c.source_height, c.asked_width);
        // The offset of 40,30 keeps panel and source coordinates apart, so a mapping that forgets
        // the offset fails.
        Placement placement{40, 30, drawn.width, drawn.height, c.source_width, c.source_height};
        for (const Rect& area : areas) {
            Rect expected = showing_by_pixels(placement, area);
            Rect seen = host::on_panel(placement, area);
            EXPECT_EQ(seen, expected) << c.name << ", area " << area.x << "," << area.y << " " << area.width << "x"
                                      << area.height << ": on_panel gives " << seen.x << "," << seen.y << " "
                                      << seen.width << "x" << seen.height << ", the pixels " << expected.x << ","
                                      << expected.y << " " << expected.width << "x" << expected.height;
        }
    }
}

TEST(Placement, AClickOnTheEdgeBelongsToTheGaugeInsideAndNotBeyond) {
    // A 350x90 picture is drawn at half size, so holds covers x 40 to 214 and y 30 to 74.
    Placement placement{40, 30, 175, 45, 350, 90};
    EXPECT_TRUE(placement.holds(40, 30));
    EXPECT_TRUE(placement.holds(214, 74));
    EXPECT_FALSE(placement.holds(215, 74));
    EXPECT_FALSE(placement.holds(214, 75));
    EXPECT_FALSE(placement.holds(39, 30));
    // The last column's offset is 174, and 174 * 350 / 175 = 348. Likewise the last row gives 44 *
    // 90 / 45 = 88.
    EXPECT_EQ(placement.source_x(214), 348);
    EXPECT_EQ(placement.source_y(74), 88);
}

TEST(Placement, AGaugeAskedToAWidthKeepsItsProportions) {
    // 90 * 175 / 350 = 45, and 306 * 311 / 303 = 314.08 rounds down to 314.
    EXPECT_EQ(host::drawn_size(350, 90, 175).height, 45);
    EXPECT_EQ(host::drawn_size(303, 306, 311).height, 314);
    // 2 * 10 / 350 is below one, so the height is clamped up to 1.
    EXPECT_EQ(host::drawn_size(350, 2, 10).height, 1) << "never less than one pixel";
    EXPECT_EQ(host::drawn_size(20, 26, std::nullopt).width, 20);
}

}  // namespace
