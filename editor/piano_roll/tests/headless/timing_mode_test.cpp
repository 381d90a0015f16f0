// Timing mode's lanes, boundaries and handles, driven through HeadlessUi and
// read from its recorder and probes.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../../gallery/phone_fixture.hpp"
#include "../note_fixture.hpp"
#include "roll_host.hpp"

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/piano_roll/focused_timing_node.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/timing_boundary.hpp"
#include "velmora/piano_roll/timing_lanes.hpp"
#include "velmora/sinsy/timing_edits.hpp"
#include "velmora/undo/gesture_recorder.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::EditorMode;
using foundation::FilledRect;
using foundation::Polyline;
using foundation::Text;
using sinsy::apply_scope::ApplyScope;
using sinsy::apply_scope::PhoneTarget;
using testing::Host;
using testing::note;
using ui_testing::HeadlessUi;

// Finds the first drawn text that matches exactly and returns a copy of it, or nullopt when the
// last frame drew none.
std::optional<Text> find_text(const HeadlessUi& ui, std::string_view text) {
    for (const Text& t : ui.recorder().all<Text>()) {
        if (t.text == text) {
            return t;
        }
    }
    return std::nullopt;
}

bool starts_with(std::string_view s, std::string_view prefix) {
    // substr stops at the end of the string, so a text shorter than the prefix compares unequal
    // and does not throw.
    return s.substr(0, prefix.size()) == prefix;
}

// The three sung notes of the gallery in Timing mode, their phones rebuilt
// from the timing edits every frame as the central panel rebuilds them.
struct TimingRoll {
    HeadlessUi ui;
    Host host;
    // The phones before any timing edit. Each frame starts again from these, so offsets are
    // applied once and do not add up from frame to frame.
    std::vector<sinsy::PhoneEvent> planned;
    // Built from the unedited phones. The host does not point to it until a test sets
    // engine_timing, so by default the roll has no engine track.
    render_data::EngineTimingTrack track;
    // Entry 0 belongs to the frame drawn in the constructor.
    std::vector<bool> changed;  // per frame
    undo::UndoStack stack;
    undo::GestureRecorder recorder;

    // Three adjoining notes of 480 ticks sung on "la". Notes and lyrics have to be complete before
    // the phones are planned from them, and the phones before the track and the first frame.
    explicit TimingRoll(ApplyScope scope = ApplyScope::Focused) {
        host.mode = EditorMode::Timing;
        host.document.notes = {note(1, 0, 480, 60), note(2, 480, 960, 64), note(3, 960, 1440, 67)};
        for (score::Note& n : host.document.notes) {
            n.lyric = "la";
        }
        // Ids 1 to 3 are taken above.
        host.document.next_id = 4;
        host.state.timing_scope.scope = scope;
        planned = gallery::fixture_phones(host.document);
        track = gallery::fixture_engine_timing(planned);
        ui.frame([&] { draw(); });
    }

    // One frame in the order the roll needs: phones with the edits applied, the recorder's
    // snapshot, the roll, then the recorder again. An edit made while the roll is drawn reaches
    // phone_events only in the next frame, so tests that change offsets draw once more before
    // reading boundaries.
    void draw() {
        host.phone_events = planned;
        sinsy::apply_timing_edits(host.document, host.phone_events);
        const auto snapshot = [&] {
            // A full copy, so a snapshot held by the recorder keeps its contents when the drag
            // goes on changing the document.
            return std::make_shared<const score::ScoreDocument>(host.document);
        };
        recorder.before_roll(snapshot(), ImGui::IsMouseClicked(ImGuiMouseButton_Left), false);
        host.draw();
        (void)recorder.after_roll(snapshot(), host.state.drag || host.state.marquee_pending,
                                  host.outcome.changed,
                                  ImGui::IsMouseReleased(ImGuiMouseButton_Left), stack);
        changed.push_back(host.outcome.changed);
    }

    [[nodiscard]] PianoRollLayout layout() const { return host.layout_of(ui); }
    // The frame's boundaries, as the view collects them.
    [[nodiscard]] std::vector<TimingBoundary> boundaries() const {
        const PianoRollLayout l = layout();
        const score::tempo_map::TempoConverter tempo(host.document.ppq, host.document.tempo_map);
        std::vector<TimingBoundary> out;
        // Uses the phones of the last frame and the current scroll and zoom, so the positions
        // match what was drawn as long as neither has changed since.
        collect_timing_boundaries(host.phone_events, tempo, l.grid.min.x, l.grid.max.x,
                                  host.state.scroll_x, host.state.px_per_tick, out);
        return out;
    }
    // A point in the boundary band on the first boundary (note 1's vowel).
    [[nodiscard]] ImVec2 on_first(float dx = 0.0f) const {
        // Ten points above the grid's bottom. The position follows the boundary, so a drag test
        // stores it once before pressing; at() throws if there are no boundaries.
        return ImVec2(boundaries().at(0).x + dx, layout().grid.max.y - 10.0f);
    }
    [[nodiscard]] const std::vector<std::int32_t>& offsets(std::size_t note) const {
        // Offsets are indexed by phone, and the vector is empty for a note with no edits. The
        // reference points into the document, so copy it to compare across a frame.
        return host.document.notes[note].timing_boundary_offsets;
    }
};

