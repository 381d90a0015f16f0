#pragma once

#include <cstdint>
#include <span>

#include "velmora/app_state/plugin_attribute_row.hpp"
#include "velmora/foundation/tools.hpp"
#include "velmora/inspector/inspector_context.hpp"
#include "velmora/score/document.hpp"

namespace velmora::inspector {

// The plugin parts of the panel, drawn into the current window at the
// cursor, as wide as the panel's item width (`show_inspector` pushes the
// panel's width). Manifest texts (labels, help, choices, groups, package
// names) are drawn as text only, never as formats or identities.

// The parameter groups of the mode on the active voice: for each group of
// `flat_groups`, 4 points of space and a header that starts open, its rows
// drawn by `draw_plugin_parameter`. Whether any value changed.
[[nodiscard]] bool flat_plugin_groups(score::ScoreDocument& document,
                                      std::span<const app_state::PluginAttributeRow> rows,
                                      foundation::EditorMode mode, bool* phone_split_toggle,
                                      bool skip_post_pitch);

// The widget of one control on the voice of `channel` (check box, drag value,
// text field or combo box), storing every edit into the cast's parameters;
// whether the value changed this frame. The phone-split row with a toggle
// given changes the toggle alone, and reports no change. The help text shows on hover. Its
// identity is the control's key within the caller's id scope, which holds
// the package id (a flat group's or a layer row's).
[[nodiscard]] bool draw_plugin_parameter(score::ScoreDocument& document, std::uint8_t channel,
                                         const app_state::PluginAttributeRow& row,
                                         bool* phone_split_toggle);

// The "Profile" row: the label and the F0 FX preset menu at the row's right
// end; the action clicked this frame, else None.
[[nodiscard]] F0FxPresetAction show_profile_row();

// The Pitch FX layer stack of the active voice: seeds a new voice's layers,
// draws one framed row per layer (drag handle, enable switch, availability,
// hook time, parameters) and moves a dropped layer after the last row.
// Whether the document changed.
[[nodiscard]] bool pitch_component_stack(InspectorContext& ctx);

// The payload type of a dragged layer: a u64 serial standing for the
// `InspectorState::dragged_layer` it was started with.
inline constexpr const char* kLayerPayload = "VELMORA_LAYER";

}  // namespace velmora::inspector
