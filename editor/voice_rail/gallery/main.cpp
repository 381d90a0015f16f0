// The voice rail's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options).
//   rail.cards  two cards side by side: channel 0 active, with a solid
//               (0,128,255) portrait and a reading of 1.0; channel 1
//               inactive, without portrait, muted, silent

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/toolkit.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"
#include "velmora/voice_rail/portrait_textures.hpp"
#include "velmora/voice_rail/strip_colours.hpp"
#include "velmora/voice_rail/voice_card_view.hpp"

namespace {

namespace vr = velmora::voice_rail;

// Where the scene's first card begins, in points; the second follows 12
// points to its right.
constexpr ImVec2 kFirstCard(24.0f, 24.0f);
constexpr float kCardStep = vr::kStripMetrics.strip_width + 12.0f;

vr::PortraitAsset solid_portrait() {
    velmora::image::RgbaImage image{64, 64, {}};
    for (int i = 0; i < 64 * 64; ++i) {
        image.pixels.insert(image.pixels.end(), {0, 128, 255, 255});
    }
    const velmora::foundation::Rgba accent = vr::portrait_accent(image);
    return vr::PortraitAsset{"GALLERY_SOLID",
                             std::make_shared<const velmora::image::RgbaImage>(std::move(image)),
                             accent};
}

struct CardsScene {
    velmora::score::VocalCast lead;
    velmora::score::VocalCast muted;
    vr::PortraitAsset portrait = solid_portrait();
    vr::PortraitAsset placeholder{"GALLERY_NONE", nullptr, vr::kDefaultAccent};
    std::optional<vr::PortraitTextures> textures;

    CardsScene() { muted.mute = true; }

    void draw(const velmora::gallery::SceneContext& context) {
        if (!textures) {
            textures.emplace(*context.textures);
        }
        const float scale = velmora::foundation::toolkit().scale;
        ImGui::SetCursorScreenPos(ImVec2(kFirstCard.x * scale, kFirstCard.y * scale));
        (void)vr::show_voice_card(vr::VoiceCardParams{
            .cast = lead,
            .channel = 0,
            .asset = portrait,
            .strip_colour = vr::strip_colour(portrait.accent, true),
            .active = true,
            .reading = 1.0f,
            .textures = *textures,
        });
        ImGui::SetCursorScreenPos(ImVec2((kFirstCard.x + kCardStep) * scale, kFirstCard.y * scale));
        (void)vr::show_voice_card(vr::VoiceCardParams{
            .cast = muted,
            .channel = 1,
            .asset = placeholder,
            .strip_colour = vr::strip_colour(placeholder.accent, false),
            .active = false,
            .reading = 0.0f,
            .textures = *textures,
        });
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    CardsScene cards;
    const velmora::gallery::Scenes scenes{
        {"rail.cards", [&](const velmora::gallery::SceneContext& context) { cards.draw(context); }},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
