#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/active_control.hpp"
#include "velmora/score/document.hpp"
#include "velmora/voice_rail/cast_edits.hpp"

namespace velmora::app {

VelmoraApp::Checkpoint VelmoraApp::checkpoint() {
    return Checkpoint(*this);
}

bool VelmoraApp::Checkpoint::changed() const {
    return before_ != app_->document && !score::same_values(*before_, *app_->document);
}

VelmoraApp::Checkpoint::~Checkpoint() {
    // Pushing empties the redo list and a gesture's pending snapshot, so an
    // action that changed nothing must not push: a drag it interrupted
    // still commits its own step at its release.
    if (changed()) {
        app_->undo.push(std::move(before_));
        app_->edit.raise_all();
    }
}

namespace {

// Every snapshot in the history was the application's document once, so it
// owns a non-const document as `document` requires.
void step_to(VelmoraApp& app, std::optional<workers::DocumentSnapshot> snapshot, const char* text) {
    if (!snapshot) {
        return;
    }
    const workers::DocumentSnapshot left = std::exchange(app.document, std::move(*snapshot));
    app.selection.clear();
    app.edit.raise_all();
    app.status = text;
    app.follow_cast_changes(left->casts);
}

}  // namespace

void VelmoraApp::follow_cast_changes(std::span<const score::VocalCast> before) {
    // A voice whose audio was rendered from other settings loses it; the
    // gain, pan, mute and solo reach the player at once.
    std::vector<score::MidiChannel> stale;
    const std::size_t n = std::min(before.size(), document->casts.size());
    for (std::size_t i = 0; i < std::min(n, std::size_t{voice_rail::kChannels}); ++i) {
        if (voice_rail::synthesis_differs(before[i], document->casts[i])) {
            stale.push_back(score::MidiChannel::make(static_cast<std::uint8_t>(i)));
        }
    }
    if (!stale.empty()) {
        invalidate_audition_channels(stale);
    }
    publish_audition_mix_params();
    if (voice_rail::active_language_changed(before, *document)) {
        const app_state::EditFlags saved = edit;
        reload_language_engine(paths::AppPaths::discover());
        edit = saved;
    }
}

void VelmoraApp::end_running_gestures() {
    // A control's drag keeps the step it pushed at its first change.
    control_steps.end_gesture();
    foundation::release_active_control();
    action_bar.tempo_drag.reset();
    // A drag on the piano roll commits its step, as its release would.
    if (gestures.gesture_active()) {
        (void)gestures.end_gesture(document, undo);
        edit.raise_all();
    }
    gestures.reset();
    piano_roll.drag.reset();
    piano_roll.marquee_pending = false;
}

void VelmoraApp::do_undo() {
    end_running_gestures();
    step_to(*this, undo.take_undo(document), "Undo");
}

void VelmoraApp::do_redo() {
    end_running_gestures();
    step_to(*this, undo.take_redo(document), "Redo");
}

}  // namespace velmora::app
