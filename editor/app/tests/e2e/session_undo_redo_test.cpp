// A singer's edits undone and redone in the editor program under
// scripts/with-xvfb: on the demo song, saved first, a note shortened by its
// right edge, another moved, a lyric typed inline, words poured in by the
// lyrics panel, the tempo dragged away and back, and a consonant length
// typed into the inspector. Each Undo then changes the song as the project
// file stores it, the Undos end at the song as saved, and as many Redos end
// at the song before the Undos, casts included.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "session_fixture.hpp"
#include "velmora/main_window/window_title.hpp"
#include "velmora/project/project_file.hpp"

namespace velmora::app::session {
namespace {

class SessionUndoRedo : public SessionFixture {
  protected:
    // The song as the project file holds it, in its stored text. A save
    // stores the lyrics box's text with the song, which no Undo takes back:
    // `lyrics_box` false leaves it out.
    [[nodiscard]] std::string saved_song(bool lyrics_box = true) const {
        auto opened = project::open(song);
        EXPECT_TRUE(opened.has_value()) << opened.error().display();
        if (!opened) {
            return {};
        }
        if (!lyrics_box) {
            opened->document.meta.batch_lyrics.clear();
        }
        auto text = opened->document.to_ron_string();
        EXPECT_TRUE(text.has_value());
        return text.value_or("");
    }

