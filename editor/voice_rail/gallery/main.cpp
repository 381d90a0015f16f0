// The voice rail's gallery: its scenes drawn in a real window for the
// end-to-end tests (run_gallery's options).
//   rail.cards     two cards side by side: channel 0 active, with a solid
//                  (0,128,255) portrait and a reading of 1.0; channel 1
//                  inactive, without portrait, muted, silent
//   rail.collapsed the drawer's collapsed line, channels 0 to 2 in use
//   rail.expanded  the expanded drawer over the same voices, channel 1
//                  active, no portraits

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/active_control.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"
#include "velmora/voice_rail/portrait_textures.hpp"
#include "velmora/voice_rail/strip_colours.hpp"
#include "velmora/voice_rail/voice_card_view.hpp"
#include "velmora/voice_rail/voice_mixer_view.hpp"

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

// Where the drawer lies in the window, in points: 400 down, or as far down as
// a smaller window lets it lie whole; the collapsed line's height, or the
// expanded drawer's.
constexpr float kDrawerTop = 400.0f;
constexpr float kCollapsedHeight = 28.0f;
constexpr float kExpandedHeight = 240.0f;

struct DrawerScene {
    bool expanded = false;
    vr::DocumentHandle document;
    std::string status;
    velmora::app_state::EditFlags edit;
    std::array<float, 16> readings{};
    std::optional<vr::PortraitTextures> textures;
    vr::RailActions actions;
    velmora::undo::UndoStack undo;
    velmora::undo::ControlSteps steps;

    explicit DrawerScene(bool open) : expanded(open) {
        auto doc = std::make_shared<velmora::score::ScoreDocument>();
        doc->casts[0].name = "Soprano";
        doc->casts[1].name = "Alto";
        doc->casts[2].name = "Tenor";
        doc->active_channel = velmora::score::MidiChannel{1};
        document = std::move(doc);
    }

    void draw(const velmora::gallery::SceneContext& context) {
        if (!textures) {
            textures.emplace(*context.textures);
        }
        const float scale = velmora::foundation::toolkit().scale;
        const float height = expanded ? kExpandedHeight : kCollapsedHeight;
        const float top = std::max(std::min(kDrawerTop, context.area.height() - height), 0.0f);
        ImGui::SetCursorScreenPos(ImVec2(0.0f, top * scale));
        ImGui::BeginChild("drawer", ImVec2(context.area.width() * scale, height * scale));
        vr::RailContext ctx{
            .document = document,
            .models_directory = "",
            .models = {},
            .language_modules = {},
            .status = status,
            .edit = edit,
            .undo = undo,
            .steps = steps,
            .readings = readings,
            .textures = *textures,
            .actions = actions,
        };
        (void)vr::show_voice_mixer(ctx, expanded);
        steps.end_frame(velmora::foundation::active_control());
        ImGui::EndChild();
    }
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    CardsScene cards;
    DrawerScene collapsed(false);
    DrawerScene expanded(true);
    const velmora::gallery::Scenes scenes{
        {"rail.cards", [&](const velmora::gallery::SceneContext& context) { cards.draw(context); }},
        {"rail.collapsed",
         [&](const velmora::gallery::SceneContext& context) { collapsed.draw(context); }},
        {"rail.expanded",
         [&](const velmora::gallery::SceneContext& context) { expanded.draw(context); }},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
