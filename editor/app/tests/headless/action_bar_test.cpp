// The action bar of the real application over the fakes, in the headless
// window loop: one button change per frame, the display resized for the
// width tiers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <imgui.h>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/app_services.hpp"
#include "velmora/app/demo_song.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/main_window/action_bar.hpp"
#include "velmora/playback/track_buffer.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

namespace mw = main_window;
using foundation::EditorMode;
using foundation::EditTool;
using testing::eventually;
using testing::note_on;
using namespace std::chrono_literals;

// The alpha of the check mark ImGui drew last frame in the square at the
// left of a probed checkbox: the largest alpha of a vertex there in the
// style's check-mark colour; none when no mark is drawn.
std::optional<int> check_mark_alpha(const foundation::Rect& checkbox) {
    const float side = checkbox.height();
    // The alpha bits are masked off here and in the comparison below, so a mark that ImGui has
    // faded still matches the style's colour and its alpha can be read on its own.
    const ImU32 rgb = ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_CheckMark]) &
                      ~IM_COL32_A_MASK;
    std::optional<int> alpha;
    // ImGui's draw data is valid from Render until the next NewFrame, so this reads the last
    // finished frame. A test must draw a frame after a change before it asks about the mark.
    const ImDrawData* data = ImGui::GetDrawData();
    for (const ImDrawList* list : data->CmdLists) {
        for (const ImDrawVert& v : list->VtxBuffer) {
            // The probed rectangle may run on over the label, so the search stops at a square as
            // wide as the row is high. Text further right in the same colour does not count.
            const bool inside = v.pos.x >= checkbox.min.x && v.pos.x <= checkbox.min.x + side &&
                                v.pos.y >= checkbox.min.y && v.pos.y <= checkbox.min.y + side;
            if (inside && (v.col & ~IM_COL32_A_MASK) == rgb) {
                // ImGui's anti-aliased shapes carry fringe vertices of the same colour with alpha
                // 0. The largest value is that of the solid part, and a result of 0 still differs
                // from none, which means no vertex matched.
                alpha = std::max(alpha.value_or(0),
                                 static_cast<int>((v.col >> IM_COL32_A_SHIFT) & 0xFFU));
            }
        }
    }
    return alpha;
}

