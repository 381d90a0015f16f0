#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace velmora::platform {

// The largest texture side the editor uploads.
inline constexpr std::uint32_t kMaxTextureSide = 16384;

// An uploaded texture, as the GUI toolkit names it.
using TextureId = std::uintptr_t;

// Makes textures from RGBA pixels: linear filtering, clamped to the edge, no
// mipmaps. UI thread only.
class TextureFactory {
  public:
    virtual ~TextureFactory() = default;
    [[nodiscard]] virtual std::expected<TextureId, std::string> create_rgba(
        std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) = 0;
    virtual void destroy(TextureId id) = 0;
};

// The byte count of a width × height RGBA image, checked before anything is
// uploaded: a zero or oversized side, a product that overflows, or a pixel
// buffer of another length is refused.
[[nodiscard]] std::expected<std::size_t, std::string> checked_rgba_size(std::uint32_t width,
                                                                        std::uint32_t height,
                                                                        std::size_t pixel_bytes);

}  // namespace velmora::platform
