// Copy and paste of notes through the clipboard as a note plan.

#include <fmt/format.h>
#include <string>

#include "velmora/app/velmora_app.hpp"
#include "velmora/note_plan/place.hpp"
#include "velmora/note_plan/plan_text.hpp"
#include "velmora/note_plan/read_plan.hpp"

namespace velmora::app {

void VelmoraApp::copy_selected_notes() {
    const auto plan = note_plan::plan_text(*document, selection);
    if (!plan) {
        status = "Select notes before copying";
        return;
    }
    // Checked before the clipboard is touched, so a plan that does not fit leaves the earlier
    // contents in place.
    if (auto fits = note_plan::fits_clipboard(*plan); !fits) {
        status = fmt::format("Could not copy notes: {}", fits.error());
        return;
    }
    services_.platform.clipboard.set(plan->text);
    status = fmt::format("Copied {} notes", plan->notes);
}

void VelmoraApp::paste_note_plan(std::string_view text) {
    // The text is read in full before the document is touched, so a plan that cannot be read
    // changes only the status.
    const auto notes = note_plan::read_plan(text);
    if (!notes) {
        status = notes.error();
        return;
    }
    const std::uint32_t anchor = note_plan::anchor_tick(transport.playhead_tick);
    const score::MidiChannel channel = document->active_channel;
    const Checkpoint step = checkpoint();
    const std::vector<score::NoteId> placed =
        note_plan::place(make_document_unique(), *notes, anchor, channel);
    if (placed.empty()) {
        status = "Could not paste notes into the active voice";
        return;
    }
    // The pasted notes replace the selection, so a copy right after takes them.
    selection = {placed.begin(), placed.end()};
    // Voices are shown counting from one: channel value 0 reads as Voice 1.
    status = fmt::format("Pasted {} notes into Voice {}", placed.size(), channel.value + 1);
}

}  // namespace velmora::app
