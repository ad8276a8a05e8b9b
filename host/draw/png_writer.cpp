#include "png_writer.h"

#include <fstream>
#include <mutex>
#include <vector>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace host {

namespace {
// stb reads its compression level from a global while it encodes: setting
// it and encoding are one step under this lock, or a thread that sets
// another level changes a picture being encoded by another thread.
std::mutex stb_level;
}  // namespace

std::string png_bytes(const std::uint32_t* first_row, std::ptrdiff_t stride, int width, int height, int level) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row) {
        const std::uint32_t* in = first_row + row * stride;
        unsigned char* out = rgb.data() + static_cast<std::size_t>(row) * width * 3;
        for (int column = 0; column < width; ++column) {
            out[column * 3] = static_cast<unsigned char>(in[column] >> 16);
            out[column * 3 + 1] = static_cast<unsigned char>(in[column] >> 8);
            out[column * 3 + 2] = static_cast<unsigned char>(in[column]);
        }
    }
    std::string encoded;
    auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
    };
    std::lock_guard lock(stb_level);
    stbi_write_png_compression_level = level;
    if (!stbi_write_png_to_func(append, &encoded, width, height, 3, rgb.data(), width * 3)) encoded.clear();
    return encoded;
}

bool write_png(const Canvas& canvas, const std::filesystem::path& path, std::string& error) {
    GdiFlush();
    std::string encoded = png_bytes(canvas.row(0), canvas.width(), canvas.width(), canvas.height());
    if (encoded.empty()) {
        error = "the picture could not be encoded";
        return false;
    }
    std::ofstream file(path, std::ios::binary);
    file.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
    file.close();
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace host
