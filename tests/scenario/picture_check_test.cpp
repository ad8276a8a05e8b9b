// A picture against the stored one: the tolerances, a size that differs,
// the difference picture, and a PNG written and read back the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "picture_check.h"

namespace {

using host::scenario::Picture;

// Builds a width by height picture with every pixel set to `colour`; the width is widened to
// size_t before the multiply, so the pixel count is computed in that type rather than in int.
Picture filled(int width, int height, std::uint32_t colour) {
    return {width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, colour)};
}

TEST(PictureCheck, CountsThePixelsPastTheChannelTolerance) {
    Picture stored = filled(4, 3, 0x102030);
    Picture actual = stored;
    actual.pixels[0] = 0x102033;   // blue off by 3
    actual.pixels[5] = 0x172030;   // red off by 7
    actual.pixels[11] = 0x1020FF;  // blue off by 207
    struct Case {
        int channel;
        long changed;
    };
    // A pixel counts only when a channel differs by more than the tolerance: at 0 all three
    // changed pixels count, at 3 the blue-by-3 one passes (3 is not past 3), at 7 the red-by-7 one
    // passes too, and at 207 none is left, while `largest` stays 207 whatever the tolerance.
    for (auto [channel, changed] : {Case{0, 3}, Case{3, 2}, Case{7, 1}, Case{207, 0}}) {
        SCOPED_TRACE(channel);
        auto difference = host::scenario::compare(stored, actual, channel);
        EXPECT_TRUE(difference.same_size);
        EXPECT_EQ(difference.changed, changed);
        EXPECT_EQ(difference.largest, 207);
    }
    // The 3 x 4 picture has the same 12 pixels as the 4 x 3 one but another shape, so even the
    // widest tolerance of 255 reports the sizes as different.
    EXPECT_FALSE(host::scenario::compare(stored, filled(3, 4, 0x102030), 255).same_size);
}

TEST(PictureCheck, DifferencePictureIsRedWhereChangedOverGrey) {
    Picture stored = filled(3, 1, 0x000000);
    stored.pixels[2] = 0xFFFFFF;
    Picture actual = stored;
    actual.pixels[1] = 0x00FF00;
    Picture diff = host::scenario::difference_picture(stored, actual, 0);
    ASSERT_EQ(diff.pixels.size(), 3u);
    EXPECT_EQ(diff.pixels[1], 0xFF0000u);
    // Unchanged pixels come out grey, with red, green and blue equal.
    for (std::uint32_t grey : {diff.pixels[0], diff.pixels[2]}) {
        EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
        EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
    }
    // Stored black and white must keep their order in the grey.
    EXPECT_LT(diff.pixels[0] & 0xFF, diff.pixels[2] & 0xFF);  // darker stays darker
    // A larger picture: what the stored one does not cover is changed.
    Picture wider = filled(4, 1, 0);
    // The stored picture is 3 wide, so pixel 3 of the 4-wide one has nothing to match and is red
    // even at tolerance 255.
    EXPECT_EQ(host::scenario::difference_picture(stored, wider, 255).pixels[3], 0xFF0000u);
}

TEST(PictureCheck, WritesAndReadsBackTheSamePixels) {
    Picture picture = filled(5, 2, 0x123456);
    picture.pixels[7] = 0xFEDCBA;
    auto file = std::filesystem::temp_directory_path() / "picture_check_test" / "p.png";
    std::string error;
    ASSERT_TRUE(host::scenario::write_picture(picture, file, error)) << error;
    auto read = host::scenario::read_png(file, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->width, 5);
    EXPECT_EQ(read->height, 2);
    EXPECT_EQ(read->pixels, picture.pixels);
    // Asked for 3 x 5 from (1, 1), the crop keeps only the one row left below row 1; its pixel 1
    // is source pixel (2, 1), index 7, the changed one.
    Picture part = host::scenario::crop(picture, 1, 1, 3, 5);
    EXPECT_EQ(part.width, 3);
    EXPECT_EQ(part.height, 1);
    EXPECT_EQ(part.pixels[1], 0xFEDCBAu);
    std::filesystem::path not_png = file.parent_path() / "not.png";
    { std::ofstream(not_png) << "text"; }
    EXPECT_FALSE(host::scenario::read_png(not_png, error));
    EXPECT_NE(error.find("no PNG"), std::string::npos) << error;
}

}  // namespace
