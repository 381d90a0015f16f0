/*
 * Checks a texture's dimensions against its pixel buffer at four bytes a pixel, before anything is
 * uploaded. The checks go from empty to oversized to overflow to byte count, and the first failure
 * gives the error text.
 */
#include "velmora/platform/texture_factory.hpp"

#include <fmt/format.h>

#include "velmora/base/checked.hpp"

namespace velmora::platform {

std::expected<std::size_t, std::string> checked_rgba_size(std::uint32_t width, std::uint32_t height,
                                                          std::size_t pixel_bytes) {
    if (width == 0 || height == 0) {
        return std::unexpected(fmt::format("texture of {}×{} pixels is empty", width, height));
    }
    if (width > kMaxTextureSide || height > kMaxTextureSide) {
        return std::unexpected(fmt::format("texture of {}×{} pixels exceeds {} pixels a side",
                                           width, height, kMaxTextureSide));
    }
    const auto pixels = base::checked_mul(std::size_t{width}, height, "texture pixel count");
    // A failed first product is passed on, so one test below covers both multiplications.
    const auto product = pixels ? base::checked_mul(*pixels, 4, "texture byte count") : pixels;
    if (!product) {
        return std::unexpected(product.error().display());
    }
    const std::size_t bytes = *product;
    // The match must be exact: 4×4 needs 64 bytes, and 63 or 65 are refused.
    if (bytes != pixel_bytes) {
        return std::unexpected(fmt::format("texture of {}×{} pixels needs {} bytes, got {}", width,
                                           height, bytes, pixel_bytes));
    }
    return bytes;
}

}  // namespace velmora::platform
