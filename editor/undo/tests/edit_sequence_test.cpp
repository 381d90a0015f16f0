// A singer's session through the three recorders the application drives:
// an import, a note shortened and another moved on the piano roll, a lyric
// typed inline, the lyrics panel's fill, two tempo drags, a parameter typed
// into the inspector, with the frames between them that report changes
// which change nothing. Every Undo then changes the document, and as many
// Redos give back the document the Undos began from, casts included, as its
// stored text.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/undo/control_steps.hpp"
#include "velmora/undo/gesture_recorder.hpp"
#include "velmora/undo/undo_stack.hpp"

namespace velmora::undo {
namespace {

using Edit = std::function<void(score::ScoreDocument&)>;

// The toolkit ids of the controls: the BPM field and the inspector's
// consonant field.
constexpr std::uint32_t kTempoField = 11;
constexpr std::uint32_t kConsonantField = 21;

score::Note note(std::uint64_t id, std::uint8_t channel, std::uint32_t start, std::uint32_t end,
                 const char* lyric) {
    score::Note n;
    n.id = score::NoteId{id};
    n.channel = score::MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 60;
    n.lyric = lyric;
    return n;
}

score::Note* find(score::ScoreDocument& d, std::uint64_t id) {
    for (score::Note& n : d.notes) {
        if (n.id == score::NoteId{id}) {
            return &n;
        }
    }
    return nullptr;
}

// The application's side: one current document replaced copy-on-write, and
// the frames of each kind of edit as the panels call the recorders.
class Session {
  public:
    Session() : current_(std::make_shared<const score::ScoreDocument>()) {}

    [[nodiscard]] const Snapshot& current() const { return current_; }

    // A menu action: the checkpoint, then its edit.
    void checkpoint(const Edit& edit) {
        stack.push(current_);
        apply(edit);
    }

    // A press, `edits` dragging frames, a release.
    void roll_drag(const std::vector<Edit>& edits) {
        roll_frame(true, false, false, false, {});
        for (const Edit& e : edits) {
            roll_frame(false, true, false, false, e);
        }
        roll_frame(false, false, false, true, {});
    }
    // A click the roll reports as a change; `edit` may change nothing.
    void roll_click(const Edit& edit) { roll_frame(true, false, true, false, edit); }
    // Enter in the inline lyric editor: no press, a change.
    void inline_commit(const Edit& edit) {
        recorder.before_roll(current_, false, true);
        unique(edit);
        (void)recorder.after_roll(current_, false, true, false, stack);
    }

    // The lyrics panel: its before-snapshot pushed after the fill.
    void lyrics_fill(const Edit& edit) {
        const Snapshot before = current_;
        apply(edit);
        stack.push(before);
    }

    // A drag of the action bar's BPM field: each frame's change records the
    // document before it; the field lets go on the last.
    void tempo_drag(const std::vector<Edit>& frames) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            steps.record(stack, kTempoField, current_);
            apply(frames[i]);
            steps.end_frame(i + 1 < frames.size() ? kTempoField : 0);
        }
        steps.end_frame(0);
    }

    // One inspector frame: the document made unique, the widgets' edit, and
    // when they report a change the step recorded with the document left.
    void inspector_frame(std::uint32_t control, const Edit& edit, bool reported,
                         bool still_active) {
        const Snapshot before = current_;
        unique(edit);
        if (reported) {
            (void)steps.record(stack, control, before, *current_);
        }
        steps.end_frame(still_active ? control : 0);
    }

    bool undo() { return step(stack.take_undo(current_)); }
    bool redo() { return step(stack.take_redo(current_)); }

    UndoStack stack;
    GestureRecorder recorder;
    ControlSteps steps;

  private:
    void roll_frame(bool pressed, bool dragging, bool changed, bool released, const Edit& edit) {
        recorder.before_roll(current_, pressed, false);
        unique(edit);
        (void)recorder.after_roll(current_, dragging, changed, released, stack);
    }
    // A new handle, as make_document_unique gives while others hold the old.
    void unique(const Edit& edit) {
        auto copy = std::make_shared<score::ScoreDocument>(*current_);
        if (edit) {
            edit(*copy);
        }
        current_ = std::move(copy);
    }
    void apply(const Edit& edit) { unique(edit); }
    bool step(std::optional<Snapshot> to) {
        if (!to) {
            return false;
        }
        current_ = std::move(*to);
        return true;
    }