    // Once the title tells of unsaved edits: the step was taken.
    [[nodiscard]] bool marked_unsaved() const {
        const std::string marked = main_window::window_title(song.filename().string(), true);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (program->title() != marked && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        return program->title() == marked;
    }

    // Ctrl+S in place, and the song as it was written.
    [[nodiscard]] std::string save() const {
        program->key(chord_keys(settings::KeyAction::Save));
        expect_title(song, 30s);
        return saved_song();
    }

    // Where note `id` lies once it has stopped moving (the roll scrolls to
    // the song on its first frames).
    [[nodiscard]] ui_testing::ProbeRecord note(int id) const {
        const std::string name = fmt::format("piano_roll.note.{}", id);
        std::optional<ui_testing::ProbeRecord> last;
        for (int i = 0; i < 40; ++i) {
            auto now = program->wait_probe(
                name, [](const ui_testing::ProbeRecord& r) { return r.w > 0.0f; }, 10s);
            EXPECT_TRUE(now.has_value()) << now.error();
            if (!now) {
                break;
            }
            if (last && last->x == now->x && last->y == now->y && last->w == now->w) {
                return *now;
            }
            last = *now;
            std::this_thread::sleep_for(250ms);
        }
        return last.value_or(ui_testing::ProbeRecord{});
    }

    // Whether note `id`, drawn, comes to hold `holds` within ten seconds.
    [[nodiscard]] bool note_becomes(
        int id, const std::function<bool(const ui_testing::ProbeRecord&)>& holds) const {
        return program
            ->wait_probe(
                fmt::format("piano_roll.note.{}", id),
                [&](const ui_testing::ProbeRecord& r) { return r.w > 0.0f && holds(r); }, 10s)
            .has_value();
    }

    // The pointer pressed at (x, y), moved to each point with a pause, and
    // let go.
    void drag(float x, float y, const std::vector<std::pair<float, float>>& path) const {
        // The pointer rests on the press point first, so that the program has
        // seen it there before the button goes down.
        std::string script = fmt::format(
            "mousemove --window {0} {1} {2} sleep 0.4 mousemove --window {0} {1} {3} sleep 0.4 "
            "mousedown 1",
            program->window(), std::lround(x), std::lround(y) + 1, std::lround(y));
        for (const auto& [px, py] : path) {
            script += fmt::format(" sleep 0.1 mousemove --window {} {} {}", program->window(),
                                  std::lround(px), std::lround(py));
        }
        script += " sleep 0.2 mouseup 1";
        (void)ui_testing::command_output("xdotool " + script);
        std::this_thread::sleep_for(300ms);
    }

    // The BPM field dragged, two points a step, until it shows `bpm`.
    [[nodiscard]] bool drag_tempo_to(double bpm) const {
        const auto field = program->wait_text("action_bar.tempo", "BPM ", 10s);
        if (!field) {
            return false;
        }
        const float y = field->y + 0.5f * field->h;
        float x = field->x + 0.5f * field->w;
        const std::string want = fmt::format("BPM {:.1f}", bpm);
        (void)ui_testing::command_output(
            fmt::format("xdotool mousemove --window {} {} {} sleep 0.2 mousedown 1",
                        program->window(), std::lround(x), std::lround(y)));
        bool shown = false;
        for (int i = 0; i < 60 && !shown; ++i) {
            const auto now = program->probe("action_bar.tempo");
            const double at = now && now->text ? std::strtod(now->text->c_str() + 4, nullptr) : bpm;
            x += bpm < at ? -2.0f : 2.0f;
            (void)ui_testing::command_output(fmt::format("xdotool mousemove --window {} {} {}",
                                                         program->window(), std::lround(x),
                                                         std::lround(y)));
            shown = program->wait_text("action_bar.tempo", want, 300ms).has_value();
        }
        (void)ui_testing::command_output("xdotool sleep 0.2 mouseup 1");
        std::this_thread::sleep_for(300ms);
        return shown;
    }

    fs::path song = folder / "song.velmora";
};

TEST_F(SessionUndoRedo, EveryUndoChangesTheSongAndTheRedosGiveItBack) {
    start();
    expect_status("Loaded demo", 10s);
    zenity.answer(song.string());
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    const std::string as_saved = saved_song(false);
    ASSERT_FALSE(as_saved.empty());

    // Two notes of the first voice, side by side on the screen.
    const ui_testing::ProbeRecord first = note(1);
    const ui_testing::ProbeRecord second = note(2);
    ASSERT_GT(first.w, 30.0f);
    ASSERT_GT(second.w, 30.0f);
    program->key(chord_keys(settings::KeyAction::ToolPointer));

    // 1. The second note shortened by its right edge.
    const float edge_y = second.y + 0.3f * second.h;
    drag(second.x + second.w - 3.0f, edge_y,
         {{second.x + second.w - 10.0f, edge_y}, {second.x + 0.6f * second.w, edge_y}});
    ASSERT_TRUE(note_becomes(2, [&](const auto& r) { return r.w < second.w - 4.0f; }))
        << "the note was not shortened";
    // 2. The first note moved up a key.
    const float body_x = first.x + 0.5f * first.w;
    const float body_y = first.y + 0.3f * first.h;
    drag(body_x, body_y, {{body_x, body_y - 8.0f}, {body_x, body_y - 20.0f}});
    ASSERT_TRUE(note_becomes(1, [&](const auto& r) { return r.y < first.y - 4.0f; }))
        << "the note did not move";
    // 3. Its lyric typed inline: a double click on the note, a word, Enter.
    const ui_testing::ProbeRecord moved = note(1);
    const float moved_x = moved.x + 0.5f * moved.w;
    const float moved_y = moved.y + 0.3f * moved.h;
    // The editor opens on the double click (the inspector then says so);
    // a double click missed is two clicks that select the note again. The
    // toolkit times the two clicks in frames, and its input queue gives the
    // press, the release and the second press a frame each: on a loaded
    // machine frames of 150 ms make a double click two clicks, so it is
    // tried a few times.
    bool opened = false;
    for (int attempt = 0; attempt < 6 && !opened; ++attempt) {
        (void)ui_testing::command_output(fmt::format(
            "xdotool mousemove --window {0} {1} {2} sleep 0.4 mousemove --window {0} {1} {3} "
            "sleep 0.4 click --repeat 2 --delay 80 1",
            program->window(), std::lround(moved_x), std::lround(moved_y) + 1,
            std::lround(moved_y)));
        opened = program
                     ->wait_probe(
                         "inspector.inline_lyric",
                         [](const ui_testing::ProbeRecord&) { return true; }, 3s)
                     .has_value();
    }
    ASSERT_TRUE(opened) << "the inline lyric editor did not open";
    program->type("l\u00e0ng");
    program->key("Return");
    ASSERT_TRUE(ui_testing::succeeded(program->wait_text("piano_roll.note.1", "l\u00e0ng", 10s)))
        << "the inline lyric did not arrive";
    // Between the edits, what changes nothing: the inspector's slur edge set
    // to "None" on a note with no slur.
    click("inspector.slur.none");
    // 4. Words poured in from the start by the lyrics panel.
    click("lyrics.clear");
    click("lyrics.text");
    ASSERT_NO_FATAL_FAILURE(type_into("lyrics.text", "em \u01a1i"));
    click("lyrics.fill_start");
    ASSERT_TRUE(ui_testing::succeeded(program->wait_text("piano_roll.note.1", "em", 10s)))
        << "the fill did not arrive";
    // And the same fill once more, which finds every word in place.
    click("lyrics.fill_start");
    // 5 and 6. The tempo dragged down and, in a second drag, back.
    const auto tempo = program->wait_text("action_bar.tempo", "BPM ", 10s);
    ASSERT_TRUE(tempo.has_value()) << tempo.error();
    const double bpm = std::strtod(tempo->text->c_str() + 4, nullptr);
    ASSERT_TRUE(drag_tempo_to(bpm - 5.0));
    ASSERT_TRUE(drag_tempo_to(bpm));
    // 7. The consonant length typed into the inspector: a Ctrl+click on the
    // field, "75", Enter.
    const auto consonant = program->wait_probe(
        "param.lang.vi.test.consonantMs", [](const ui_testing::ProbeRecord& r) { return r.w > 0; },
        10s);
    ASSERT_TRUE(consonant.has_value()) << consonant.error();
    program->click_at(consonant->x + 0.5f * consonant->w, consonant->y + 0.5f * consonant->h,
                      "ctrl");
    std::this_thread::sleep_for(300ms);
    program->key("ctrl+a");
    program->type("75");
    program->key("Return");

    const std::string before_undos = save();
    ASSERT_NE(before_undos.find("\"consonantMs\": 75"), std::string::npos)
        << "the consonant length did not arrive";

    // Seven Undos, each one seen to change the stored song.
    constexpr int kEdits = 7;
    std::string shown = before_undos;
    for (int i = 1; i <= kEdits; ++i) {
        SCOPED_TRACE(fmt::format("Undo {}", i));
        program->key(chord_keys(settings::KeyAction::Undo));
        ASSERT_TRUE(marked_unsaved()) << "nothing was undone";
        const std::string now = save();
        EXPECT_TRUE(now != shown) << "the Undo changed nothing";
        shown = now;
    }
    EXPECT_TRUE(saved_song(false) == as_saved) << "seven Undos did not end at the song as saved";

    // As many Redos: the first held as a hand holds them, the rest pressed
    // and let go within a few milliseconds, as xdotool sends a chord at its
    // own speed (a quick hand, a macro tool).
    for (int i = 1; i <= kEdits; ++i) {
        if (i <= kEdits / 2) {
            program->key(chord_keys(settings::KeyAction::Redo));
        } else {
            (void)ui_testing::command_output(
                "xdotool key " + chord_keys(settings::KeyAction::Redo) + " 2>/dev/null");
            std::this_thread::sleep_for(300ms);
        }
    }
    ASSERT_TRUE(marked_unsaved());
    EXPECT_TRUE(save() == before_undos) << "the Redos did not end at the song before the Undos";
}

}  // namespace
}  // namespace velmora::app::session
