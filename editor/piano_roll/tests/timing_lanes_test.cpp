/*
 * Checks how edited phone events are paired with the engine's timing rows, and what the timing
 * lanes then draw and say about them. Events and rows are built by two small helpers. Ids pair
 * events with the engine's sources, the rows of one source are grouped into a range, and cells,
 * connectors and labels come from that range. The tooltip test stands apart and builds its event,
 * span and row directly. Times are counted in units of 100 ns, so 10'000 is one millisecond.
 */
#include "velmora/piano_roll/timing_lanes.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::piano_roll {
namespace {

using language::PhoneOwnerKind;
using language::PhoneRole;
using render_data::EnginePhoneTiming;
using render_data::EngineTimingTrack;
using sinsy::PhoneEvent;

PhoneEvent phone(std::string id, PhoneOwnerKind kind = PhoneOwnerKind::Note) {
    PhoneEvent e;
    e.phone = "a";
    e.phone_id = std::move(id);
    e.owner_kind = kind;
    return e;
}

// `source` indexes the track's sources, and `segment` counts from zero within that source. No MIDI
// number is set, so tests that need one assign it afterwards.
EnginePhoneTiming row(std::uint64_t source, std::uint32_t segment, std::int64_t start,
                      std::int64_t end) {
    EnginePhoneTiming r;
    r.phoneme = "a";
    r.source_index = source;
    r.segment_index = segment;
    r.start_100ns = start;
    r.end_100ns = end;
    return r;
}

TEST(TimingLanes, EventsAlignWithTheEngineSourcesOrNotAtAll) {
    const std::vector<std::string> sources{"p1", "p2"};
    struct Case {
        const char* name;
        std::vector<PhoneEvent> events;
        std::optional<std::vector<std::size_t>> aligned;
    };
    // The result holds one event index per source, in source order. With a repeated id the first
    // event wins: p1, p1, p2 against p1, p2 gives {0, 2}, skipping event 1. An unmatched event
    // voids the whole alignment unless it is a trail-pau owned by a gap, so both the id and the
    // owner kind matter.
    const Case cases[] = {
        {"one each", {phone("p1"), phone("p2")}, std::vector<std::size_t>{0, 1}},
        {"the first of a repeated id",
         {phone("p1"), phone("p1"), phone("p2")},
         std::vector<std::size_t>{0, 2}},
        {"a trail-pau filler the engine did not get",
         {phone("p1"), phone("p2"), phone("trail-pau", PhoneOwnerKind::Gap)},
         std::vector<std::size_t>{0, 1}},
        {"a trail-pau of a note", {phone("p1"), phone("p2"), phone("trail-pau")}, std::nullopt},
        {"another unmatched event", {phone("p1"), phone("x"), phone("p2")}, std::nullopt},
        {"a source without an event", {phone("p1")}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine_aligned_edited(c.events, sources), c.aligned) << c.name;
    }
    // The engine's count is the first argument and the edited count the second.
    EXPECT_EQ(timing_mismatch_text(7, 6),
              "timing layer mismatch: engine 7 / edited 6 source phones");
    EXPECT_EQ(engine_timing_message(1),
              "Engine timing has nothing to infer — Draw notes on this voice (B), or switch voice");
    // These two are compared only with each other, so their wording can change without breaking
    // the test.
    EXPECT_EQ(engine_timing_message(0), engine_timing_message(4));
}

TEST(TimingLanes, EngineCellsFollowTheSplitsAndConnectSegmentZero) {
    EngineTimingTrack track;
    track.sources = {"p0", "p1"};
    track.source_count = 2;
    // Source 1 is cut into three abutting segments in rows 1 to 3, while source 0 has a single
    // row.
    track.phones = {row(0, 0, 0, 100), row(1, 0, 100, 200), row(1, 1, 200, 300),
                    row(1, 2, 300, 400)};
    const std::vector<PhoneEvent> events{phone("p0"), phone("p1")};
    const TimingLanes lanes = prepare_timing_lanes(events, track);
    ASSERT_TRUE(lanes.aligned);
    ASSERT_EQ(lanes.rows.size(), 2u);
    // The range is inclusive at both ends: rows 1, 2 and 3 give first 1 and last 3.
    EXPECT_EQ(lanes.rows[1].first, 1u);
    EXPECT_EQ(lanes.rows[1].last, 3u);
    for (const bool split : {false, true}) {
        std::vector<EngineCell> cells;
        for (std::size_t r = 0; r < track.phones.size(); ++r) {
            // Every row is asked for a cell, but some yield none. Without splitting, the three
            // rows of source 1 produce a single cell, so the optional must be tested before its
            // source is read.
            if (const auto c = engine_cell(track.phones, lanes, split, r); c && c->source == 1) {
                cells.push_back(*c);
            }
        }
        std::size_t connectors = 0;
        for (const EngineCell& c : cells) {
            connectors += c.connector ? 1 : 0;
        }
        EXPECT_EQ(cells.size(), split ? 3u : 1u) << split;
        // Splitting must not multiply connectors: a source keeps one, however many cells it is
        // drawn as.
        EXPECT_EQ(connectors, 1u) << split;
        if (!split) {
            // The merged cell runs from the start of the first segment, 100, to the end of the
            // last, 400.
            EXPECT_EQ(cells[0].start, 100);
            EXPECT_EQ(cells[0].end, 400);
        }
    }
    // Private rows take over, and always split.
    EXPECT_FALSE(engine_rows_split(track, false));
    EXPECT_EQ(engine_source_label(&track), "t.bin");
    EXPECT_EQ(engine_source_label(nullptr), "t.bin");
    // One private row is enough to switch the shown rows, the label and the splitting, even though
    // `split` is still passed as false.
    track.private_acoustic = {row(0, 0, 0, 50)};
    track.private_acoustic[0].midi = 60;
    EXPECT_TRUE(engine_rows_split(track, false));
    EXPECT_EQ(shown_engine_rows(track).size(), 1u);
    EXPECT_EQ(engine_source_label(&track), "private");
    EXPECT_EQ(engine_cell_text(track.private_acoustic[0], true), "a·60");
    EXPECT_EQ(engine_cell_style(track.private_acoustic[0], true).fill, kMidiCellFill);
    EXPECT_EQ(engine_cell_text(track.private_acoustic[0], false), "a");
    // This row has no MIDI number, so it keeps the engine fill although the flag is true.
    EXPECT_EQ(engine_cell_style(track.phones[0], true).fill, kEngineCellFill);

    // Rows 1.9 ms and 2.0 ms from the edited start.
    const foundation::Rgba warning{217, 119, 6};
    // The distance counts in both directions, and 2.0 ms already takes the warning colour.
    EXPECT_EQ(connector_colour(19'000, 0, warning), kConnectorOnTime);
    EXPECT_EQ(connector_colour(0, 19'000, warning), kConnectorOnTime);
    EXPECT_EQ(connector_colour(20'000, 0, warning), warning);

    // Cells are a point wide at least and lie within the grid.
    const foundation::Rect grid{ImVec2(56, 0), ImVec2(1000, 100)};
    // The grid spans x 56 to 1000. A cell starting at 1001 or ending at 55 misses it and has no
    // span, while the empty cell at 300 is widened to end at 301.
    EXPECT_FALSE(lane_cell_span(1001, 1100, grid));
    EXPECT_FALSE(lane_cell_span(0, 55, grid));
    EXPECT_EQ(lane_cell_span(300, 300, grid)->x1, 301.0f);
    // Text needs a cell at least 14 points wide.
    EXPECT_FALSE(lane_cell_text_shown(LaneCellSpan{0, 13.9f}));
    EXPECT_TRUE(lane_cell_text_shown(LaneCellSpan{0, 14}));
    EXPECT_EQ(lane_cell_outline_width(true), 2.0f);
    EXPECT_EQ(lane_cell_outline_width(false), 1.0f);
    PhoneEvent pau = phone("x");
    // Either a "pau" phone or a gap owner is enough for the faint fill.
    pau.phone = "pau";
    EXPECT_EQ(edited_fill_alpha(pau), 24);
    EXPECT_EQ(edited_fill_alpha(phone("x", PhoneOwnerKind::Gap)), 24);
    EXPECT_EQ(edited_fill_alpha(phone("x")), 68);
}

TEST(TimingLanes, TheTooltipComparesThePhoneWithItsEngineSpan) {
    PhoneEvent e;
    e.phone = "a";
    e.role = PhoneRole::Anchor;
    e.owner_id = "n5";
    e.source_index = 0;
    e.source_count = 2;
    e.note_name = "C4";
    // The base length is 6'000'000 − 5'000'000 units, or 100.0 ms. Moving the start to 5'100'000
    // leaves an edited length of 90.0 ms.
    e.plan_start_100ns = 5'000'000;
    e.plan_end_100ns = 6'000'000;
    e.start_100ns = 5'100'000;
    e.end_100ns = 6'000'000;
    // Deltas are engine minus edited: the onset is 5'050'000 − 5'100'000 = −5.0 ms, the release
    // +2.0 ms, and the duration 97.0 − 90.0 = +7.0 ms.
    const render_data::SourceSpan span{5'050'000, 6'020'000, 3};
    // Indices count from zero but are shown from one, so segment 1 of 3 reads 2/3, just as source
    // index 0 of 2 reads 1/2.
    EnginePhoneTiming r = row(0, 1, 0, 320'000);
    r.midi = 60;
    EXPECT_EQ(timing_phone_tooltip_text(e, span, &r),
              "phone: a  ·  vowel / anchor\n"
              "mora: n5  ·  1/2  ·  C4\n"
              "Sorvane base: 100.0 ms\n"
              "Edited input: 90.0 ms\n"
              "t.bin total: 97.0 ms · 3 segments\n"
              "onset delta: -5.0 ms\n"
              "release delta: +2.0 ms\n"
              "duration delta: +7.0 ms\n"
              "engine segment: 2/3 · a · 32.0 ms\n"
              "private MIDI: 60 (p.bin conditioning)");
    // Unedited, one segment, no row.
    e.start_100ns = e.plan_start_100ns;
    e.role = PhoneRole::Tail;
    EXPECT_EQ(
        timing_phone_tooltip_text(e, render_data::SourceSpan{5'000'000, 6'000'000, 1}, nullptr),
        "phone: a  ·  tail\n"
        "mora: n5  ·  1/2  ·  C4\n"
        "Sorvane base: 100.0 ms\n"
        "t.bin total: 100.0 ms · 1 segment\n"
        "onset delta: +0.0 ms\n"
        "release delta: +0.0 ms\n"
        "duration delta: +0.0 ms");
    // Without an engine span there is no tooltip at all, even when a row is given.
    EXPECT_FALSE(timing_phone_tooltip_text(e, std::nullopt, &r));
    // The segment number saturates.
    r.segment_index = 0xFFFF'FFFFu;
    r.midi.reset();
    const std::optional<std::string> top = timing_phone_tooltip_text(e, span, &r);
    ASSERT_TRUE(top);
    EXPECT_NE(top->find("engine segment: 4294967295/3 · a"), std::string::npos);
    EXPECT_EQ(role_name(PhoneRole::Pre), "head / pre");
    EXPECT_EQ(role_name(PhoneRole::Breath), "breath");
}

}  // namespace
}  // namespace velmora::piano_roll
