#pragma once

#include <cstdint>

#include "velmora/foundation/tools.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"

namespace velmora::main_window {

// The cast whose pitch settings the inspector host compares: the active
// channel's, else the first; none in a document without casts.
[[nodiscard]] const score::VocalCast* active_cast(const score::ScoreDocument& doc);

// Whether a cast's pitch settings differ: the plugin layers (count, package
// ids, enabled flags), the plugin parameters, the pitch influence switch,
// amount (float inequality: NaN always differs) and policy, or the tone
// weight by more than one float epsilon (1.1920929e-7).
[[nodiscard]] bool pitch_settings_changed(const score::VocalCast& before,
                                          const score::VocalCast& after);

// What an inspector change leaves to refresh.
enum class InspectorRefresh : std::uint8_t {
    Notes,      // the notes changed: the plan preview and the phone rows
    PitchFx,    // pitch settings in Timing or Pitch mode: the debounced pitch-FX refresh
    PlanCurve,  // pitch settings in Plan mode: the drawn curve (when there is one) and the sound
};

[[nodiscard]] InspectorRefresh inspector_refresh(const score::VocalCast& before,
                                                 const score::VocalCast& after,
                                                 foundation::EditorMode mode);

}  // namespace velmora::main_window
