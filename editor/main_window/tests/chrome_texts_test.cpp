// The status row, the render strip, the task rows and the debug panel's rows.

#include <chrono>
#include <cmath>
#include <map>

#include <gtest/gtest.h>

#include "velmora/main_window/debug_rows.hpp"
#include "velmora/main_window/render_strip_model.hpp"
#include "velmora/main_window/status_row_model.hpp"
#include "velmora/main_window/task_rows.hpp"

namespace velmora::main_window {
namespace {

using workers::TaskRecord;
using workers::TaskState;
using namespace std::chrono_literals;

// Sets only what the status row, the counter and the task rows read in common; the times, the
// progress and the status text stay at their defaults until a test sets them.
TaskRecord record(TaskState state, bool cancellable = true) {
    TaskRecord r;
    r.state = state;
    r.cancellable = cancellable;
    r.label = "Bake stems";
    r.lane = workers::TaskLane::Engine;
    return r;
}

// The same inputs object is changed step by step, so each expectation depends on the assignments
// before it. The channel is zero-based inside and one-based in the text: 2 shows as "Ch 3". A
// stale audition alone sets the stale mark, but the rebuild offer also needs audition tracks.
TEST(StatusRow, ItemsFollowTheFlags) {
    StatusRowInputs in;
    in.audition_stale = true;
    in.status = "Ready";
    in.active_channel = 2;
    in.active_notes = 12;
    in.ppq = 480;
    StatusRowModel m = status_row_model(in);
    EXPECT_TRUE(m.stale);
    EXPECT_FALSE(m.rebuild);  // no cached stems
    EXPECT_FALSE(m.cancel);
    EXPECT_FALSE(m.warn);
    EXPECT_EQ(m.summary, "Ch 3 · 12 notes · PPQ 480");

    // The inputs keep a pointer to the foreground record, so the record has to outlive every call
    // that uses them.
    const TaskRecord running = record(TaskState::Running);
    in.has_audition_tracks = true;
    in.foreground = &running;
    in.plan_messages = 3;
    m = status_row_model(in);
    EXPECT_TRUE(m.rebuild);
    EXPECT_EQ(m.cancel, "Cancel");
    EXPECT_EQ(m.warn, "3 warn");
    // An import's or export's warnings count with the plan messages.
    in.exchange_warnings = 2;
    EXPECT_EQ(status_row_model(in).warn, "5 warn");
    in.plan_messages = 0;
    EXPECT_EQ(status_row_model(in).warn, "2 warn");
    in.plan_messages = 3;
    in.exchange_warnings = 0;
    // Stays raised through the loop below, which therefore also shows that a raised cancel does
    // not bring the button back for a record that may not have one.
    in.cancel_raised = true;
    EXPECT_EQ(status_row_model(in).cancel, "Force stop");

    // Only a cancellable record that runs or is cancelling gets a button.
    const TaskRecord queued = record(TaskState::Queued);
    // Each of these two records fails one condition only: the first may be cancelled but has not
    // started, the second runs but is not cancellable.
    const TaskRecord fixed = record(TaskState::Running, false);
    for (const TaskRecord* r : {&queued, &fixed}) {
        in.foreground = r;
        EXPECT_FALSE(status_row_model(in).cancel);
    }
    EXPECT_EQ(cancel_status_text(false), "Cancelling render…");
    EXPECT_EQ(cancel_status_text(true), "Force stopping engine…");
}

// Two running and one cancelling make "3 running", and the three queued are counted apart. The
// completed and the failed record appear in neither number.
TEST(StatusRow, TheCounterCountsRunningWithCancellingThenQueued) {
    std::map<workers::TaskId, TaskRecord> records;
    workers::TaskId id = 1;
    for (const TaskState s :
         {TaskState::Running, TaskState::Running, TaskState::Cancelling, TaskState::Queued,
          TaskState::Queued, TaskState::Queued, TaskState::Completed, TaskState::Failed}) {
        records[id++] = record(s);
    }
    EXPECT_EQ(task_counter_text(records), "3 running · 3 queued");
    EXPECT_EQ(task_counter_text({}), "0 running · 0 queued");
}

// An indeterminate run has a moving band, needs repainting and has no fill; a measured one has a
// fill of progress times width and no band. The ellipsis follows the active flag and not the
// progress, so it goes away when the run ends.
TEST(RenderStrip, TextFillAndBandFollowTheRun) {
    const foundation::Theme theme;
    RenderStripInputs in;
    in.label = "Bake";
    in.width = 300.0f;
    in.active = true;
    in.indeterminate = true;
    RenderStripModel m = render_strip_model(in, theme);
    EXPECT_EQ(m.text, "Bake …");
    ASSERT_TRUE(m.band);
    EXPECT_TRUE(m.repaint);
    EXPECT_EQ(m.fill_width, 0.0f);
    EXPECT_EQ(m.fill, (foundation::Rgba{60, 132, 246, 89}));

    in.indeterminate = false;
    in.progress = 0.25f;
    m = render_strip_model(in, theme);
    EXPECT_EQ(m.text, "25%  Bake …");
    EXPECT_FALSE(m.band);
    EXPECT_FALSE(m.repaint);
    // A progress of 0.25 over a width of 300 fills 75.
    EXPECT_EQ(m.fill_width, 75.0f);

    in.active = false;
    in.progress = 1.0f;
    m = render_strip_model(in, theme);
    EXPECT_EQ(m.text, "100%  Bake");
    EXPECT_EQ(m.fill, (foundation::Rgba{6, 152, 106, 89}));
    EXPECT_EQ(m.fill_width, 300.0f);

    in.progress = std::nanf("");  // a NaN shows 0
    m = render_strip_model(in, theme);
    EXPECT_EQ(m.text, "0%  Bake");
    EXPECT_EQ(m.fill_width, 0.0f);

    in.progress = 0.7f;
    // An override, when set, wins over the progress: 0.3 is shown and not 0.7.
    in.progress_override = 0.3f;
    EXPECT_EQ(render_strip_model(in, theme).text, "30%  Bake");

    // The override call above did not store its model, so m is still the one from the NaN step;
    // the label and the text colour do not depend on progress.
    EXPECT_EQ(m.logs_label, "Logs");
    EXPECT_EQ(m.text_colour, kStripText);
    in.vietnamese = true;
    in.hovered = true;
    m = render_strip_model(in, theme);
    EXPECT_EQ(m.logs_label, "Nhật ký");
    EXPECT_EQ(m.text_colour, kStripTextHovered);
}

// On a strip 300 wide the band is 72 wide and travels the remaining 228. At 0.625 s, half of the
// 1.25 s cycle, it stands at 114, and at 1.25 s it is back at 0. A strip of 50 is narrower than
// the band, so the band shrinks to 50 and has no room to move.
TEST(RenderStrip, TheBandSweepsOncePerSecondAndAQuarter) {
    EXPECT_EQ(strip_band(300.0f, 0.0), (StripBand{0.0f, 72.0f}));
    EXPECT_NEAR(strip_band(300.0f, 0.625).x, 114.0f, 1e-3f);
    EXPECT_NEAR(strip_band(300.0f, 1.25).x, 0.0f, 1e-3f);
    EXPECT_EQ(strip_band(50.0f, 0.3), (StripBand{0.0f, 50.0f}));
}

// The text ends 8 points before "Logs", which ends 8 before the right edge.
TEST(RenderStrip, TheTextKeepsClearOfTheLogsLabel) {
    // 246 is 300 minus 30 for the label and three gaps of 8, one more than the two named above. At
    // a width of 54 nothing is left, and below that the result stays at 0 instead of going
    // negative.
    EXPECT_EQ(strip_text_width(300.0f, 30.0f), 246.0f);
    EXPECT_EQ(strip_text_width(54.0f, 30.0f), 0.0f);
    EXPECT_EQ(strip_text_width(10.0f, 30.0f), 0.0f);
}

// Records go in as 7, 3, 9, 5 and come out as 3, 7, 9: sorted by id, with the completed one left
// out.
TEST(TaskRows, ActiveRecordsInIdOrderWithTheirTimes) {
    // One reading of the clock serves both the records and the call, which makes the elapsed texts
    // exact and independent of how fast the test runs.
    const auto now = workers::TaskClock::now();
    std::map<workers::TaskId, TaskRecord> records;
    TaskRecord queued = record(TaskState::Queued);
    queued.lane = workers::TaskLane::Filesystem;
    queued.submitted_at = now - 2500ms;
    queued.status = "waiting";
    TaskRecord running = record(TaskState::Running);
    running.submitted_at = now - 10s;
    // Once a record has a start time, the elapsed text counts from there, so this row reads 1.0s
    // and not the 10 s since it was submitted.
    running.started_at = now - 1s;
    // 12340 microseconds are 12.34 ms, shown with one decimal as 12.3 ahead of the status text.
    running.queue_wait = std::chrono::microseconds(12340);
    running.status = "d";
    running.progress = std::nanf("");
    TaskRecord future = record(TaskState::Cancelling, false);
    future.submitted_at = now + 1s;  // a clock read before the record's
    // Progress is held between 0 and 1: this 3.0 comes out as 1, and the NaN of the running record
    // as 0.
    future.progress = 3.0f;
    records[7] = running;
    records[3] = queued;
    records[9] = future;
    records[5] = record(TaskState::Completed);

    const std::vector<TaskRow> rows = task_rows(records, now);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, 3u);
    EXPECT_EQ(rows[0].elapsed, "2.5s");
    EXPECT_EQ(rows[0].lane_state, "Filesystem · Queued");
    EXPECT_EQ(rows[0].detail, "waiting");
    EXPECT_EQ(rows[1].lane_state, "Engine · Running");
    EXPECT_EQ(rows[1].elapsed, "1.0s");
    EXPECT_EQ(rows[1].detail, "dispatch 12.3 ms · d");
    EXPECT_EQ(rows[1].progress, 0.0f);
    EXPECT_EQ(rows[2].elapsed, "0.0s");
    EXPECT_EQ(rows[2].progress, 1.0f);
    EXPECT_FALSE(rows[2].cancellable);
    EXPECT_TRUE(task_rows({}, now).empty());
}

score::Note note(std::uint64_t id, std::int32_t nudge, std::vector<std::int32_t> offsets) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = 0;
    n.end_tick = 480;
    n.midi = 60;
    n.timing_nudge_ticks = nudge;
    n.timing_boundary_offsets = std::move(offsets);
    return n;
}

