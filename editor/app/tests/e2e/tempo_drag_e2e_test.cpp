// The action bar's tempo field dragged in the editor program under
// scripts/with-xvfb: a drag away and back to the demo's tempo, paced a step
// at a time with a rest on the way, leaves every note where it was; right
// after a drag the score's keys act; a drag is one undo step of its own.
// Read back through the note plan the Edit menu copies to the X clipboard.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "program_e2e.hpp"
#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::app {
namespace {

using namespace std::chrono_literals;

class TempoDragE2e : public testing::ProgramE2e {
  protected:
    // Every note selected and copied through the Edit menu, which no
    // keyboard focus left on a field holds back; the plan copied.
    std::string copy_all_notes() {
        ui_testing::set_clipboard_text("nothing copied", folder.path());
        EXPECT_TRUE(ui_testing::wait_clipboard(
            [](const std::string& text) { return text == "nothing copied"; }));
        for (const char* entry : {"menustrip.edit.select_all", "menustrip.edit.copy"}) {
            EXPECT_TRUE(ui_testing::succeeded(program->click("menustrip.edit")));
            const auto clicked = program->click(entry);
            EXPECT_TRUE(clicked.has_value()) << clicked.error();
        }
        const auto copied = ui_testing::wait_clipboard([](const std::string& text) {
            return text.find(R"("format": "velmora.note-plan")") != std::string::npos;
        });
        EXPECT_TRUE(copied.has_value()) << copied.error();
        return copied.value_or("");
    }

    // A drag of the BPM field from 100 BPM to the left, a few points a
    // move, until it shows 90 or less; whether it did.
    bool drag_tempo_down() {
        const auto field = program->settled("action_bar.tempo");
        EXPECT_TRUE(field.has_value()) << field.error();
        if (!field || field->text != "BPM 100.0") {
            return false;
        }
        float x = field->x + 0.5f * field->w;
        const float y = field->y + 0.5f * field->h;
        program->press_at(x, y);
        for (int i = 0; i < 20 && !(shown_bpm() <= 90.0); ++i) {
            x -= 4.0f;
            program->move_to(x, y);
            std::this_thread::sleep_for(100ms);
        }
        program->release();
        return shown_bpm() <= 90.0;
    }

    // The tempo the field shows ("BPM 100.0"); NaN before it shows one.
    [[nodiscard]] double shown_bpm() const {
        for (const ui_testing::ProbeRecord& r : program->records()) {
            if (r.name == "action_bar.tempo" && r.text && r.text->starts_with("BPM ")) {
                return std::strtod(r.text->c_str() + 4, nullptr);
            }
        }
        return std::nan("");
    }
};

TEST_F(TempoDragE2e, ADragAwayAndBackLeavesTheNotePlanByteForByte) {
    start();
    dismiss_setup();
    const std::string before = copy_all_notes();
    ASSERT_FALSE(before.empty());
    const auto field = program->settled("action_bar.tempo");
    ASSERT_TRUE(field.has_value()) << field.error();
    ASSERT_EQ(field->text, "BPM 100.0");

    float x = field->x + 0.5f * field->w;
    const float y = field->y + 0.5f * field->h;
    program->press_at(x, y);
    // Two points a BPM; each step waits for the field to show it, as a
    // singer's hand would, and the turn at 78 rests a second.
    const auto step_to = [&](double bpm) {
        const std::string want = fmt::format("BPM {:.1f}", bpm);
        for (int i = 0; i < 10; ++i) {
            const double now = shown_bpm();
            if (now == bpm) {
                return true;
            }
            x += bpm < now ? -2.0f : 2.0f;
            program->move_to(x, y);
            if (program->wait("action_bar.tempo", want, 300ms)) {
                return true;
            }
        }
        return false;
    };
    for (double bpm = 99.0; bpm >= 78.0; bpm -= 1.0) {
        ASSERT_TRUE(step_to(bpm)) << bpm << ", shown " << shown_bpm();
    }
    std::this_thread::sleep_for(1s);
    for (double bpm = 79.0; bpm <= 100.0; bpm += 1.0) {
        ASSERT_TRUE(step_to(bpm)) << bpm << ", shown " << shown_bpm();
    }
    program->release();
    ASSERT_TRUE(ui_testing::succeeded(program->wait("action_bar.tempo", "BPM 100.0")));

    const std::string after = copy_all_notes();
    const auto [at, unused] = std::ranges::mismatch(after, before);
    const auto from =
        static_cast<std::size_t>(std::max<std::ptrdiff_t>(at - after.begin() - 200, 0));
    EXPECT_TRUE(after == before) << "the plans differ after: " << after.substr(from, 260);
}

// Right after a tempo drag the score's keys act: Ctrl+A and Ctrl+C copy
// the whole note plan, as the Edit menu does.
TEST_F(TempoDragE2e, CtrlAAndCtrlCRightAfterADragCopyTheWholePlan) {
    start();
    dismiss_setup();
    ASSERT_TRUE(drag_tempo_down()) << "shown " << shown_bpm();
    ui_testing::set_clipboard_text("nothing copied", folder.path());
    ASSERT_TRUE(ui_testing::wait_clipboard(
        [](const std::string& text) { return text == "nothing copied"; }));
    program->keys("ctrl+a ctrl+c");
    const auto copied = ui_testing::wait_clipboard([](const std::string& text) {
        return text.find(R"("format": "velmora.note-plan")") != std::string::npos;
    });
    ASSERT_TRUE(copied.has_value()) << copied.error();
    EXPECT_EQ(*copied, copy_all_notes());
}

// A note moved, then the tempo dragged: Edit › Undo takes back the tempo
// alone, and the next Undo the move.
TEST_F(TempoDragE2e, UndoTakesBackTheTempoDragThenTheNoteMove) {
    start();
    dismiss_setup();
    // A note of its own on the empty second voice, drawn and then moved.
    ASSERT_NO_FATAL_FAILURE(draw_note_on_voice_two());
    program->keys("v");
    const std::string drawn = copy_all_notes();
    program->drag(430.0f, 140.0f, 520.0f, 140.0f);
    std::string moved;
    EXPECT_TRUE(ui_testing::poll_until(
        [&] {
            moved = copy_all_notes();
            return moved != drawn;
        },
        10s))
        << "the note did not move: " << drawn;

    ASSERT_TRUE(drag_tempo_down()) << "shown " << shown_bpm();
    EXPECT_NE(copy_all_notes(), moved) << "the tempo remaps the note's ticks";

    const auto undo = [&] {
        ASSERT_TRUE(ui_testing::succeeded(program->click("menustrip.edit")));
        ASSERT_TRUE(ui_testing::succeeded(program->click("menustrip.edit.undo")));
    };
    undo();
    EXPECT_TRUE(ui_testing::succeeded(program->wait("action_bar.tempo", "BPM 100.0")))
        << "shown " << shown_bpm();
    EXPECT_EQ(copy_all_notes(), moved);
    undo();
    EXPECT_TRUE(ui_testing::succeeded(program->wait("action_bar.tempo", "BPM 100.0")));
    EXPECT_EQ(copy_all_notes(), drawn);
}

}  // namespace
}  // namespace velmora::app