TEST(TimingMode, BoundaryDragsShiftEveryTargetInOneUndoStep) {
    {
        // Under Same every vowel of a "la" note moves with it, each frame.
        TimingRoll t(ApplyScope::Same);
        // Three times "la" gives six phones, which meet at five boundaries; the first is where the
        // vowel of note 1 begins.
        ASSERT_EQ(t.boundaries().size(), 5u);
        EXPECT_EQ(t.boundaries()[0].note_id.value, 1u);
        EXPECT_EQ(t.boundaries()[0].phone_index, 1u);
        const ImVec2 from = t.on_first();
        std::vector<std::int32_t> seen;
        // Replaces the frame function, so the drag below runs these checks around every frame it
        // draws.
        t.ui.frame([&] {
            // Copied on purpose: a reference would show the new offsets after the draw and the
            // comparison would prove nothing.
            const std::vector<std::int32_t> before = t.offsets(0);
            t.draw();
            // `changed` on exactly the frames that moved the offset.
            EXPECT_EQ(t.changed.back(), t.offsets(0) != before) << t.ui.frame_count();
            seen.push_back(t.offsets(0).empty() ? 0 : t.offsets(0).back());
        });
        // 35 points in five steps; at this zoom that comes to an offset of 100.
        t.ui.drag(from, ImVec2(from.x + 35.0f, from.y), 5, ImGuiMouseButton_Left);
        for (std::size_t n = 0; n < 3; ++n) {
            EXPECT_EQ(t.offsets(n), (std::vector<std::int32_t>{0, 100})) << n;
        }
        // Counts the frames in which the offset changed. At least three shows that the drag edits
        // while it moves and not just on release.
        std::size_t moving = 0;
        for (std::size_t i = 1; i < seen.size(); ++i) {
            moving += seen[i] != seen[i - 1] ? 1 : 0;
        }
        EXPECT_GE(moving, 3u);
        EXPECT_FALSE(t.host.state.drag);
        EXPECT_EQ(t.host.state.selected_boundary, (PhoneTarget{score::NoteId{1}, 1}));
        // The whole drag is one undo step.
        EXPECT_EQ(t.stack.undo_snapshots().size(), 1u);
    }
    {
        // There and back again: the old offset, and no undo step.
        TimingRoll t;
        t.host.document.notes[0].timing_boundary_offsets = {0, 20};
        // Draws with the offset of 20 applied, so that on_first finds the boundary where it now
        // lies.
        t.ui.frame();
        const ImVec2 from = t.on_first();
        t.ui.move(from);
        t.ui.press();
        for (const float dx : {10.0f, 20.0f, 35.0f}) {
            t.ui.move(ImVec2(from.x + dx, from.y));
        }
        ASSERT_TRUE(t.host.state.drag);
        EXPECT_EQ(focused_timing_node(t.host.state), (PhoneTarget{score::NoteId{1}, 1}));
        // The drag adds to the offset it started from: 20 plus the 100 that 35 points are worth.
        EXPECT_EQ(t.offsets(0), (std::vector<std::int32_t>{0, 120}));
        EXPECT_TRUE(t.offsets(1).empty());  // Focused: the one boundary
        t.ui.move(from);
        t.ui.release();
        EXPECT_EQ(t.offsets(0), (std::vector<std::int32_t>{0, 20}));
        EXPECT_TRUE(t.stack.undo_snapshots().empty());
    }
}

TEST(TimingMode, ClicksSelectAndDoubleClicksReset) {
    {
        // A double click on a moved boundary resets every target and draws
        // it without its ghost.
        TimingRoll t(ApplyScope::Same);
        for (score::Note& n : t.host.document.notes) {
            n.timing_boundary_offsets = {0, 40};
        }
        t.ui.frame();
        ASSERT_TRUE(t.boundaries().at(0).edited);
        // In these frames the ghosts are the only polylines, so their count is the number of moved
        // boundaries still showing one: three vowels, then none.
        const auto ghosts = [&] { return t.ui.recorder().all<Polyline>().size(); };
        EXPECT_EQ(ghosts(), 3u);
        const ImVec2 at = t.on_first();
        t.ui.click(at);
        // Two clicks on the same stored point make the double click; the point is not looked up
        // again, as the boundary may move on the reset.
        t.ui.click(at);
        // The reset may be reported by the last frame or the one before it, so either is accepted.
        EXPECT_TRUE(t.changed.back() || t.changed[t.changed.size() - 2]);
        for (std::size_t n = 0; n < 3; ++n) {
            // A reset empties the vector and does not leave zeros in it.
            EXPECT_TRUE(t.offsets(n).empty()) << n;
        }
        t.ui.frame();
        EXPECT_EQ(ghosts(), 0u);
        EXPECT_EQ(t.stack.undo_snapshots().size(), 1u);
    }
    {
        // A click selects and clears the notes; empty grid clears it.
        TimingRoll t;
        t.host.selection = {score::NoteId{2}};
        // Three points beside the line still takes the boundary, and a click without movement must
        // leave its offset alone.
        t.ui.click(t.on_first(3.0f));
        EXPECT_EQ(t.host.state.selected_boundary, (PhoneTarget{score::NoteId{1}, 1}));
        EXPECT_TRUE(t.host.selection.empty());
        EXPECT_TRUE(t.offsets(0).empty());
        const PianoRollLayout l = t.layout();
        t.ui.click(ImVec2(l.grid.max.x - 20.0f, l.grid.min.y + 40.0f));
        EXPECT_FALSE(t.host.state.selected_boundary);
    }
}

