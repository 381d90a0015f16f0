#pragma once

#include <optional>
#include <set>

#include "velmora/capture/capture_fixture.hpp"
#include "velmora/gallery/run_gallery.hpp"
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
};

}  // namespace velmora::piano_roll::gallery
