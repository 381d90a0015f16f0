#pragma once

#include <memory>
#include <variant>

#include <imgui.h>

#include "roll_host.hpp"
#include "velmora/undo/gesture_recorder.hpp"
#include "velmora/undo/undo_stack.hpp"

namespace velmora::piano_roll::testing {

// The piano roll with the undo recording the central panel wraps it in:
// the gesture recorder before and after every call, over snapshots of the
// document. Counts the frames that reported `changed`.
struct RecordedHost {
    Host host;
    undo::UndoStack stack;
    undo::GestureRecorder recorder;
    int changed_frames = 0;

    [[nodiscard]] undo::Snapshot snapshot() const {
        return std::make_shared<const score::ScoreDocument>(host.document);
    }

    void draw() {
        recorder.before_roll(snapshot(), ImGui::IsMouseClicked(ImGuiMouseButton_Left),
                             host.lyric_editor.open());
        host.draw();
        const PianoRollState& s = host.state;
        const bool gesture =
            (s.drag && !std::holds_alternative<drag::Seek>(*s.drag)) || s.marquee_pending;
        changed_frames += host.outcome.changed ? 1 : 0;
        (void)recorder.after_roll(snapshot(), gesture, host.outcome.changed,
                                  ImGui::IsMouseReleased(ImGuiMouseButton_Left), stack);
    }

    // Undoes the last step into the document; false when there is none.
    bool undo() {
        std::optional<undo::Snapshot> back = stack.take_undo(snapshot());
        if (!back) {
            return false;
        }
        host.document = **back;
        return true;
    }
};

}  // namespace velmora::piano_roll::testing