TEST(TimingMode, LanesLabelsTooltipsAndTheDebugOverlay) {
    {
        // The labels, and "t.bin" from parsed rows or "private" with a strip.
        TimingRoll t;
        t.host.engine_timing = &t.track;
        t.ui.frame();
        const PianoRollLayout l = t.layout();
        // Halfway down the space below the grid: the EDITED lane lies above this line and the
        // ENGINE lane below it.
        const float mid = (l.grid.max.y + l.r.max.y) * 0.5f;
        const std::optional<Text> edited = find_text(t.ui, kEditedLabel);
        ASSERT_TRUE(edited);
        EXPECT_EQ(edited->rect.min.x, l.r.min.x + 7.0f);
        EXPECT_NEAR(edited->rect.centre().y, (l.grid.max.y + mid) * 0.5f, 0.5f);
        EXPECT_EQ(edited->style.size, 9.0f);
        EXPECT_EQ(edited->colour, kEditedLabelColour);
        const std::optional<Text> engine = find_text(t.ui, kEngineLabel);
        const std::optional<Text> source = find_text(t.ui, "t.bin");
        ASSERT_TRUE(engine && source);
        EXPECT_GT(source->rect.min.y, engine->rect.min.y);
        EXPECT_FALSE(find_text(t.ui, kPhonesHeader));

        // The ENGINE cell of note 3's vowel, 2 points right of its end.
        const Mapping map = Mapping::of(l.grid, t.host.state);
        const float end = map.x(1440.0);
        t.ui.move(ImVec2(end + 2.0f, (mid + l.r.max.y) * 0.5f));
        const foundation::ProbedItem* tip = t.ui.probe("piano_roll.lane_tooltip");
        ASSERT_NE(tip, nullptr);
        ASSERT_TRUE(tip->hover_text);
        EXPECT_TRUE(starts_with(*tip->hover_text, "phone: a  ·  vowel / anchor\nmora: n3"))
            << *tip->hover_text;
        // And the EDITED cell above it.
        t.ui.move(ImVec2(end - 10.0f, (l.grid.max.y + mid) * 0.5f));
        // Probed again, as the earlier result belongs to the frame before the move.
        tip = t.ui.probe("piano_roll.lane_tooltip");
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(tip->hover_text->find("engine segment"), std::string::npos);

        // A single private phone is enough to change the source label.
        t.track.private_acoustic = {t.track.phones.front()};
        t.ui.frame();
        EXPECT_TRUE(find_text(t.ui, "private"));
    }
    {
        // No engine track: its status, and no tooltip.
        TimingRoll t;
        // With no track set, the ENGINE lane shows the message for this status in place of cells.
        t.host.engine_status = 1;
        t.ui.frame();
        EXPECT_TRUE(find_text(t.ui, engine_timing_message(1)));
        const PianoRollLayout l = t.layout();
        t.ui.move(ImVec2(l.grid.min.x + 30.0f, l.r.max.y - 10.0f));
        EXPECT_EQ(t.ui.probe("piano_roll.lane_tooltip"), nullptr);
    }
    {
        // The debug overlay: the band, its name and the selected boundary.
        TimingRoll t;
        t.host.debug_overlay = true;
        // Phone 0 of note 2 begins where the vowel of note 1 ends, hence "a|l" in the label;
        // nothing is edited, hence a shift of 0.
        t.host.state.selected_boundary = PhoneTarget{score::NoteId{2}, 0};
        t.ui.frame();
        EXPECT_TRUE(find_text(t.ui, "gap rail / BSP hit"));
        EXPECT_TRUE(find_text(t.ui, "n2[0] a|l  edge  Δpx=0"));
        EXPECT_EQ(find_text(t.ui, "n2[0] a|l  edge  Δpx=0")->colour,
                  (foundation::Rgba{220, 38, 38}));
        const PianoRollLayout l = t.layout();
        // 35 percent of the grid's height, at most 34 points; the limit applies once the grid is
        // taller than about 97 points.
        const float hb = std::min(l.grid.height() * 0.35f, 34.0f);
        bool band = false;
        for (const FilledRect& r : t.ui.recorder().all<FilledRect>()) {
            band = band || (r.colour == foundation::Rgba{251, 191, 36, 35} &&
                            r.rect.min.y == l.grid.max.y - hb);
        }
        EXPECT_TRUE(band);
    }
}

}  // namespace
}  // namespace velmora::piano_roll
