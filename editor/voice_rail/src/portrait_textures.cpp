/*
 * Uploads a portrait's pixels on the first request and returns the remembered texture for its key
 * afterwards.
 */
#include "velmora/voice_rail/portrait_textures.hpp"

#include "velmora/base/log.hpp"

namespace velmora::voice_rail {

std::optional<platform::TextureId> PortraitTextures::texture(const PortraitAsset& asset) {
    // Nothing is stored for an asset without an image, so its key can still be uploaded later.
    if (asset.image == nullptr) {
        return std::nullopt;
    }
    if (const auto it = textures_.find(asset.key); it != textures_.end()) {
        return it->second;
    }
    const image::RgbaImage& image = *asset.image;
    auto made = factory_->create_rgba(image.width, image.height, image.pixels);
    std::optional<platform::TextureId> texture;
    if (made) {
        texture = *made;
    } else {
        base::log_event(base::LogLevel::Warn, "velmora::voice_rail", "voice portrait upload failed",
                        {{"name", "velmora_voice_portrait_" + asset.key}, {"error", made.error()}});
    }
    // A failed upload is stored too, as an empty optional, so it is not retried or logged in every
    // frame.
    textures_.emplace(asset.key, texture);
    return texture;
}

}  // namespace velmora::voice_rail