// Returns the first row with the label, as a reference into rows that holds only until rows is
// assigned again. A missing label yields a readable placeholder, so the comparison fails with a
// clear text; it is static because the reference must outlive the call.
const std::string& value(const std::vector<DebugRow>& rows, std::string_view label) {
    for (const DebugRow& r : rows) {
        if (r.label == label) {
            return r.value;
        }
    }
    static const std::string none = "(no row)";
    return none;
}

TEST(DebugRows, TheGridAndTheFocusedNode) {
    score::ScoreDocument doc;
    doc.ppq = 480;
    // The second note has offsets, but they are both zero, so it does not count as a timing edit
    // and the total is 2.
    doc.notes = {note(1, 5, {}), note(2, 0, {0, 0}), note(3, 0, {4, -2})};
    doc.notes[2].lyric = "a\"b\\";
    DebugInputs in;
    in.document = &doc;
    // 960 ticks at 480 per quarter are two quarters, and the expected 1.000s corresponds to 120
    // BPM in a document whose tempo the test leaves alone.
    in.playhead_tick = 960.0;
    const std::set<score::NoteId> none;
    in.selection = &none;
    std::vector<DebugRow> rows = debug_rows(in);
    ASSERT_EQ(rows.size(), 12u);
    EXPECT_EQ(rows.front().label, "mode");
    EXPECT_EQ(value(rows, "playhead"), "960.00 ticks  (1.000s)");
    EXPECT_EQ(value(rows, "selection"), "—");
    EXPECT_EQ(value(rows, "gap / BSP"), "—");
    EXPECT_EQ(value(rows, "drag"), "None");
    EXPECT_EQ(value(rows, "timing edits"), "2 notes with offsets");  // nudge 5; [4, -2]
    EXPECT_EQ(value(rows, "quantize"), "Quarter  snap=true  dock=Free");
    EXPECT_FALSE(focused_node_lines(in));

    // Written as 3, 1 but shown as "n1 n3", because the set iterates in id order.
    const std::set<score::NoteId> picked{score::NoteId{3}, score::NoteId{1}};
    in.selection = &picked;
    // Index 3 lies beyond the note's two offsets [4, -2]. The line for it must read 0 and not
    // reach past the end of the list.
    in.focused_timing_node = std::pair{score::NoteId{3}, std::size_t{3}};
    // The first event stays at its defaults; the second is the one found, since its owner and its
    // source index both match the focused node.
    std::vector<sinsy::PhoneEvent> phones(2);
    phones[1].owner_id = "n3";
    phones[1].source_index = 3;
    phones[1].phone = "a";
    phones[1].role = language::PhoneRole::Anchor;
    phones[1].start_100ns = 10;
    phones[1].plan_start_100ns = 11;
    phones[1].end_100ns = 20;
    phones[1].plan_end_100ns = 21;
    in.phones = phones;
    rows = debug_rows(in);
    EXPECT_EQ(value(rows, "selection"), "n1 n3");
    EXPECT_EQ(value(rows, "gap / BSP"), "boundary before n3[3]");
    EXPECT_EQ(value(rows, "phones"), "2 events (active cast)");
    const std::optional<FocusedNodeLines> lines = focused_node_lines(in);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->note.size(), 3u);
    EXPECT_EQ(lines->note[0], "n3  ticks=[0, 480)  midi=60  lyric=Some(\"a\\\"b\\\\\")");
    EXPECT_EQ(lines->note[1], "boundary_offset[3] = 0  whole_nudge = 0");
    EXPECT_EQ(lines->note[2], "all offsets = [4, -2]");
    EXPECT_EQ(lines->phone, "phone=a  role=Anchor\nstart=10  base_start=11\nend=20  base_end=21");

    // A deleted note leaves the heading alone (and a stale phone line).
    in.focused_timing_node = std::pair{score::NoteId{8}, std::size_t{0}};
    // The result still holds a value, unlike the case with no focus, which returned none. Callers
    // have to tell "nothing focused" from "focused note not found".
    const std::optional<FocusedNodeLines> gone = focused_node_lines(in);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->note.empty());
    EXPECT_FALSE(gone->phone);
    EXPECT_EQ(lyric_debug(std::nullopt), "None");
}

}  // namespace
}  // namespace velmora::main_window
