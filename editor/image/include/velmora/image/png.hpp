#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "velmora/image/rgba_image.hpp"

namespace velmora::image {

// Writes one 8-bit RGBA image, not interlaced, with libpng's default
// compression and filters, creating or truncating the file. `pixels` holds
// width × height × 4 bytes. Errors carry the system's message or libpng's.
[[nodiscard]] std::expected<void, std::string> write_png_rgba(const std::filesystem::path& path,
                                                              std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::span<const std::uint8_t> pixels);

// What a decoded image may take.
struct PngLimits {
    std::uint32_t max_width = 16384;
    std::uint32_t max_height = 16384;
    std::size_t max_bytes = 256u << 20;  // of the decoded RGBA pixels
};

// Decodes a PNG of any colour type and depth into 8-bit RGBA. The header is
// checked against `limits` before the pixels are allocated.
[[nodiscard]] std::expected<RgbaImage, std::string> decode_png_rgba(
    std::span<const std::uint8_t> bytes, const PngLimits& limits = {});

}  // namespace velmora::image
