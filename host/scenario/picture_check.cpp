/*
 * Reads PNG files into packed pixels, compares two pictures channel by channel against a
 * tolerance, draws a grey-and-red picture of where they differ, crops pictures and writes them
 * through the live panel's encoder. A Picture holds width times height pixels row by row, each as
 * 0xRRGGBB with red in bits 16 to 23. channel_difference is the one measure behind both compare
 * and difference_picture, so the count of changed pixels and the red marks agree. A check reads
 * the stored picture, compares it with the actual one, and can write the difference picture or a
 * crop of either.
 */
#include "picture_check.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#include "bounded_file.h"

namespace host::scenario {

namespace {

// A stored picture is one window at most (2048 by 2048 pixels).
constexpr std::uintmax_t most_png_bytes = 64u * 1024 * 1024;

// Largest absolute difference of the red, green and blue bytes, ignoring the top byte. For
// example, 0x102030 against 0x10FF30 gives max(0, 223, 0) = 223.
int channel_difference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift : {0, 8, 16})
        largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return largest;
}

}  // namespace

std::optional<Picture> read_png(const std::filesystem::path& file, std::string& error) {
    std::string bytes;
    // The file size is bounded before decoding, so an oversized file is refused without reading it
    // into memory.
    if (std::string why = read_bounded(file, most_png_bytes, bytes); !why.empty()) {
        error = why;
        return std::nullopt;
    }
    int width = 0, height = 0, channels = 0;
    // Asking stb for 3 components makes it convert grey or alpha pictures to RGB, so the buffer
    // always has 3 bytes a pixel and alpha is dropped. The file's own channel count is ignored.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                            &width, &height, &channels, 3);
    if (!pixels) {
        error = std::string("it is no PNG picture that can be read (") + stbi_failure_reason() + ")";
        return std::nullopt;
    }
    Picture picture;
    picture.width = width;
    picture.height = height;
    // The cast to size_t comes before the multiplication, so a large width times height does not
    // overflow int.
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = std::uint32_t{pixels[i * 3]} << 16 | std::uint32_t{pixels[i * 3 + 1]} << 8 | pixels[i * 3 + 2];
    // The stb buffer is freed only after every pixel has been copied into the Picture.
    stbi_image_free(pixels);
    return picture;
}

PictureDifference compare(const Picture& stored, const Picture& actual, int channel) {
    PictureDifference difference;
    // On a size mismatch, changed and largest stay 0, so callers must look at same_size first.
    if (stored.width != actual.width || stored.height != actual.height) {
        difference.same_size = false;
        return difference;
    }
    for (std::size_t i = 0; i < stored.pixels.size(); ++i) {
        int d = channel_difference(stored.pixels[i], actual.pixels[i]);
        difference.largest = std::max(difference.largest, d);
        // The tolerance is exclusive: with channel 2, a difference of 2 passes and 3 counts as
        // changed.
        if (d > channel) ++difference.changed;
    }
    return difference;
}

Picture difference_picture(const Picture& stored, const Picture& actual, int channel) {
    Picture out;
    out.width = actual.width;
    out.height = actual.height;
    // The output has the actual picture's size. Where the actual picture is larger, pixels beyond
    // the stored one are marked red; where it is smaller, the stored picture's extra pixels are
    // not shown.
    out.pixels.assign(static_cast<std::size_t>(out.width) * out.height, 0);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            std::size_t at = static_cast<std::size_t>(y) * out.width + x;
            bool inside = x < stored.width && y < stored.height;
            std::uint32_t was = inside ? stored.pixels[static_cast<std::size_t>(y) * stored.width + x] : 0;
            if (!inside || channel_difference(was, actual.pixels[at]) > channel) {
                out.pixels[at] = 0xFF0000;
                continue;
            }
            // Grey, and lighter, so that the red stands out.
            unsigned luma = (((was >> 16) & 0xFF) * 299 + ((was >> 8) & 0xFF) * 587 + (was & 0xFF) * 114) / 1000;
            // Maps luma 0..255 onto 96..255, keeping grey away from black: 255 * 5 / 8 = 159 gives
            // 255, and black gives 96.
            unsigned grey = 96 + luma * 5 / 8;
            out.pixels[at] = grey << 16 | grey << 8 | grey;
        }
    return out;
}

Picture crop(const Picture& picture, int x, int y, int width, int height) {
    // The clamps keep the rectangle inside the picture. On a picture 100 wide, x = -5 becomes 0,
    // and x = 90 with width 20 keeps width 10. A start past the edge gives an empty picture.
    x = std::clamp(x, 0, picture.width);
    y = std::clamp(y, 0, picture.height);
    width = std::clamp(width, 0, picture.width - x);
    height = std::clamp(height, 0, picture.height - y);
    Picture out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        std::copy_n(&picture.pixels[static_cast<std::size_t>(y + row) * picture.width + x], width,
                    &out.pixels[static_cast<std::size_t>(row) * width]);
    return out;
}

bool write_picture(const Picture& picture, const std::filesystem::path& file, std::string& error) {
    // The whole picture is encoded, from 0,0 to its full width and height.
    std::string png = live::encode_png(picture, 0, 0, picture.width, picture.height);
    std::error_code ignored;
    // Failures to create the folder are ignored here; they show up as the file failing to open
    // below.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    // An empty encoding counts as failure too, and it gets the same message as a failed write.
    if (png.empty() || !out.write(png.data(), static_cast<std::streamsize>(png.size())) || !out.flush()) {
        error = file.string() + " cannot be written";
        return false;
    }
    return true;
}

}  // namespace host::scenario
