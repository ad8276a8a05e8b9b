// PNG encoding, from several threads at once as the live server does it (its
// frames and its whole pictures, at other levels).
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "png_writer.h"

namespace {

TEST(PngBytes, ThreadsEncodingAtTheirOwnLevelsEachGetTheirOwnPicture) {
    constexpr int width = 160, height = 120;
    std::vector<std::uint32_t> pixels(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = static_cast<std::uint32_t>((x * 7) ^ (y * 13)) * 0x010203u & 0xFFFFFF;
    auto encode = [&](int level) { return host::png_bytes(pixels.data(), width, width, height, level); };
    const std::string fast = encode(host::png_level_fast), small = encode(9);
    ASSERT_FALSE(fast.empty());
    // Without distinct outputs, a thread that encoded at the other thread's level would go
    // unnoticed.
    ASSERT_NE(fast, small) << "the two levels give the same bytes: the test could not tell them apart";

    // The counter is atomic because both threads increment it.
    std::atomic<int> wrong{0};
    auto keep_encoding = [&](int level, const std::string& expected) {
        for (int i = 0; i < 150; ++i)
            if (encode(level) != expected) ++wrong;
    };
    // Both threads encode concurrently at different levels, and each compares its output against
    // its own single-threaded result.
    std::thread one(keep_encoding, host::png_level_fast, fast), other(keep_encoding, 9, small);
    one.join();
    other.join();
    EXPECT_EQ(wrong.load(), 0) << "pictures encoded at another thread's level";
}

}  // namespace
