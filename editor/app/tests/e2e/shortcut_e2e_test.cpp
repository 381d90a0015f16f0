// The editor program's keyboard shortcuts, driven under scripts/with-xvfb
// with xdotool and read back from its probe file, its window's pixels and
// the X clipboard (xclip): Ctrl+Q with and without unsaved edits, the keys
// after fields, faders and knobs, and note plans copied out of and pasted
// into the program.

#include <gtest/gtest.h>

#include <chrono>
#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "backdrop_point.hpp"
#include "program_e2e.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/note_plan/read_plan.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/pixels.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;
using foundation::Rgba;
using ui_testing::kQuitLimit;
using ui_testing::pixel_at;
using ui_testing::poll_until;

class ShortcutE2e : public testing::ProgramE2e {
  protected:
    // The voice mixer's background (mixer_background) in the window as its
    // probed panels are sized, in whole pixels.
    [[nodiscard]] std::expected<std::pair<int, int>, std::string> backdrop_point() const {
        const auto status = program->wait("panel.status");
        const auto lyrics = program->wait("panel.lyrics");
        const auto inspector = program->wait("panel.inspector");
        for (const auto* panel : {&status, &lyrics, &inspector}) {
            if (!*panel) {
                return std::unexpected(panel->error());
            }
        }
        // The status line spans the window's width along its bottom.
        const ImVec2 at = testing::mixer_background(ImVec2(status->w, status->y + status->h),
                                                    {status->h, lyrics->h}, inspector->w);
        return std::pair{static_cast<int>(at.x), static_cast<int>(at.y)};
    }
};

TEST_F(ShortcutE2e, CtrlQWithoutEditsQuits) {
    start();
    program->keys("ctrl+q");
    // The window closes at once; the exit waits out the leak check of the
    // sanitizer build.
    EXPECT_TRUE(poll_until(
        [&] {
            return ui_testing::command_output("xdotool getwindowname " + program->window() +
                                              " 2>/dev/null")
                .empty();
        },
        2s))
        << "the window still shows 2 s after Ctrl+Q";
    EXPECT_EQ(program->exit_within(kQuitLimit), std::optional<int>(0))
        << program->with_errors("the program did not end with status 0");
}

TEST_F(ShortcutE2e, CtrlQWithEditsAsksFirst) {
    start();
    dismiss_setup();
    ASSERT_NO_FATAL_FAILURE(draw_note_on_voice_two());
    const auto unsaved = program->wait("status.unsaved");
    ASSERT_TRUE(unsaved.has_value()) << unsaved.error();
    ui_testing::ProgramDriver::park_pointer();

    // A point outside the modal that no step draws on, read once the frame
    // after the drawing has reached the screen.
    const auto point = backdrop_point();
    ASSERT_TRUE(point.has_value()) << point.error();
    const auto [ox, oy] = *point;
    const auto before =
        ui_testing::settled_at([&] { return program->grab(folder / "before.png"); }, ox, oy);
    ASSERT_TRUE(before.has_value()) << before.error();
    const Rgba clear = pixel_at(*before, ox, oy);

    program->keys("ctrl+q");
    ASSERT_TRUE(ui_testing::succeeded(program->wait("guard.modal")));
    EXPECT_FALSE(program->exit_within(300ms)) << "the guarded quit must keep the window";
    const auto dim = [](std::uint8_t c) { return static_cast<std::uint8_t>(c * 155 / 255); };
    const Rgba dimmed{dim(clear.r), dim(clear.g), dim(clear.b), 255};
    // The point's pixel once within `tolerance` of `wanted`, else the last
    // one seen in 5 s.
    const auto pixel_until = [&](const char* png, Rgba wanted, int tolerance) {
        Rgba seen{};
        (void)poll_until(
            [&] {
                const auto shot = program->grab(folder / png);
                seen = shot ? pixel_at(*shot, ox, oy) : Rgba{};
                return shot && ui_testing::colour_distance(seen, wanted) <= tolerance;
            },
            5s);
        return seen;
    };
    EXPECT_TRUE(ui_testing::near(pixel_until("modal.png", dimmed, 2), dimmed, 2))
        << "no dimmed backdrop at (" << ox << ", " << oy << ")";

    program->keys("Escape");
    EXPECT_TRUE(ui_testing::succeeded(program->wait_gone("guard.modal")));
    EXPECT_TRUE(ui_testing::near(pixel_until("after.png", clear, 0), clear, 0))
        << "(" << ox << ", " << oy << ") after the modal";

    program->keys("ctrl+q");
    ASSERT_TRUE(ui_testing::succeeded(program->click("guard.discard")));
    EXPECT_EQ(program->exit_within(kQuitLimit), std::optional<int>(0))
        << program->with_errors("the program did not end with status 0");
}

