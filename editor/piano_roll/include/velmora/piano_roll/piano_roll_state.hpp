#pragma once

// The piano roll's records that outlive a frame: its view and gesture state,
// held by the application, and the inline lyric editor's note and text.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velmora/foundation/rect.hpp"
#include "velmora/piano_roll/frame_scratch.hpp"
#include "velmora/piano_roll/note_hit.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/orderings.hpp"
#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::piano_roll {

// The pointer gesture in progress, one variant per kind, in this order.
namespace drag {

// A note being drawn with the Pencil.
struct Create {
    std::uint32_t start_tick = 0;
    std::uint32_t cur_tick = 0;
    std::uint8_t midi = 0;
};

// The selected notes being moved. `orig` holds each note's span when the
// drag started, as `ScoreDocument::move_notes_rigid` takes them every
// frame, and `orig_keys` its key, in the same order.
struct Move {
    std::vector<score::NoteId> ids;  // the selected ids, ascending
    ImVec2 origin{};                 // where the drag was pressed, points
    std::vector<score::MovedNote> orig;
    std::vector<std::uint8_t> orig_keys;
};

// One note's start or end being dragged.
struct Resize {
    score::NoteId id;
    ResizeEdge edge = ResizeEdge::Left;
    std::uint32_t orig_start = 0;
    std::uint32_t orig_end = 0;
};

// A phone boundary being dragged in Timing mode.
struct TimingShift {
    score::NoteId note_id;
    std::uint64_t phone_index = 0;
    std::vector<sinsy::apply_scope::PhoneTarget> targets;
    float origin_x = 0.0f;  // points
    std::int32_t orig_offset = 0;
};

// The playhead being dragged along the ruler.
struct Seek {};

}  // namespace drag

using DragState =
    std::variant<drag::Create, drag::Move, drag::Resize, drag::TimingShift, drag::Seek>;

// The state of the ruler's tempo-anchor menu, from its secondary click.
struct TempoAnchorProbe {
    bool found = false;  // a tempo point lay under the pointer
    std::uint32_t anchor_tick = 0;
    std::uint32_t clicked_tick = 0;

    bool operator==(const TempoAnchorProbe&) const = default;
};

// The view and gesture state of the piano roll, which only the piano roll
// writes (the application sets `show_phone_splits`). Positions are points.
struct PianoRollState {
    // The timing boundary chosen in Timing mode: a note and its boundary index.
    std::optional<sinsy::apply_scope::PhoneTarget> selected_boundary;
    std::optional<DragState> drag;
    bool marquee_pending = false;  // a box selection started on empty grid
    ImVec2 press_pos{};            // where that box was pressed
    ImVec2 pointer_pos{};          // its latest corner
    std::optional<TempoAnchorProbe> tempo_anchor_probe;
    sinsy::apply_scope::ApplyOptions timing_scope;  // under which a boundary shift applies
    float scroll_y = 432.0f;
    float scroll_x = 0.0f;  // never negative
    float px_per_tick = 0.35f;
    bool lyric_focus_request = false;
    bool centred = false;  // the first vertical centring is done
    bool show_phone_splits = false;
    std::uint8_t lyric_focus_grace = 0;  // frames
    FrameScratch scratch;
};

// The note the inline lyric editor types into, and its text.
struct InlineLyricEditor {
    std::optional<score::NoteId> target;
    std::string text;

    // Whether it is open on a note; the undo recorder keeps each frame's
    // document while it is, for commits made from the keyboard.
    [[nodiscard]] bool open() const { return target.has_value(); }
};

}  // namespace velmora::piano_roll