// Runs the whole application in a headless window loop and drives it through named probes. A test
// finds a control's rectangle by name, sends pointer input to its centre, draws a frame and then
// reads the application's own state or the new probes. Input and direct changes to the state show
// in the probes only after another frame.
class ActionBar : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        app = start();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so neither the next line
        // nor a test dereferences a null app.
        ASSERT_NE(app, nullptr);
        window = std::make_unique<AppFrame>(*app);
        loop = std::make_unique<ui_testing::HeadlessWindowLoop>(ui, platform, *window);
        // Frames are drawn before the body starts because probes exist only once the controls have
        // been drawn.
        ui.frame();
        ui.frame();
    }

    const foundation::ProbedItem& item(std::string_view name) {
        // An absent item records a failure but does not stop the test: the caller gets an empty
        // static item, so a chain such as item(name).rect.width() stays valid and the later checks
        // still run.
        const foundation::ProbedItem* p = ui.probe(name);
        EXPECT_NE(p, nullptr) << name;
        static const foundation::ProbedItem kNone{};
        return p != nullptr ? *p : kNone;
    }
    std::string probe_names() const {
        std::string out;
        for (const auto& [name, probed] : ui.probes().items()) {
            if (name.starts_with("action_bar.")) {
                out += name + " ";
            }
        }
        return out;
    }
    bool has(std::string_view name) const { return ui.probe(name) != nullptr; }
    void click(std::string_view name) {
        // A fatal assertion in a helper returns from the helper alone. The test body goes on after
        // a failed click, and the message lists the bar's probes that were there instead.
        ASSERT_TRUE(has(name)) << name << " in " << probe_names();
        ui.click(ui.probe(name)->rect.centre());
        // One more frame after the click lets what it opened, closed or changed be drawn, so that
        // callers can query probes straight away.
        ui.frame();
    }
    // The hover text `name` shows after the pointer rests on it.
    std::string hover(std::string_view name) {
        if (!has(name)) {
            // Two different placeholders tell a control that was not drawn from one that was drawn
            // without a hover text.
            return "(absent)";
        }
        ui.move(ui.probe(name)->rect.centre());
        // Four steps of 0.2 s rest the pointer for 0.8 s of the loop's time, drawing a frame after
        // each, so a text that waits for a hover delay has time to come up.
        for (int i = 0; i < 4; ++i) {
            ui.advance(0.2f);
            ui.frame();
        }
        // The probe is looked up again because frames were drawn since the first lookup, and the
        // control may have gone in the meantime.
        const foundation::ProbedItem* p = ui.probe(name);
        return p != nullptr && p->hover_text ? *p->hover_text : "(none)";
    }
    void park() {
        // The point lies 5 points from the left and bottom edges of the 800-point-high display set
        // by display(), away from the bar, so no hover on a control carries over into the next
        // step.
        ui.move(ImVec2(5.0f, 795.0f));
        ui.frame();
    }
    // Only the width varies, as the tiers depend on it; the height stays 800, which park() relies
    // on. Frames follow at once so that probes read next belong to the new width.
    void display(float width) {
        ui.set_display_size(ImVec2(width, 800.0f));
        ui.frame();
        ui.frame();
    }
    bool bar_probe_with_prefix(std::string_view prefix) const {
        for (const auto& [name, probed] : ui.probes().items()) {
            if (name.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    }

    // Members are destroyed in reverse order: the loop goes first, then the window and the app it
    // was built over, and the headless UI last. Keep this order when adding a member.
    ui_testing::HeadlessUi ui;
    std::unique_ptr<VelmoraApp> app;
    std::unique_ptr<AppFrame> window;
    std::unique_ptr<ui_testing::HeadlessWindowLoop> loop;
};

TEST_F(ActionBar, ActionBarWidthsAndTiers) {
    {
        SCOPED_TRACE("1280: every control, Plan 61 wide, Bake 80, the cluster 224");
        display(1280.0f);
        for (const char* name :
             {"action_bar.play",       "action_bar.stop",        "action_bar.time",
              "action_bar.tempo",      "action_bar.mode.plan",   "action_bar.mode.timing",
              "action_bar.mode.pitch", "action_bar.tool.select", "action_bar.tool.draw",
              "action_bar.tool.erase", "action_bar.tool.split",  "action_bar.tool.slur",
              "action_bar.apply",      "action_bar.zoom_out",    "action_bar.zoom_in",
              "action_bar.zoom_pct",   "action_bar.c4c5",        "action_bar.quantize",
              "action_bar.snap",       "action_bar.settings",    "action_bar.save",
              "action_bar.undo",       "action_bar.redo",        "action_bar.bake",
              "action_bar.more"}) {
            EXPECT_TRUE(has(name)) << name;
        }
        EXPECT_FLOAT_EQ(item("action_bar.mode.plan").rect.width(), 61.0f);
        EXPECT_FLOAT_EQ(item("action_bar.mode.timing").rect.width(), 74.0f);
        EXPECT_FLOAT_EQ(item("action_bar.play").rect.width(), 40.0f);
        EXPECT_FLOAT_EQ(item("action_bar.play").rect.height(), 28.0f);
        EXPECT_FLOAT_EQ(item("action_bar.bake").rect.width(), 80.0f);
        // Measured from the left edge of Save to the right edge of the More button, so the gaps
        // between the buttons count as well as their widths.
        EXPECT_FLOAT_EQ(item("action_bar.more").rect.max.x - item("action_bar.save").rect.min.x,
                        224.0f);
        EXPECT_EQ(app->frame.toolbar_width_tier, 0);
        EXPECT_EQ(item("action_bar.zoom_pct").rect.width(), 34.0f);
    }
    {
        SCOPED_TRACE("1000: the tools stay, the rest of the left cluster goes; Bake 32");
        display(1000.0f);
        for (const char* name : {"action_bar.apply", "action_bar.zoom_out", "action_bar.zoom_in",
                                 "action_bar.quantize", "action_bar.snap", "action_bar.settings"}) {
            EXPECT_FALSE(has(name)) << name;
        }
        EXPECT_TRUE(has("action_bar.tool.slur"));
        EXPECT_FLOAT_EQ(item("action_bar.bake").rect.width(), 32.0f);
        // The cluster shrinks by just what Bake loses: 80 - 32 = 48, and 224 - 48 = 176.
        EXPECT_FLOAT_EQ(item("action_bar.more").rect.max.x - item("action_bar.save").rect.min.x,
                        176.0f);
    }
    {
        SCOPED_TRACE("850: the current-tool button, icon-only segments");
        display(850.0f);
        // The dot at the end of the prefix matters: it matches the separate tool buttons such as
        // action_bar.tool.draw but not action_bar.tool_popup.
        EXPECT_FALSE(bar_probe_with_prefix("action_bar.tool."));
        EXPECT_FLOAT_EQ(item("action_bar.current_tool").rect.width(), 106.0f);
        EXPECT_FLOAT_EQ(item("action_bar.current_tool").rect.height(), 28.0f);
        // The segments were 61 and 74 wide with their labels; with icons alone both come to 32.
        EXPECT_FLOAT_EQ(item("action_bar.mode.plan").rect.width(), 32.0f);
        EXPECT_FLOAT_EQ(item("action_bar.mode.timing").rect.width(), 32.0f);
    }
    {
        SCOPED_TRACE("Pitch: the seed field 104 wide, then 72 at tier 2; no tools");
        // The mode is set directly, not through its button, so the work a mode click does is left
        // out. The frames drawn by display() bring up the Pitch layout.
        app->editor_mode = EditorMode::Pitch;
        display(1280.0f);
        EXPECT_FLOAT_EQ(item("action_bar.seed").rect.width(), 104.0f);
        EXPECT_FALSE(bar_probe_with_prefix("action_bar.tool."));
        EXPECT_FALSE(has("action_bar.apply"));
        display(850.0f);
        EXPECT_FLOAT_EQ(item("action_bar.seed").rect.width(), 72.0f);
        EXPECT_FALSE(has("action_bar.current_tool"));
    }
}

TEST_F(ActionBar, ActionBarModeSelector) {
    display(1280.0f);
    app->panels.inspector.lyric_note = score::NoteId{1};
    app->panels.inspector.lyric_text = "la";
    app->edit = app_state::EditFlags{};
    const std::uint64_t generation = app->previews.preview_generation;
    // Counts the log lines with exactly this message. The checks compare with the count taken
    // before the first click, so lines already in the log do no harm, but a change of wording in
    // the application must be made here too.
    const auto rebuild_lines = [&] {
        return std::ranges::count_if(app->render_progress.log, [](const auto& e) {
            return e.message == "plan→timing: rebuild gaps + reassociate overrides";
        });
    };
    const auto lines_before = rebuild_lines();
    const std::uint64_t orchestrations = app->previews.orchestration_generation;
    {
        SCOPED_TRACE("Timing from Plan: the log line, the two marks, a preview armed");
        click("action_bar.mode.timing");
        EXPECT_EQ(app->editor_mode, EditorMode::Timing);
        EXPECT_EQ(rebuild_lines(), lines_before + 1);
        // The central panel takes the plan mark in the same frame: a new
        // orchestration request.
        EXPECT_GT(app->previews.orchestration_generation, orchestrations);
        // Exactly one new preview is asked for. The saved generation stays the base for the later
        // blocks, which count on from it.
        EXPECT_EQ(app->previews.preview_generation, generation + 1);
        EXPECT_TRUE(app->previews.timing_deadline.has_value());
        EXPECT_FALSE(app->panels.inspector.lyric_note.has_value());
        EXPECT_TRUE(app->panels.inspector.lyric_text.empty());
    }
    {
        SCOPED_TRACE("Timing again: only the inspector's edits go");
        // The lyric edit is opened again and the flags are cleared so that the second click has
        // something to close and any mark it made would show.
        app->panels.inspector.lyric_note = score::NoteId{1};
        app->edit = app_state::EditFlags{};
        click("action_bar.mode.timing");
        EXPECT_FALSE(app->panels.inspector.lyric_note.has_value());
        EXPECT_EQ(app->edit, app_state::EditFlags{});
        // Still generation + 1, the value after the first click, so choosing the mode already in
        // force starts no further preview.
        EXPECT_EQ(app->previews.preview_generation, generation + 1);
        EXPECT_EQ(rebuild_lines(), lines_before + 1);
    }
    {
        SCOPED_TRACE("Plan, then Pitch: Pitch closes an open lyric edit and previews");
        click("action_bar.mode.plan");
        EXPECT_EQ(app->editor_mode, EditorMode::Plan);
        app->panels.inspector.inline_lyric_note = score::NoteId{1};
        click("action_bar.mode.pitch");
        EXPECT_EQ(app->editor_mode, EditorMode::Pitch);
        EXPECT_FALSE(app->panels.inspector.inline_lyric_note.has_value());
        // Traced from the start: Timing gave + 1, Timing again and Plan added nothing, and Pitch
        // gives + 2. The check would also fail if the step back to Plan had asked for a preview.
        EXPECT_EQ(app->previews.preview_generation, generation + 2);
    }
}

class ActionBarTempo : public ActionBar {
  protected:
    // Bar 9 at 4/4 and 480 ticks per beat.
    static constexpr std::uint32_t kBar9 = 8 * 4 * 480;

    void SetUp() override {
        ActionBar::SetUp();
        score::ScoreDocument& doc = app->make_document_unique();
        doc.ppq = 480;
        doc.time_beats = 4;
        // Both points hold 120 BPM, so the tempo alone does not tell which one a drag edits; the
        // tests look at each entry. The second sits at tick 8 * 4 * 480 = 15360.
        doc.tempo_map = {{0, 120.0}, {kBar9, 120.0}};
        // Odd ticks, so that each remap rounds.
        doc.notes = {note_on(0, 1, 0, 479), note_on(0, 2, 1001, 1777),
                     note_on(0, 3, kBar9 + 13, kBar9 + 347),
                     note_on(0, 4, kBar9 + 2011, kBar9 + 2999),
                     note_on(0, 5, kBar9 + 7777, kBar9 + 9001)};
        // The notes use ids 1 to 5, so the next free id is 6; a lower value could give a new note
        // an id already taken.
        doc.next_id = 6;
        // History and flags are cleared after the hand-made edits above, so that later counts and
        // marks come from the drag alone.
        app->undo.clear();
        // Tick 15460 is past the second tempo point, which makes that point the one in force for
        // the tempo field.
        app->transport.playhead_tick = kBar9 + 100.0;
        app->edit = app_state::EditFlags{};
        display(1280.0f);
    }

    double bar9_bpm() const {
        for (const language::TempoPoint& p : app->document->tempo_map) {
            if (p.tick == kBar9) {
                return p.bpm;
            }
        }
        // No tempo equals -1, so if the point at bar 9 were lost, drag_until() would run out of
        // moves and fail instead of matching by chance.
        return -1.0;
    }
    // Start and end alternate, so note i stands at 2i and 2i + 1: before[3] is the end of
    // notes[1], and five notes give ten entries.
    std::vector<std::uint32_t> ticks() const {
        std::vector<std::uint32_t> out;
        for (const score::Note& n : app->document->notes) {
            out.push_back(n.start_tick);
            out.push_back(n.end_tick);
        }
        return out;
    }
    // Moves the pressed pointer one point per frame until the bar-9 tempo reads `bpm`.
    bool drag_until(ImVec2& pos, float step, double bpm) {
        // The pointer must be pressed already. At most 200 moves are made, so a tempo that never
        // reads the target ends in false and not in an endless loop. The position is the caller's,
        // so the next call goes on from where this one stopped.
        for (int i = 0; i < 200; ++i) {
            if (bar9_bpm() == bpm) {
                return true;
            }
            pos.x += step;
            ui.move(pos);
            ui.frame();
        }
        return bar9_bpm() == bpm;
    }
};

TEST_F(ActionBarTempo, ActionBarTempoDragEditsThePointInForceAndComesBackExactly) {
    const std::vector<std::uint32_t> before = ticks();
    // A full copy, because the drag changes the live document: the old tempo map is needed below
    // to turn the old ticks into seconds.
    const score::ScoreDocument original = *app->document;
    ImVec2 pos = item("action_bar.tempo").rect.centre();
    // The pointer gets a frame over the field before the press, so the field is already hovered
    // when the button goes down.
    ui.move(pos);
    ui.frame();
    ui.press();
    ui.frame();
    {
        SCOPED_TRACE("120 → 121: the bar-9 point only; earlier ticks and later seconds kept");
        ASSERT_TRUE(drag_until(pos, 1.0f, 121.0));
        EXPECT_EQ(app->document->tempo_map.front().bpm, 120.0);
        EXPECT_EQ(app->document->notes[0].start_tick, before[0]);
        EXPECT_EQ(app->document->notes[1].end_tick, before[3]);
        // Notes 2 to 4 lie after bar 9. Their ticks change to keep their time, but only to whole
        // ticks: one tick at 120 BPM is 60 / (120 * 480) s, about 1.04 ms, so rounding to the
        // nearest shifts a note by about half a millisecond, within the 2 ms allowed.
        for (std::size_t i = 2; i < before.size() / 2; ++i) {
            EXPECT_NEAR(app->document->tick_to_seconds(app->document->notes[i].start_tick),
                        original.tick_to_seconds(original.notes[i].start_tick), 0.002)
                << i;
        }
        EXPECT_NE(ticks(), before);
        EXPECT_TRUE(app->edit.unsaved);
        EXPECT_TRUE(app->edit.sound_stale);
        // The playhead keeps its tick, unlike the notes after the tempo point, which keep their
        // seconds.
        EXPECT_DOUBLE_EQ(app->transport.playhead_tick, kBar9 + 100.0);
        // The button is still down here, so the undo step must exist from the first change and not
        // from the release.
        ASSERT_EQ(app->undo.undo_snapshots().size(), 1U)
            << "the drag's step, from its first change";
        EXPECT_EQ(app->undo.undo_snapshots().back()->tempo_map, original.tempo_map);
    }
    {
        SCOPED_TRACE("on to 133 and back to 120 in one drag: every tick as before");
        ASSERT_TRUE(drag_until(pos, 1.0f, 133.0));
        // The tempo passes many values on the way, and each remap rounds. Any rounding carried
        // from one value to the next and left in the ticks would break the exact comparison after
        // the release.
        ASSERT_TRUE(drag_until(pos, -1.0f, 120.0));
        ui.release();
        ui.frame();
        EXPECT_EQ(ticks(), before);
    }
    {
        SCOPED_TRACE("a note moved, then a drag 120 → 121: Undo takes back the tempo alone");
        // The end of the first note goes from 479 to 400 as a step of its own, so the two undos
        // below have different things to take back.
        testing::edit_step(*app, [](score::ScoreDocument& doc) { doc.notes[0].end_tick = 400; });
        const std::vector<std::uint32_t> moved = ticks();
        // The count is taken after the note's step, so the check below does not depend on what the
        // earlier drag left in the history.
        const std::size_t steps = app->undo.undo_snapshots().size();
        pos = item("action_bar.tempo").rect.centre();
        ui.move(pos);
        ui.frame();
        ui.press();
        ui.frame();
        ASSERT_TRUE(drag_until(pos, 1.0f, 121.0));
        ui.release();
        ui.frame();
        EXPECT_EQ(app->undo.undo_snapshots().size(), steps + 1);
        app->do_undo();
        EXPECT_EQ(bar9_bpm(), 120.0);
        EXPECT_EQ(ticks(), moved);
        EXPECT_FALSE(app->undo.redo_snapshots().empty());
        app->do_undo();
        EXPECT_EQ(ticks(), before) << "the second Undo takes back the note";
        // Redo runs in the order the edits were made: the first brings back the note, the second
        // the tempo, so 121 is read only after both.
        app->do_redo();
        app->do_redo();
        EXPECT_EQ(bar9_bpm(), 121.0);
    }
    {
        SCOPED_TRACE(
            "the demo, 100 → 78 → 100 BPM in 1-BPM steps, still frames between and "
            "every panel drawn: every tick as before");
        // The document is swapped in place, without an undo step. The playhead goes to 0 as well,
        // so that the demo's first tempo point is the one the field edits.
        app->document =
            std::make_shared<score::ScoreDocument>(demo_document(embedded_demo_midi()).document);
        app->transport.playhead_tick = 0.0;
        ui.frame();
        ASSERT_EQ(app->document->tempo_map.front().bpm, 100.0);
        const std::vector<std::uint32_t> demo = ticks();
        const auto first_bpm = [&] { return app->document->tempo_map.front().bpm; };
        pos = item("action_bar.tempo").rect.centre();
        ui.move(pos);
        // Long after the last press, which a press here would double.
        ui.advance(1.0f);
        ui.frame();
        ui.press();
        ui.frame();
        // Half a BPM per point: two points a step, then three still frames.
        const auto step_to = [&](double bpm) {
            // The direction is chosen anew for each move, so an overshoot is turned back. From 100
            // to 99 one move of -2 points is enough; the limit of 20 makes a stuck field a
            // failure.
            for (int i = 0; i < 20 && first_bpm() != bpm; ++i) {
                pos.x += bpm < first_bpm() ? -2.0f : 2.0f;
                ui.move(pos);
                ui.frame();
            }
            for (int i = 0; i < 3; ++i) {
                ui.frame();
            }
            return first_bpm() == bpm;
        };
        // Whole numbers are exact in a double, so the loops end on 78 and 100 precisely and the
        // tempo can be compared with ==.
        for (double bpm = 99.0; bpm >= 78.0; bpm -= 1.0) {
            ASSERT_TRUE(step_to(bpm)) << bpm;
        }
        for (double bpm = 79.0; bpm <= 100.0; bpm += 1.0) {
            ASSERT_TRUE(step_to(bpm)) << bpm;
        }
        ui.release();
        ui.frame();
        EXPECT_EQ(ticks(), demo);
    }
}

TEST_F(ActionBar, ActionBarSeedStopAndTools) {
    {
        SCOPED_TRACE("seed: 16777215 is accepted and a drag stops there");
        app->editor_mode = EditorMode::Pitch;
        // The seed starts 3 below the limit named in the trace, so the 20 moves to the right reach
        // it and keep pushing against it.
        app->make_document_unique().cast_mut(app->document->active_channel).pitch_seed = 16777212;
        display(1280.0f);
        app->edit = app_state::EditFlags{};
        const std::uint64_t generation = app->previews.preview_generation;
        ImVec2 pos = item("action_bar.seed").rect.centre();
        ui.move(pos);
        ui.frame();
        ui.press();
        for (int i = 0; i < 20; ++i) {
            pos.x += 1.0f;
            ui.move(pos);
            ui.frame();
        }
        ui.release();
        ui.frame();
        EXPECT_EQ(app->document->casts[app->document->active_channel.value].pitch_seed,
                  mw::kSeedMax);
        EXPECT_TRUE(app->edit.unsaved);
        EXPECT_TRUE(app->edit.sound_stale);
        // The drag may ask for a preview at more than one of its changes, so the check wants a
        // higher generation and no exact count.
        EXPECT_GT(app->previews.preview_generation, generation);
        ASSERT_EQ(app->undo.undo_snapshots().size(), 1U) << "one drag, one step";
        app->do_undo();
        EXPECT_EQ(app->document->casts[app->document->active_channel.value].pitch_seed, 16777212U);
        // Back to Plan, since the tool controls used further down are not shown in Pitch mode.
        app->editor_mode = EditorMode::Plan;
    }
    {
        SCOPED_TRACE(
            "stop while paused: the playhead to 0, the anchor cleared, the player stopped");
        ASSERT_TRUE(app->transport.player.has_value());
        playback::AuditionPlayer& player = *app->transport.player;
        // Ten seconds of sound, paused one second in.
        player.set_tracks({playback::TrackBuffer{
            "voice-1", std::make_shared<const std::vector<float>>(480000, 0.5f), 1, 48000, 0}});
        // The player takes its tracks and its position on a thread of its own, so the test waits
        // for each to show before the next step. 480000 frames at 48000 a second are ten seconds.
        ASSERT_TRUE(eventually([&] { return player.buffer_frames() == 480000U; }));
        player.pause_at(48000);
        ASSERT_TRUE(eventually([&] { return player.position() == 48000U; }));
        app->transport.playing = false;
        // A playhead off zero and a marker text in the status let the checks tell a reset from a
        // value that was there already.
        app->transport.playhead_tick = 777.0;
        app->status = "kept";
        click("action_bar.stop");
        EXPECT_EQ(app->transport.playhead_tick, 0.0);
        EXPECT_FALSE(app->transport.play_anchor.has_value());
        EXPECT_EQ(app->status, "kept");
        // Read without waiting: the position must be 0 as soon as the click has been handled. The
        // check after the next frame then makes sure it is 0 there too.
        EXPECT_EQ(player.position(), 0U);
        EXPECT_FALSE(player.playing());
        // The thread took the stop too: the position stays at the start.
        ui.frame();
        EXPECT_TRUE(eventually([&] { return player.position() == 0U; }));
    }
    {
        SCOPED_TRACE("tier 2: the tool popup toggles from its own button; Draw picks Pencil");
        display(850.0f);
        click("action_bar.current_tool");
        EXPECT_TRUE(has("action_bar.tool_popup"));
        // ImGui closes a popup on a press outside it, so a button that merely opened the popup on
        // its click would bring it straight back. The second click must leave it closed.
        click("action_bar.current_tool");
        EXPECT_FALSE(has("action_bar.tool_popup"));
        click("action_bar.current_tool");
        ASSERT_TRUE(has("action_bar.tool_popup.draw"));
        click("action_bar.tool_popup.draw");
        EXPECT_EQ(app->tool, EditTool::Pencil);
        EXPECT_FALSE(has("action_bar.tool_popup"));
    }
    {
        SCOPED_TRACE("a rebound tool_pencil shows next frame in the tooltip and the entry");
        click("action_bar.current_tool");
        ASSERT_TRUE(has("action_bar.tool_popup.draw"));
        EXPECT_EQ(item("action_bar.tool_popup.draw").text, "Draw    B");
        app->settings.keybinds.set(settings::KeyAction::ToolPencil,
                                   settings::KeyChord{false, false, false, "Q"});
        // The popup stays open over the change, so a single frame shows that the entry's text is
        // built from the current key binding and not kept from when it opened.
        ui.frame();
        EXPECT_EQ(item("action_bar.tool_popup.draw").text, "Draw    Q");
        // The popup is closed first because ImGui does not report items behind an open popup as
        // hovered, and the tooltip would not come up.
        click("action_bar.current_tool");
        EXPECT_FALSE(has("action_bar.tool_popup"));
        EXPECT_EQ(hover("action_bar.current_tool"), "Current tool: Draw (Q)");
        park();
    }
}

TEST_F(ActionBar, ActionBarApplyScope) {
    display(1280.0f);
    EXPECT_EQ(app->frame.plan_scope.scope, sinsy::apply_scope::ApplyScope::Same);
    EXPECT_TRUE(app->frame.plan_scope.duration);
    EXPECT_EQ(app->piano_roll.timing_scope, app->frame.plan_scope);
    {
        SCOPED_TRACE("Focused: the Same options are disabled and keep their values");
        const auto option = [&](const char* name) {
            // The Apply button is clicked only while the popup is closed, since the popup stays
            // open after an option is clicked.
            if (!has(name)) {
                click("action_bar.apply");
            }
            click(name);
        };
        option("action_bar.apply.focused");
        EXPECT_EQ(app->frame.plan_scope.scope, sinsy::apply_scope::ApplyScope::Focused);
        option("action_bar.apply.duration");
        EXPECT_TRUE(app->frame.plan_scope.duration);
        // While Focused is chosen this click is ignored and the option stays off. The same click
        // after the return to Same turns it on, which shows that the disabled state held it back
        // and not a wrong position.
        option("action_bar.apply.left_phrase");
        EXPECT_FALSE(app->frame.plan_scope.left_phrase);
        option("action_bar.apply.same");
        EXPECT_EQ(app->frame.plan_scope.scope, sinsy::apply_scope::ApplyScope::Same);
        option("action_bar.apply.left_phrase");
        EXPECT_TRUE(app->frame.plan_scope.left_phrase);
        park();
        ui.click(ImVec2(640.0f, 500.0f));  // a click outside closes the combo
        ui.frame();
        EXPECT_FALSE(has("action_bar.apply.same"));
    }
    {
        SCOPED_TRACE("Phrase (forced) is checked and disabled; a click on it changes nothing");
        click("action_bar.apply");
        ASSERT_TRUE(has("action_bar.apply.forced"));
        ASSERT_TRUE(app->frame.plan_scope.left_phrase);  // checked and enabled under Same
        // Both marks are read from the same drawn frame, the enabled one as the reference for the
        // faded one, so the test does not depend on the theme's own alpha.
        const std::optional<int> enabled =
            check_mark_alpha(item("action_bar.apply.left_phrase").rect);
        const std::optional<int> forced = check_mark_alpha(item("action_bar.apply.forced").rect);
        ASSERT_TRUE(enabled.has_value());
        ASSERT_TRUE(forced.has_value());
        // Alpha is stored in whole steps from 0 to 255, hence the tolerance of 1. With ImGui's
        // default DisabledAlpha of 0.60, an opaque 255 would become 153.
        EXPECT_NEAR(*forced, *enabled * ImGui::GetStyle().DisabledAlpha, 1.0);
        // The whole scope is kept, so a change to any of its fields by the click would be seen,
        // not just one to the forced option.
        const auto scope = app->frame.plan_scope;
        click("action_bar.apply.forced");
        EXPECT_EQ(app->frame.plan_scope, scope);
        EXPECT_TRUE(has("action_bar.apply.same"));  // still open
        EXPECT_TRUE(check_mark_alpha(item("action_bar.apply.forced").rect).has_value());
        park();
        ui.click(ImVec2(640.0f, 500.0f));
        ui.frame();
        EXPECT_FALSE(has("action_bar.apply.same"));
    }
    {
        SCOPED_TRACE("Timing: the module toggle writes the piano roll's switch");
        app->editor_mode = EditorMode::Timing;
        ui.frame();
        const bool before = app->show_phone_splits;
        if (!has("action_bar.apply.phone_splits")) {
            click("action_bar.apply");
        }
        EXPECT_TRUE(has("action_bar.apply.phone_splits")) << probe_names();
        click("action_bar.apply.phone_splits");
        EXPECT_NE(app->show_phone_splits, before);
        // The application and the piano roll each hold this switch; after the frame drawn by
        // click() the two must agree.
        EXPECT_EQ(app->piano_roll.show_phone_splits, app->show_phone_splits);
        park();
    }
}

// The bar's rows are 28 points high; what opens from them has the toolkit's
// own rows: a check box one standard frame high, rows one frame and the item
// spacing apart, in the Apply popup of either mode.
TEST_F(ActionBar, ActionBarPopupsOpenInTheToolkitsOwnStyle) {
    display(1280.0f);
    // A freshly made ImGuiStyle gives the toolkit's defaults whatever style is in use. With its
    // vertical frame padding of 3 and item spacing of 4, a row is the text size plus 6 high, and
    // the next one starts the text size plus 10 further down.
    const float frame = foundation::kBodyTextSize + (2.0f * ImGuiStyle().FramePadding.y);
    const float pitch = frame + ImGuiStyle().ItemSpacing.y;
    for (const EditorMode mode : {EditorMode::Plan, EditorMode::Timing}) {
        SCOPED_TRACE(mode == EditorMode::Plan ? "plan" : "timing");
        app->editor_mode = mode;
        ui.frame();
        click("action_bar.apply");
        ASSERT_TRUE(has("action_bar.apply.left_phrase")) << probe_names();
        // The names must stay in the order of the rows from top to bottom, since each row from the
        // second on is measured against the one before it.
        const char* rows[] = {"action_bar.apply.forced", "action_bar.apply.left_phrase",
                              "action_bar.apply.right_phrase", "action_bar.apply.duration"};
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            EXPECT_EQ(item(rows[i]).rect.height(), frame) << rows[i];
            if (i > 0) {
                EXPECT_EQ(item(rows[i]).rect.min.y - item(rows[i - 1]).rect.min.y, pitch)
                    << rows[i];
            }
        }
        // The popup is closed before the next mode's turn, so that the click on Apply at the top
        // of the loop opens it again and does not meet one left open.
        park();
        ui.click(ImVec2(640.0f, 500.0f));
        ui.frame();
        EXPECT_FALSE(has("action_bar.apply.same"));
    }
}