// Ctrl+A then Backspace, as anyone clearing a field would, in the tempo
// anchor dialog's field and the action bar's BPM field leave every note of
// the demo; a click on the roll then gives Ctrl+A back to the score.
TEST_F(ShortcutE2e, ClearingAFieldLeavesTheNotes) {
    start();
    dismiss_setup();
    constexpr std::string_view kAll = "Ch 1 · 25 notes · PPQ 480";
    ASSERT_TRUE(ui_testing::succeeded(program->wait("status.summary", kAll)));
    const auto roll_then_select_all = [&] {
        const auto roll = program->settled("piano_roll.area");
        ASSERT_TRUE(roll.has_value()) << roll.error();
        // Low on the grid, clear of the demo's notes: a seek.
        program->click_at(roll->x + roll->w - 30.0f, roll->y + roll->h - 30.0f);
        program->keys("ctrl+a");
        const auto selected = program->wait("status.line", "Selected 25 notes");
        EXPECT_TRUE(selected.has_value()) << selected.error();
    };

    const auto ruler = program->settled("ruler");
    ASSERT_TRUE(ruler.has_value()) << ruler.error();
    program->click_at(ruler->x + 40.0f, ruler->y + 0.5f * ruler->h, 3);
    ASSERT_TRUE(ui_testing::succeeded(program->click("piano_roll.tempo_menu.edit_anchor")));
    ASSERT_TRUE(ui_testing::succeeded(program->click("tempo_dialog.bpm")));
    program->keys("ctrl+a BackSpace");
    ASSERT_TRUE(ui_testing::succeeded(program->click("tempo_dialog.cancel")));
    EXPECT_TRUE(ui_testing::succeeded(program->wait_gone("tempo_dialog.bpm")));
    roll_then_select_all();

    ASSERT_TRUE(ui_testing::succeeded(program->click("action_bar.tempo")));
    program->keys("ctrl+a BackSpace");
    roll_then_select_all();
    const auto kept = program->wait("status.summary", kAll);
    EXPECT_TRUE(kept.has_value()) << kept.error();
}

// A fader drag and a click on a pan knob keep no keys: Space plays after
// each.
TEST_F(ShortcutE2e, SpacePlaysAfterAFaderDragAndAKnobClick) {
    start();
    dismiss_setup();
    for (const char* control : {"card.0.fader", "card.0.pan"}) {
        SCOPED_TRACE(control);
        const auto at = program->settled(control);
        ASSERT_TRUE(at.has_value()) << at.error();
        const float x = at->x + 0.5f * at->w;
        const float y = at->y + 0.5f * at->h;
        if (std::string_view(control) == "card.0.fader") {
            program->drag(x, y, x, y - 20.0f);
        } else {
            program->click_at(x, y);
        }
        program->keys("space");
        const auto playing = program->wait("status.line", "Playing…");
        EXPECT_TRUE(playing.has_value()) << playing.error();
        program->keys("space");
        const auto paused = program->wait("status.line", "Paused");
        EXPECT_TRUE(paused.has_value()) << paused.error();
    }
}

constexpr const char* kTwoNotePlan =
    R"({"format": "velmora.note-plan", "notes": [)"
    R"({"accent": false, "breath": false, "end_tick": 480, "id": 1, "lyric": "la", "midi": 62,)"
    R"( "staccato": false, "start_tick": 0},)"
    R"({"accent": false, "breath": false, "end_tick": 960, "id": 2, "lyric": "li", "midi": 64,)"
    R"( "staccato": false, "start_tick": 480}], "version": 1})";

TEST_F(ShortcutE2e, NotePlansGoThroughTheXClipboard) {
    start();
    dismiss_setup();
    program->keys("ctrl+a ctrl+c");
    const auto copied = ui_testing::wait_clipboard([](const std::string& text) {
        return text.find(R"("format": "velmora.note-plan")") != std::string::npos;
    });
    EXPECT_TRUE(copied.has_value()) << copied.error();
    std::set<score::NoteId> demo_ids;
    if (const auto demo = note_plan::read_plan(copied.value_or(""))) {
        for (const score::Note& n : *demo) {
            demo_ids.insert(n.id);
        }
    }
    EXPECT_FALSE(demo_ids.empty());

    ui_testing::set_clipboard_text(kTwoNotePlan, folder.path());
    ASSERT_TRUE(poll_until([] { return ui_testing::clipboard_text() == kTwoNotePlan; }, 5s));
    // An empty voice, so nothing trims the paste.
    const auto voice = program->keys_until("alt+2", "status.summary", "Ch 2 · 0 notes · PPQ 480");
    ASSERT_TRUE(voice.has_value()) << voice.error();
    program->keys("ctrl+v");
    const auto pasted = program->wait("status.summary", "Ch 2 · 2 notes · PPQ 480");
    EXPECT_TRUE(pasted.has_value()) << pasted.error();
    program->keys("ctrl+c");
    std::expected<std::vector<score::Note>, std::string> back = std::unexpected("nothing read");
    EXPECT_TRUE(poll_until(
        [&] {
            const std::string text = ui_testing::clipboard_text();
            back = note_plan::read_plan(text);
            return text != kTwoNotePlan && back && back->size() == 2;
        },
        5s))
        << (back ? "" : back.error());
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2u);
    for (const score::Note& n : *back) {
        EXPECT_EQ(n.channel.value, 1u);
        EXPECT_FALSE(demo_ids.contains(n.id)) << n.id.value;
        EXPECT_NE(n.id.value, 1u);
        EXPECT_NE(n.id.value, 2u);
    }
    EXPECT_NE((*back)[0].id, (*back)[1].id);
    EXPECT_EQ((*back)[0].midi, 62);
    EXPECT_EQ((*back)[1].midi, 64);
}

}  // namespace
}  // namespace velmora::app