    Snapshot current_;
};

std::string stored_text(const score::ScoreDocument& d) {
    auto text = d.to_ron_string();
    EXPECT_TRUE(text.has_value());
    return text.value_or("");
}

Edit tempo(double bpm) {
    return [bpm](score::ScoreDocument& d) { d.tempo_map.front().bpm = bpm; };
}

TEST(EditSequence, EveryUndoChangesTheDocumentAndTheRedosGiveItBack) {
    Session s;
    std::vector<std::string> states{stored_text(*s.current())};
    const auto kept = [&] { states.push_back(stored_text(*s.current())); };
    const Edit nothing;

    s.checkpoint([](score::ScoreDocument& d) {
        d.notes = {note(1, 0, 0, 720, "quê"), note(2, 0, 2160, 2880, "hương"),
                   note(3, 1, 960, 1440, "tôi"), note(4, 2, 960, 1440, "ơi")};
        d.next_id = 5;
        d.tempo_map = {{0, 80.0}};
        for (std::uint8_t c = 0; c < 3; ++c) {
            d.casts[c].name = "Voice " + std::to_string(c + 1);
        }
    });
    kept();
    // Shortened by its right edge, 2880 → 2640.
    s.roll_drag({[](auto& d) { find(d, 2)->end_tick = 2760; },
                 [](auto& d) { find(d, 2)->end_tick = 2640; }});
    kept();
    // The frames between: a click the roll reports, an inspector frame that
    // reports a change, a checkpoint whose edit finds nothing to do.
    s.roll_click(nothing);
    s.inspector_frame(0, nothing, true, false);
    s.checkpoint(nothing);
    // A press on a note that moves it nowhere, then another note an eighth
    // to the left.
    s.roll_drag({[](auto& d) {
        find(d, 1)->start_tick = 0;
        find(d, 1)->end_tick = 720;
    }});
    s.roll_drag({[](auto& d) {
        find(d, 3)->start_tick = 720;
        find(d, 3)->end_tick = 1200;
    }});
    kept();
    s.inline_commit([](auto& d) { find(d, 1)->lyric = "làng"; });
    kept();
    s.lyrics_fill([](auto& d) {
        find(d, 1)->lyric = "em";
        find(d, 2)->lyric = "ơi";
    });
    kept();
    s.tempo_drag({tempo(85.0), tempo(90.0), tempo(95.0)});
    kept();
    s.tempo_drag({tempo(90.0), tempo(80.0)});
    kept();
    // "75" typed into the consonant field and Enter: one gesture, the
    // frames of the typing report no change.
    const auto consonant = [](double ms) {
        return [ms](score::ScoreDocument& d) {
            d.casts[0].plugin_parameters["lang.vi.test"]["consonantMs"] = json::Value(ms);
        };
    };
    s.inspector_frame(kConsonantField, nothing, false, true);
    s.inspector_frame(kConsonantField, consonant(20.0), true, true);
    s.inspector_frame(kConsonantField, consonant(75.0), true, false);
    kept();
    s.inspector_frame(0, nothing, true, false);
    s.checkpoint(nothing);

    const std::string before_undos = stored_text(*s.current());
    ASSERT_TRUE(before_undos == states.back());
    std::size_t undos = 0;
    for (std::string shown = before_undos; s.undo(); ++undos) {
        const std::string now = stored_text(*s.current());
        // The texts are long: only which Undo failed is told.
        EXPECT_TRUE(now != shown) << "Undo " << undos + 1 << " changed nothing";
        ASSERT_LT(undos + 2, states.size() + 1);
        EXPECT_TRUE(now == states[states.size() - 2 - undos])
            << "Undo " << undos + 1 << " is not the edit before";
        shown = now;
    }
    EXPECT_EQ(undos, states.size() - 1) << "one Undo per edit";
    std::size_t redos = 0;
    while (s.redo()) {
        ++redos;
    }
    EXPECT_EQ(redos, undos);
    EXPECT_TRUE(stored_text(*s.current()) == before_undos) << "the Redos end elsewhere";
}

}  // namespace
}  // namespace velmora::undo
