// A picture against the stored one: how many pixels differ by more than a
// channel tolerance, and the picture that shows where.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "live_panel.h"

namespace host::scenario {

using live::Picture;

// A PNG file as pixels, or the reason it cannot be read.
std::optional<Picture> read_png(const std::filesystem::path& file, std::string& error);

struct PictureDifference {
    bool same_size = true;
    long changed = 0;  // pixels whose red, green or blue differs by more than the tolerance
    int largest = 0;   // the largest channel difference of any pixel
};

PictureDifference compare(const Picture& stored, const Picture& actual, int channel);

// The stored picture in grey, with each pixel that differs by more than
// `channel` in red; of the actual picture's size where the sizes differ.
Picture difference_picture(const Picture& stored, const Picture& actual, int channel);

// A part of a picture, within it.
Picture crop(const Picture& picture, int x, int y, int width, int height);

// Writes the picture as the live panel encodes it; false with the reason.
bool write_picture(const Picture& picture, const std::filesystem::path& file, std::string& error);

}  // namespace host::scenario
