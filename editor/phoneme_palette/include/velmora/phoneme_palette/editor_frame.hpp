#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/phoneme/mora_plan.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/sinsy/apply_scope.hpp"
#include "velmora/sinsy/display_plan.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::phoneme_palette {

// What the phoneme editor shows for one note in one frame, computed afresh
// every frame (nothing is cached).
struct EditorFrame {
    // The phones shown for the note: its parsed override, or the planned ones.
    sinsy::DisplayPlan plan;
    // The notes "Same phrase ({})" writes to, in (start tick, id) order; never
    // empty.
    std::vector<score::NoteId> targets;
    // The parse of `phoneme_text`, when the editor is open for this note.
    std::optional<std::expected<std::vector<phoneme::mora_plan::TimedPhonePlan>, std::string>>
        preview;

    // Whether the editor is open for the note it was computed for.
    [[nodiscard]] bool open() const { return preview.has_value(); }
};

// The frame of `note` (a copy taken from `document` this frame): its display
// plan over `timed_phones`, its targets under `plan_scope`, and the preview
// when `state.phoneme_edit_note` is the note.
[[nodiscard]] EditorFrame editor_frame(const score::ScoreDocument& document,
                                       const app_state::InspectorState& state,
                                       const score::Note& note,
                                       std::span<const sinsy::PhoneEvent> timed_phones,
                                       sinsy::apply_scope::ApplyOptions plan_scope);

}  // namespace velmora::phoneme_palette
