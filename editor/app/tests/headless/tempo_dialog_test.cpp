// The "Tempo anchor" dialog of the real application over the fakes, drawn
// inside headless ImGui frames on a 1280 × 800 display.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>  // FindWindowByName, HasCloseButton

#include "../app_fixture.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/piano_roll_view.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::app {
namespace {

using language::TempoPoint;
using piano_roll::TempoAnchorRequest;
using testing::note_on;
using ui_testing::HeadlessUi;

// Each test starts from the same document: notes spanning ticks 0 to 480, 1920 to 2400 and 3000 to
// 3480, with anchors of 120 BPM at tick 0 and 90 BPM at tick 1920. The helpers work through
// probes, the rectangles recorded while a frame is drawn, so a dialog has to be drawn before it
// can be clicked.
class TempoDialog : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        app = start();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on with a
        // null app.
        ASSERT_NE(app, nullptr);
        score::ScoreDocument& doc = app->make_document_unique();
        doc.notes = {note_on(0, 1, 0, 480), note_on(0, 2, 1920, 2400), note_on(0, 3, 3000, 3480)};
        doc.next_id = 4;
        doc.tempo_map = {{0, 120.0}, {1920, 90.0}};
        // Cleared after the document is set up, so that an undo step, status or edit mark found
        // later can only come from the test itself.
        app->undo.clear();
        app->status = "before";
        app->edit = app_state::EditFlags{};
        // The frame body is handed over once; later frames drawn without an argument repeat it.
        ui.frame([this] { app->tempo_dialog_frame(); });
    }

    // Sets the request directly, without the piano roll. A request that is still open is
    // overwritten, which lets one test go through several values.
    void open(double bpm, std::uint32_t tick) {
        app->tempo_anchor_request = TempoAnchorRequest{bpm, tick};
        ui.frame();
        ui.frame();  // the auto-sized window is measured on its first frame
    }
    // The assertion returns from this helper only: a missing button is reported, and the calling
    // test goes on to its own checks.
    void press_button(const char* name) {
        const foundation::ProbedItem* b = ui.probe(name);
        ASSERT_NE(b, nullptr) << name;
        ui.click(b->rect.centre());
    }
    // Start and end of each note in document order, flattened so that one comparison catches any
    // moved edge. The fixture's notes give 0, 480, 1920, 2400, 3000, 3480.
    std::vector<std::uint32_t> note_ticks() const {
        std::vector<std::uint32_t> out;
        for (const score::Note& n : app->document->notes) {
            out.push_back(n.start_tick);
            out.push_back(n.end_tick);
        }
        return out;
    }

    // Declared before the app and so destroyed after it.
    HeadlessUi ui;
    std::unique_ptr<VelmoraApp> app;
};

TEST_F(TempoDialog, TheWindowItsButtonsAndItsField) {
    open(120.0, 0);
    EXPECT_NE(ui.probe("tempo_dialog.apply"), nullptr);
    EXPECT_NE(ui.probe("tempo_dialog.cancel"), nullptr);
    // The anchor at tick 0 cannot be removed, so its dialog offers no such button; at tick 1920
    // below it is there.
    EXPECT_EQ(ui.probe("tempo_dialog.remove"), nullptr);
    const foundation::ProbedItem* window = ui.probe("tempo_dialog");
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR(window->rect.centre().x, 640.0f, 1.0f);
    EXPECT_NEAR(window->rect.centre().y, 400.0f, 1.0f);
    const ImGuiWindow* w = ImGui::FindWindowByName("Tempo anchor");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->HasCloseButton);

    // A request above 400 is pulled into the field at once.
    open(450.0, 1920);
    EXPECT_NE(ui.probe("tempo_dialog.remove"), nullptr);
    ASSERT_TRUE(app->tempo_anchor_request.has_value());
    // The clamped value is written back into the request itself, not just shown, while the tick
    // stays as asked.
    EXPECT_EQ(app->tempo_anchor_request->bpm, 400.0);
    EXPECT_EQ(app->tempo_anchor_request->tick, 1920U);

    // Dragging right: 0.5 per point once past ImGui's threshold of 4 points.
    open(120.0, 1920);
    const ImVec2 field = ui.probe("tempo_dialog.bpm")->rect.centre();
    ui.move(field);
    ui.press();
    ui.move(ImVec2(field.x + 3.0f, field.y));
    // 3 points are still under the threshold, so the value must not move yet.
    EXPECT_EQ(app->tempo_anchor_request->bpm, 120.0);
    ui.move(ImVec2(field.x + 23.0f, field.y));
    // Only the 20 points since the last move count, not all 23 since the press: 120 + 20 × 0.5 =
    // 130. The next 10 points add 5.
    EXPECT_DOUBLE_EQ(app->tempo_anchor_request->bpm, 130.0);
    ui.move(ImVec2(field.x + 33.0f, field.y));
    EXPECT_DOUBLE_EQ(app->tempo_anchor_request->bpm, 135.0);
    // Each move adds 300 × 0.5 = 150, so 135 becomes 285 and the second move already passes 400.
    // The rest show that the value stays at the limit.
    for (int i = 0; i < 4; ++i) {
        ui.move(ImVec2(field.x + 33.0f + 300.0f * static_cast<float>(i + 1), field.y));
    }
    EXPECT_EQ(app->tempo_anchor_request->bpm, 400.0);
    ui.release();
    // Nothing was applied: the document is untouched.
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
    EXPECT_EQ(app->document->tempo_map, (std::vector<TempoPoint>{{0, 120.0}, {1920, 90.0}}));

    // Typed (Ctrl+click): text that is no finite number keeps the field's
    // value rather than making up 120; a number past the range clamps.
    open(95.0, 1920);
    // The order matters, as the field keeps its value between the rounds: "nan" must leave 95, and
    // only then may 1e308, still a finite double, pull it to 400.
    for (const auto& [text, bpm] : {std::pair{"nan", 95.0}, std::pair{"1e308", 400.0}}) {
        ui.move(ui.probe("tempo_dialog.bpm")->rect.centre());
        ui.key_down(ImGuiMod_Ctrl);
        ui.press();
        ui.release();
        // Released before typing, because an ImGui text field ignores characters while Ctrl is
        // held.
        ui.key_up(ImGuiMod_Ctrl);
        ui.text(text);
        ui.key(ImGuiKey_Enter);
        ui.frame();
        ASSERT_TRUE(app->tempo_anchor_request.has_value());
        EXPECT_EQ(app->tempo_anchor_request->bpm, bpm) << text;
    }
}

