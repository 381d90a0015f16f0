#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "velmora/platform/texture_factory.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"

namespace velmora::voice_rail {

// The textures of the portraits drawn so far, by portrait key: each image is
// uploaded once, at its first draw, and kept while the map lives. A failed
// upload is logged once (WARN "voice portrait upload failed", target
// velmora::voice_rail, fields `name` "velmora_voice_portrait_{key}" and
// `error`) and the voice keeps its placeholder. The textures die with the
// window's GL context, which outlives the map. UI thread only.
class PortraitTextures {
  public:
    explicit PortraitTextures(platform::TextureFactory& factory) : factory_(&factory) {}

    // The texture of the asset's image, uploaded now when it is the key's
    // first; none without an image or after a failed upload.
    [[nodiscard]] std::optional<platform::TextureId> texture(const PortraitAsset& asset);
    [[nodiscard]] std::size_t size() const { return textures_.size(); }

  private:
    platform::TextureFactory* factory_;
    std::unordered_map<std::string, std::optional<platform::TextureId>> textures_;
};

}  // namespace velmora::voice_rail
