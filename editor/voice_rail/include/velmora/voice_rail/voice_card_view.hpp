#pragma once

#include <cstdint>
#include <functional>

#include "velmora/foundation/rgba.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"
#include "velmora/voice_rail/portrait_textures.hpp"
#include "velmora/voice_rail/strip_layout.hpp"

namespace velmora::voice_rail {

// The card menu's least width, in points.
inline constexpr float kCardMenuMinWidth = 200.0f;

inline constexpr const char* kMuteHoverText = "Mute voice";
inline constexpr const char* kSoloHoverText = "Solo voice";

// One card's inputs; the controls write straight into `cast`.
struct VoiceCardParams {
    score::VocalCast& cast;
    std::uint8_t channel = 0;
    const PortraitAsset& asset;
    foundation::Rgba strip_colour;
    bool active = false;
    bool tall = false;
    float reading = 0.0f;  // the channel's displayed peak, linear
    PortraitTextures& textures;
    // The card menu's body, called every frame while the menu is open.
    const std::function<void()>* menu_body = nullptr;
    const StripMetrics& metrics = kStripMetrics;
};

struct VoiceCardOutcome {
    bool select = false;   // a primary click on the portrait
    bool changed = false;  // a control changed the cast
};

// Draws one card's column at the cursor (card_layout's pieces) and leaves the
// cursor after it. The portrait selects on a primary click and opens the
// popup ("voice_card_menu", channel) at the pointer on a secondary click,
// which never selects. The meter shows 0.35 × the reading in kMutedMeter when
// the cast was muted as the card began. The fader and knob follow the
// pointer's vertical drag (on the frame a drag starts, its travel since the
// press) and reset on a double click (gain 1, pan 0); M and S toggle. Values
// that are not finite are shown and moved from as 0 and written only when the
// user acts. Items are probed as card.<channel>.portrait, meter, fader, pan,
// mute and solo.
VoiceCardOutcome show_voice_card(const VoiceCardParams& params);

}  // namespace velmora::voice_rail