// Apply and Remove are one undo step with the change marks and the preview
// reset; one that leaves the tempo map and every note as they were (Apply
// at the anchor's own tempo, Remove where no anchor is) is no step, marks
// nothing and keeps the previews.
TEST_F(TempoDialog, ApplyAndRemoveAreOneUndoStepWithThePreviewReset) {
    // One press of a button and the tempo map and status it must leave. Whether it counts as a
    // change is not stored but worked out from the map.
    struct Case {
        const char* name;
        const char* button;
        double bpm;
        std::uint32_t tick;
        bool f0_present;
        std::vector<TempoPoint> map;
        const char* status;
    };
    const std::vector<TempoPoint> unchanged{{0, 120.0}, {1920, 90.0}};
    // The status rounds the tempo, 127.6 to 128, while the map keeps 127.6. An anchor at tick 2400
    // with the 90 BPM already in force there still counts as a change, since the map gains an
    // entry.
    const Case cases[] = {
        {"apply",
         "tempo_dialog.apply",
         127.6,
         1920,
         true,
         {{0, 120.0}, {1920, 127.6}},
         "Tempo anchor at tick 1920 \u2192 128 BPM"},
        {"apply at a new tick at the tempo there",
         "tempo_dialog.apply",
         90.0,
         2400,
         true,
         {{0, 120.0}, {1920, 90.0}, {2400, 90.0}},
         "Tempo anchor at tick 2400 \u2192 90 BPM"},
        {"remove", "tempo_dialog.remove", 127.6, 1920, false, {{0, 120.0}}, "Tempo anchor removed"},
        {"apply at the anchor's own tempo", "tempo_dialog.apply", 90.0, 1920, true, unchanged,
         "Tempo anchor at tick 1920 \u2192 90 BPM"},
        {"remove where no anchor is", "tempo_dialog.remove", 90.0, 2400, false, unchanged,
         "Tempo anchor removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one application, so map, undo history, previews and edit marks are all
        // put back before each.
        app->make_document_unique().replace_tempo_map(unchanged);
        app->undo.clear();
        const std::vector<std::uint32_t> ticks = note_ticks();
        PreviewFields& p = app->previews;
        const auto now = platform.clock.steady_now();
        p.timing_deadline = now;
        p.pitch_deadline = now;
        p.engine_timing = render_data::EngineTimingTrack{};
        p.engine_timing_track = "voice-1";
        p.f0_vis = c.f0_present ? std::optional(render_data::RenderedF0{}) : std::nullopt;
        // Starts as the opposite of what a change must leave, so that both outcomes can be told
        // apart. With a rendered f0 it goes from false to true, without one from true to false,
        // and a press that changes nothing leaves it alone.
        p.pitch_vis_stale = !c.f0_present;
        const std::uint64_t generation = p.preview_generation;
        app->edit = app_state::EditFlags{};
        const bool changes = c.map != unchanged;

        open(c.bpm, c.tick);
        press_button(c.button);
        EXPECT_FALSE(app->tempo_anchor_request.has_value());
        EXPECT_EQ(app->document->tempo_map, c.map);
        EXPECT_EQ(app->status, c.status);
        EXPECT_EQ(app->undo.undo_snapshots().size(), changes ? 1U : 0U);
        EXPECT_EQ(app->edit.unsaved, changes);
        EXPECT_EQ(app->edit.sound_stale, changes);
        EXPECT_EQ(p.preview_generation, changes ? generation + 1 : generation);
        EXPECT_EQ(p.timing_deadline.has_value(), !changes);
        EXPECT_EQ(p.pitch_deadline.has_value(), !changes);
        EXPECT_EQ(p.engine_timing.has_value(), !changes);
        EXPECT_EQ(p.engine_timing_track.has_value(), !changes);
        EXPECT_EQ(p.pitch_vis_stale, changes ? c.f0_present : !c.f0_present);
        // The probes still describe the frame of the click; another frame is needed to see the
        // window gone.
        ui.frame();
        EXPECT_EQ(ui.probe("tempo_dialog"), nullptr);
        if (!changes) {
            // Without a change the ticks must match at once. After a real change they are compared
            // only once it has been undone.
            EXPECT_EQ(note_ticks(), ticks);
            continue;
        }
        // A preview of the old generation that follows is dropped.
        app->schedule_engine_pitch(generation);
        EXPECT_FALSE(p.pitch_deadline.has_value());

        // A single undo has to bring back the map and the notes together.
        app->do_undo();
        EXPECT_EQ(app->document->tempo_map, unchanged);
        EXPECT_EQ(note_ticks(), ticks);
    }
}

TEST_F(TempoDialog, CancelLeavesEverythingAndThePianoRollOpensItInItsFrame) {
    const workers::DocumentSnapshot before = app->document;
    open(100.0, 1920);
    press_button("tempo_dialog.cancel");
    EXPECT_FALSE(app->tempo_anchor_request.has_value());
    EXPECT_EQ(app->document, before);
    EXPECT_EQ(app->document->tempo_map, (std::vector<TempoPoint>{{0, 120.0}, {1920, 90.0}}));
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
    EXPECT_TRUE(app->undo.redo_snapshots().empty());
    EXPECT_EQ(app->status, "before");
    ui.frame();
    EXPECT_EQ(ui.probe("tempo_dialog"), nullptr);

    // The piano roll's request, swapped into the application's order as the
    // central panel does, opens the dialog in the frame that made it.
    piano_roll::PianoRollState state;
    // The piano roll's state, selection and lyric editor live outside the frame body, because it
    // runs again for each frame and the open menu has to survive between them.
    std::set<score::NoteId> selection;
    piano_roll::InlineLyricEditor lyric_editor;
    const foundation::Rect area{ImVec2(0.0f, 0.0f), ImVec2(1000.0f, 600.0f)};
    bool requested_here = false;
    // Replaces the fixture's frame body. The dialog is drawn after the piano roll, so a request
    // made by the roll is already set when the dialog's turn comes.
    ui.frame([&] {
        piano_roll::PianoRollParams params{
            .document = app->make_document_unique(),
            .state = state,
            .selection = selection,
            .lyric_editor = lyric_editor,
        };
        const piano_roll::PianoRollOutcome out = piano_roll::show_piano_roll(area, params);
        // Overwritten in each frame, so after a click it tells whether the last frame drawn was
        // the one that made the request.
        requested_here = out.tempo_dialog.has_value();
        if (out.tempo_dialog) {
            app->tempo_anchor_request =
                TempoAnchorRequest{out.tempo_dialog->bpm, out.tempo_dialog->tick};
        }
        app->tempo_dialog_frame();
    });
    const piano_roll::PianoRollLayout l =
        piano_roll::layout(ui.probe("piano_roll.area")->rect, foundation::EditorMode::Plan, false);
    // The layout and mapping are rebuilt from the probed area, so that the click lands where the
    // roll drew tick 1920.
    const piano_roll::Mapping m = piano_roll::Mapping::of(l.grid, state);
    // 5 points to the right of the anchor still has to mean that anchor: the request below carries
    // tick 1920 and its 90 BPM.
    ui.click(ImVec2(m.x(1920.0) + 5.0f, l.ruler.min.y + 16.0f), ImGuiMouseButton_Right);
    ui.frame();
    const foundation::ProbedItem* edit = ui.probe("piano_roll.tempo_menu.edit_anchor");
    ASSERT_NE(edit, nullptr);
    ui.click(edit->rect.centre());
    EXPECT_TRUE(requested_here);
    // Together with the flag above, this shows the dialog was drawn in the very frame of the
    // request.
    EXPECT_NE(ui.probe("tempo_dialog"), nullptr);
    ASSERT_TRUE(app->tempo_anchor_request.has_value());
    EXPECT_EQ(*app->tempo_anchor_request, (TempoAnchorRequest{90.0, 1920}));
}

}  // namespace
}  // namespace velmora::app
