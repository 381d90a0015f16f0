#pragma once

// The state a host keeps for the lyrics panel between frames, as the
// application keeps it, and the document of three plain notes the panel's
// tests and gallery show.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "velmora/app_state/edit_flags.hpp"
#include "velmora/lyrics_panel/lyrics_panel_view.hpp"
#include "velmora/lyrics_panel/token_counter.hpp"
#include "velmora/score/document.hpp"
#include "velmora/undo/undo_stack.hpp"

namespace velmora::lyrics_panel::testing {

// Three notes of a beat each at key 60, ids 1–3, without lyrics.
inline std::shared_ptr<score::ScoreDocument> three_plain_notes() {
    auto doc = std::make_shared<score::ScoreDocument>();
    for (std::uint64_t i = 0; i < 3; ++i) {
        score::Note n;
        n.id = score::NoteId{i + 1};
        n.start_tick = static_cast<std::uint32_t>(i * 480);
        n.end_tick = n.start_tick + 480;
        n.midi = 60;
        doc->notes.push_back(n);
    }
    doc->next_id = 4;
    return doc;
}

struct PanelHost {
    undo::Snapshot document;
    std::set<score::NoteId> selection;
    std::string text;
    TokenCounter tokens;
    bool every_note = false;
    bool auto_slur = false;
    undo::UndoStack undo;
    app_state::EditFlags edit;

    explicit PanelHost(undo::Snapshot doc = three_plain_notes()) : document(std::move(doc)) {}

    // One frame of the panel over this state; true when Fill was pressed.
    bool draw() {
        return show_lyrics_panel(LyricsPanelParams{
            .document = document,
            .selection = selection,
            .lyrics_text = text,
            .tokens = tokens,
            .fill_every_note = every_note,
            .auto_slur = auto_slur,
            .undo = undo,
            .edit = edit,
        });
    }
};

}  // namespace velmora::lyrics_panel::testing
