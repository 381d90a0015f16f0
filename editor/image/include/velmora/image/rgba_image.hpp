#pragma once

#include <cstdint>
#include <vector>

namespace velmora::image {

// An 8-bit RGBA image, rows from the top, four bytes a pixel.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

}  // namespace velmora::image
