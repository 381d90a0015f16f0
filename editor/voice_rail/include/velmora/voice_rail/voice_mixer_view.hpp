#pragma once

// The voice rail unit: the bottom drawer's body (this header: `show_voice_mixer`, `RailContext`,
// `RailActions`, `drawer_toggle_button`), its voice cards with portrait and mixer strip
// (voice_card_view.hpp: `show_voice_card`), which channels it shows (channel_use.hpp:
// `has_metadata`, `channels_in_use`, `first_free_channel`) and the cast edits of its menus
// (cast_edits.hpp: `apply_model`, `synthesis_differs`, `duplicate_channel`,
// `delete_reference_voice`); the strip's sizes and card layout (strip_layout.hpp), meter
// (meter.hpp), fader (fader.hpp), pan knob (pan_knob.hpp) and colours (strip_colours.hpp:
// `strip_colour`, `portrait_radius`); portraits: the key of a cast (portrait_key.hpp), the decoded
// portraits and their process-wide cache (portrait_asset.hpp: `PortraitAsset`, `PortraitCache`,
// `portrait_asset`), their textures (portrait_textures.hpp) and their drawing (portrait_image.hpp).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "velmora/app_state/edit_flags.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/score/document.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/undo/control_steps.hpp"
#include "velmora/voice_rail/portrait_textures.hpp"

namespace velmora::voice_rail {

// The shared document the application holds; every handle it holds owns a
// non-const document.
using DocumentHandle = std::shared_ptr<const score::ScoreDocument>;

// What the rail asks of the application after drawing; tests record them.
struct RailActions {
    // Queues the removal of the channel's stored reference recording, with
    // this frame's document (the application adds its own paths and render
    // settings, and the status label "Deleting reference voice…").
    std::function<void(std::uint8_t channel, DocumentHandle document)> submit_reference_deletion;
    std::function<void(std::uint8_t channel)> apply_default_f0fxp;
    std::function<void(std::span<const std::uint8_t> channels)> invalidate_audition_channels;
    std::function<void()> publish_audition_mix_params;
    // The host discovers the application's paths and reloads with them.
    std::function<void()> reload_language_engine;
    std::function<void()> repaint_now;
};

// What the host hands the rail each frame.
struct RailContext {
    DocumentHandle& document;
    std::string_view models_directory;
    settings::ModelNameMode model_name_mode = settings::ModelNameMode::Romanized;
    std::span<const models::ModelMetadata> models;
    // The enabled language modules: (package id, label).
    std::span<const std::pair<std::string, std::string>> language_modules;
    // Whether the project has a file; a reference recording lives only there.
    bool has_project_file = false;
    std::string& status;
    app_state::EditFlags& edit;
    // Each gesture that changes the document records one step here.
    undo::UndoStack& undo;
    undo::ControlSteps& steps;
    // The displayed voice readings, channel k at k.
    const std::array<float, 16>& readings;
    PortraitTextures& textures;
    const RailActions& actions;
};

inline constexpr const char* kNoReferenceStorage = "Reference voice has no project storage";

// The drawer's toggle: the caret down (expanded) or up at 13 points in a
// button of at least 22 × 22, hover text "Collapse voice drawer" or "Expand
// voice drawer"; true on a click.
bool drawer_toggle_button(bool expanded);

// The bottom drawer's body. Collapsed: one line at most 28 points high (the
// toggle, the microphone glyph, "VOICE MIX" and "{} active"). Expanded: that
// header with "+ Voice" and the hint, a separator, and the cards of the
// channels in use side by side in the horizontal scroll area
// "voice_mixer_scroll". The casts are copied and the document made unique
// first; the channels in use are taken before anything draws, so a voice
// added this frame gets its card from the next. After drawing it applies the
// effects in order: deletion of replaced reference recordings (or the status
// kNoReferenceStorage without a project file), the default pitch-effect
// preset of an added voice, and, when a cast changed, `unsaved`, the
// invalidation of the channels whose synthesis settings differ (then
// `sound_stale`), the mix republished, and a language reload when the active
// channel's language changed. Each gesture that changed something (a
// drag, a click, a rename until the field is left, a menu choice) records
// one undo step holding the document as its first frame found it; choosing
// the active voice records none. Answers whether the toggle was clicked.
bool show_voice_mixer(RailContext& ctx, bool expanded);

}  // namespace velmora::voice_rail
