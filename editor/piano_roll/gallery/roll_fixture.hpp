#pragma once

#include <optional>
#include <set>
#include <string>

#include "edit_previews.hpp"
#include "velmora/capture/capture_fixture.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/gallery/run_gallery.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/piano_roll_params.hpp"
#include "velmora/piano_roll/piano_roll_view.hpp"

namespace velmora::piano_roll::gallery {

// The piano roll over the capture fixture ("Slur 60-64-67"), in the capture
// mode (Plan without one), its first note selected, the playhead at 0 and
// stopped. Built on the first frame and kept, as the application keeps its
// state; every scene of the program draws over it.
struct RollFixture {
    std::optional<capture::CaptureFixture> fixture;
    PianoRollState state;
    std::set<score::NoteId> selection;
    InlineLyricEditor lyric_editor;
    bool edits_started = false;

    // The parameters of a frame in `context`'s mode.
    PianoRollParams params(const velmora::gallery::SceneContext& context) {
        if (!fixture) {
            fixture = capture::capture_fixture(
                score::ScoreDocument{},
                context.capture_mode.value_or(foundation::EditorMode::Plan));
            selection = {fixture->selected};
        }
        return PianoRollParams{
            .playhead_tick = 0.0,
            .document = fixture->document,
            .state = state,
            .selection = selection,
            .lyric_editor = lyric_editor,
            .mode = fixture->mode,
            .playing = false,
        };
    }

    // Once, after the first frame has centred the view: the edit previews'
    // gestures, placed by the layout of the panel drawn in `area` (screen
    // coordinates).
    void start_edit_previews(const foundation::Rect& area) {
        if (edits_started || !fixture) {
            return;
        }
        edits_started = true;
        const float scale = foundation::toolkit().scale > 0.0f ? foundation::toolkit().scale : 1.0f;
        const foundation::Rect points{ImVec2(area.min.x / scale, area.min.y / scale),
                                      ImVec2(area.max.x / scale, area.max.y / scale)};
        const Mapping map = Mapping::of(layout(points, fixture->mode, false).grid, state);
        state.drag = EditPreviews::kCreate;
        state.marquee_pending = true;
        state.press_pos = EditPreviews::box_press(map);
        state.pointer_pos = EditPreviews::box_pointer(map);
        if (fixture->document.notes.size() > 1) {
            const score::Note& second = fixture->document.notes[1];
            lyric_editor.target = second.id;
            lyric_editor.text = second.lyric.value_or(std::string());
        }
    }
};

}  // namespace velmora::piano_roll::gallery
