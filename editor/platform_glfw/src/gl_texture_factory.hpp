#pragma once

#include "velmora/platform/texture_factory.hpp"

namespace velmora::platform_glfw {

// Textures of the window's OpenGL context. UI thread only.
class GlTextureFactory final : public platform::TextureFactory {
  public:
    [[nodiscard]] std::expected<platform::TextureId, std::string> create_rgba(
        std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels) override;
    void destroy(platform::TextureId id) override;
};

}  // namespace velmora::platform_glfw
