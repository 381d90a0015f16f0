#pragma once

// The inspector unit, the body of the right-hand inspector panel: what the host hands it each
// frame (`InspectorContext`, `F0FxPresetAction`, `InspectorOutcome`, inspector_context.hpp), the
// sections other parts of the editor draw inside it (`InspectorSections`, `standard_sections`,
// inspector_sections.hpp), and without ImGui: the note blocks' edits (note_edits.hpp: channel
// move, multi-selection, articulation, dynamics), the lyric field's reducer (lyric_field.hpp:
// `lyric_field_step`, `apply_lyric_step`, `commit_lyric`), the pitch expression block's values
// and write-back (pitch_block.hpp), what the panel shows (panel_content.hpp: the selection
// section, the active cast, the "No selection" rule, the header and identity texts), the plugin
// parameter rows (plugin_parameter.hpp: hidden rows, stages by mode, `flat_groups`, the values
// shown and stored, drag speeds and ranges) and the Pitch FX layers (pitch_fx_stack.hpp:
// post-pitch packages, `seed_layers`, `layer_label`, `layer_groups`, `drop_target`); the plugin
// views (plugin_sections.hpp: `flat_plugin_groups`, `draw_plugin_parameter`,
// `show_profile_row`, `pitch_component_stack`); and `show_inspector` here, the per-frame view
// over them. The gallery program `velmora_inspector_gallery` (gallery/) draws its scenes for
// the end-to-end tests.
//
// The seam: the host fills one `InspectorContext` from the application each frame and calls
// `show_inspector(area, ctx, standard_sections())`; it records the undo step when the outcome
// reports a change and carries out the preset action. The panel's view state lives in
// `app_state::InspectorState` (the lyric buffer and its note, the inline editor's note and text,
// the phoneme editor's note and text, `retargeted_offset_notes`, `pending_lyric_focus`); a
// section reads and writes it through `InspectorContext::state`. The phoneme editor fills
// `InspectorSections::phoneme` (called with the context and the note copy, between the lyric
// field and the articulation rows; `standard_sections` leaves it drawing nothing until it
// lands); the plugin parameter groups, the "Profile" row and the Pitch FX layer stack fill
// `groups`, `profile_row` and `layer_stack`. A section draws at the cursor of the current
// window, as wide as the item width `show_inspector` pushes (the panel's width).

#include "velmora/foundation/rect.hpp"
#include "velmora/inspector/inspector_context.hpp"
#include "velmora/inspector/inspector_sections.hpp"

namespace velmora::inspector {

// Draws the inspector for one frame into the current window, from the top
// left of `area` (screen coordinates) and as wide as it; the content may run
// below it, for the host's scroll area. Edits the context's document,
// selection and state in place and takes no undo snapshot.
//
// Top to bottom: "Inspector" and "Voice {} · {}"; for two or more selected
// notes their count and the multi-selection rows; for one note its identity
// line, channel row, and in Plan and Timing its lyric field, phoneme section
// and articulation rows, in Pitch its pitch expression block; then in Plan
// and Timing the mode's plugin groups, in Pitch the "Profile" row, the layer
// stack and the Pitch groups without the post-pitch rows; "No selection"
// when there is nothing else to show.
[[nodiscard]] InspectorOutcome show_inspector(const foundation::Rect& area, InspectorContext& ctx,
                                              const InspectorSections& sections);

}  // namespace velmora::inspector
