#pragma once

// The phoneme palette unit, the phones of the inspector's note section in modes Plan and
// Timing: without ImGui, the role colours (role_colour.hpp: `role_colour`), the palette's text
// edits (phone_text.hpp: `pop_last_phone`, `append_phone`), the palette's groups
// (palette_groups.hpp), the frame's action and its reducer (phone_edit_action.hpp:
// `PhoneEditAction`, `apply_phone_edit_action`), what one frame shows (editor_frame.hpp:
// `EditorFrame`, `editor_frame`) and the geometry and colours (editor_layout.hpp); and the views
// here: `phone_chip`, `show_phone_chips`, `show_phoneme_palette` and `show_phoneme_editor`. The
// inspector calls `show_phoneme_editor` through its `InspectorSections::phoneme`. The gallery
// program `velmora_phoneme_palette_gallery` (gallery/) draws its scenes for the end-to-end tests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/foundation/response.hpp"
#include "velmora/phoneme/mora_plan.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/sinsy/apply_scope.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::phoneme_palette {

// One chip at the cursor: `phone` in its role's colour (the role byte modulo
// 4) on that colour at alpha 36, with a 1-point outline inside. It is painted
// only when visible, yet always takes its place and senses clicks. The chip
// acts on nothing itself. In a list, the caller pushes an id per chip.
[[nodiscard]] foundation::Response phone_chip(std::string_view phone, std::uint8_t role);

// The phones as chips in a row that wraps within the current item width
// (the inspector pushes its panel width), 4 points apart both ways; "—" for
// no phones. Clicks are ignored. Probed as "phonemes.chip_row".
void show_phone_chips(std::span<const phoneme::mora_plan::TimedPhonePlan> phones);

// The phoneme palette in its frame, as wide as the current item width: the
// "Palette" row with "⌫" and "Clear", then each group's heading and chips.
// Edits `text`; returns whether a click changed it.
[[nodiscard]] bool show_phoneme_palette(std::string& text);

// The phoneme section of one note, `note` being the copy the note section
// took from `document` this frame: the header, the legend, then the closed
// editor (the chips, "Edit phones…", "Reset auto") or the open one (the
// preview, the text field, the palette and the action row), then the display
// plan's messages; the frame's action is carried out at the end. Returns
// whether the document changed; takes no undo snapshot.
[[nodiscard]] bool show_phoneme_editor(score::ScoreDocument& document,
                                       app_state::InspectorState& state, const score::Note& note,
                                       std::span<const sinsy::PhoneEvent> timed_phones,
                                       sinsy::apply_scope::ApplyOptions plan_scope);

}  // namespace velmora::phoneme_palette