TEST_F(ActionBar, ActionBarProjectClusterAndMoreActions) {
    display(1280.0f);
    {
        SCOPED_TRACE("fresh document: Undo and Redo do nothing");
        app->undo.clear();
        app->status = "kept";
        click("action_bar.undo");
        click("action_bar.redo");
        EXPECT_EQ(app->status, "kept");
        EXPECT_TRUE(app->undo.undo_snapshots().empty());
        EXPECT_TRUE(app->undo.redo_snapshots().empty());
    }
    {
        SCOPED_TRACE("Timing, wide bar: the disabled focused reset shows its tooltip");
        app->editor_mode = EditorMode::Timing;
        score::ScoreDocument& doc = app->make_document_unique();
        doc.notes = {note_on(0, 1, 0, 480), note_on(0, 2, 480, 960)};
        // One note gets a nudge and the other boundary offsets, so that the reset in the next
        // block has both kinds of timing change to take away.
        doc.notes[0].timing_nudge_ticks = 12;
        doc.notes[1].timing_boundary_offsets = {0, 30};
        doc.next_id = 3;
        // Cleared after the document was edited by hand, so the reset below must leave exactly one
        // step.
        app->undo.clear();
        ui.frame();
        click("action_bar.more");
        ASSERT_TRUE(has("action_bar.more_menu"));
        ASSERT_TRUE(has("action_bar.more.reset_node"));
        EXPECT_FALSE(has("action_bar.more.snap"));  // no Timeline section on a wide bar
        ui.move(item("action_bar.more.reset_node").rect.centre());
        // The same 0.8 s rest as in hover(), written out because the text is read here from a
        // probe of its own for the tooltip.
        for (int i = 0; i < 4; ++i) {
            ui.advance(0.2f);
            ui.frame();
        }
        const foundation::ProbedItem* tip = ui.probe("action_bar.more.reset_node.tooltip");
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->hover_text, "Focused timing node is already at sorvane");
    }
    {
        SCOPED_TRACE("Reset all timing: one undo step brings every nudge and offset back");
        // The menu is still open from the block before, so the entry can be clicked without
        // opening it again.
        click("action_bar.more.reset_all");
        EXPECT_FALSE(has("action_bar.more_menu"));
        EXPECT_EQ(app->document->notes[0].timing_nudge_ticks, 0);
        // The reset empties the offsets and does not leave a list of zeros; the undo has to bring
        // back both entries.
        EXPECT_TRUE(app->document->notes[1].timing_boundary_offsets.empty());
        EXPECT_EQ(app->undo.undo_snapshots().size(), 1u);
        app->do_undo();
        EXPECT_EQ(app->document->notes[0].timing_nudge_ticks, 12);
        EXPECT_EQ(app->document->notes[1].timing_boundary_offsets,
                  (std::vector<std::int32_t>{0, 30}));
    }
    {
        SCOPED_TRACE("narrow bar: Snap keeps the menu open, Application settings closes it");
        display(850.0f);
        park();
        click("action_bar.more");
        ASSERT_TRUE(has("action_bar.more.snap"));
        const bool snap = app->settings.snap_notes;
        click("action_bar.more.snap");
        EXPECT_NE(app->settings.snap_notes, snap);
        EXPECT_TRUE(has("action_bar.more_menu"));
        // Toggling Snap left the menu open, so this entry is clicked in the same opening.
        click("action_bar.more.settings");
        EXPECT_TRUE(app->frame.show_settings);
        EXPECT_FALSE(has("action_bar.more_menu"));
    }
}

}  // namespace
}  // namespace velmora::app
