/*
 * Checks the action bar's layout and text rules as plain functions, without drawing anything. The
 * tests cover the split into two clusters, the items for each mode and tier, the time, tempo and
 * zoom displays, the overflow menu and the timing resets. Tier 0 is the roomiest form and higher
 * tiers show less. Most tests walk a table of cases and print the failing input; the reset tests
 * work on a small score document.
 */
#include "velmora/main_window/action_bar.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::main_window {
namespace {

using foundation::EditorMode;
using foundation::Rect;

// The bar starts at the origin, so a cluster's right edge can be compared directly with the bar
// width.
Rect bar(float width) {
    return Rect{ImVec2(0.0f, 0.0f), ImVec2(width, 28.0f)};
}

TEST(ActionBarSplit, ProjectClusterAtTheRightEndAndAnEightPointGap) {
    struct Case {
        float width;
        std::uint8_t tier;
        float project;
        float left;
    };
    // At width 1180 the parts add up as 948 + 8 + 224, and at 1179 as 995 + 8 + 176. Bars of 176
    // or less go entirely to the project cluster, which leaves the left one with width 0 instead
    // of a negative width.
    const Case cases[] = {
        {175.0f, 2, 175.0f, 0.0f},    {176.0f, 2, 176.0f, 0.0f}, {1180.0f, 0, 224.0f, 948.0f},
        {1179.0f, 1, 176.0f, 995.0f}, {0.0f, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const ActionBarSplit s = action_bar_split(bar(c.width), c.tier);
        EXPECT_FLOAT_EQ(s.project.width(), c.project) << c.width;
        EXPECT_FLOAT_EQ(s.project.max.x, c.width) << c.width;
        EXPECT_FLOAT_EQ(s.left.min.x, 0.0f) << c.width;
        EXPECT_FLOAT_EQ(s.left.width(), c.left) << c.width;
        EXPECT_FLOAT_EQ(s.left.height(), 28.0f) << c.width;
        EXPECT_FLOAT_EQ(s.project.height(), 28.0f) << c.width;
    }
}

// Five buttons, four of them icons, have four gaps between them. The sum must equal the cluster
// width, or the buttons would overflow or leave a hole. The bake button shrinks from 80 to 32
// between tiers 0 and 1, which is the same 48 by which the cluster shrinks from 224 to 176.
TEST(ActionBarSplit, ProjectButtonsFillTheClusterExactly) {
    for (const std::uint8_t tier : {0, 1, 2}) {
        const float buttons = 4.0f * kIconButtonWidth + bake_width(tier) + 4.0f * kBarItemSpacing;
        EXPECT_FLOAT_EQ(buttons, project_cluster_width(tier)) << int(tier);
    }
    EXPECT_FLOAT_EQ(bake_width(0), 80.0f);
    EXPECT_FLOAT_EQ(bake_width(1), 32.0f);
}

TEST(ActionBarItems, WhatEachTierShows) {
    using enum LeftItem;
    const std::vector<LeftItem> head{Play, Stop, Time, Tempo, ModeSelector};
    // The left cluster starts with the same five items in each case here, so the expectations list
    // only what follows them.
    auto with = [&](std::initializer_list<LeftItem> rest) {
        std::vector<LeftItem> v = head;
        v.insert(v.end(), rest);
        return v;
    };
    EXPECT_EQ(left_cluster_items(EditorMode::Plan, 0),
              with({Tools, ApplyScope, Timeline, Settings}));
    EXPECT_EQ(left_cluster_items(EditorMode::Plan, 1), with({Tools}));
    EXPECT_EQ(left_cluster_items(EditorMode::Plan, 2), with({CurrentTool}));
    EXPECT_EQ(left_cluster_items(EditorMode::Pitch, 2), with({Seed}));
    EXPECT_EQ(left_cluster_items(EditorMode::Pitch, 0), with({Seed, Timeline, Settings}));
    EXPECT_EQ(left_cluster_items(EditorMode::Timing, 0), with({ApplyScope, Timeline, Settings}));
    // Timing at tier 1 has nothing beyond the shared items.
    EXPECT_EQ(left_cluster_items(EditorMode::Timing, 1), head);

    // The shorter prefix and narrower field apply at tier 2 only, which is also the one tier that
    // hides the mode labels.
    EXPECT_EQ(seed_field(2), (SeedField{"S ", 72.0f}));
    EXPECT_EQ(seed_field(1), (SeedField{"Seed ", 104.0f}));
    EXPECT_EQ(seed_field(0), (SeedField{"Seed ", 104.0f}));
    EXPECT_FALSE(mode_labels_shown(2));
    EXPECT_TRUE(mode_labels_shown(1));
    EXPECT_TRUE(mode_labels_shown(0));
}

TEST(ActionBarModeSegments, WidthsWithAndWithoutLabels) {
    EXPECT_FLOAT_EQ(mode_segment_width(EditorMode::Plan, true), 61.0f);
    EXPECT_FLOAT_EQ(mode_segment_width(EditorMode::Timing, true), 74.0f);
    EXPECT_FLOAT_EQ(mode_segment_width(EditorMode::Pitch, true), 67.5f);
    // Without labels the segments are equally wide in all modes.
    for (const EditorMode m : kEditorModes) {
        EXPECT_FLOAT_EQ(mode_segment_width(m, false), 32.0f);
    }
}

TEST(ActionBarTime, RoundsToHundredthsAndSaturates) {
    struct Case {
        double seconds;
        std::string text;
    };
    // Rounding comes before the split into minutes and seconds, so 59.996 becomes 60.00 and
    // carries into the minute. Negative and NaN times read as zero.
    const Case cases[] = {
        {0.0, "0:00.00"},     {65.3, "1:05.30"},
        {754.25, "12:34.25"}, {59.996, "1:00.00"},  // never "0:60.00"
        {-3.0, "0:00.00"},    {std::numeric_limits<double>::quiet_NaN(), "0:00.00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playhead_time_text(c.seconds), c.text) << c.seconds;
    }
    // Huge times: the minutes stop at the u32 maximum.
    for (const double huge : {1e30, std::numeric_limits<double>::infinity()}) {
        // Only the minutes are checked here, since the test is about where they saturate.
        EXPECT_TRUE(playhead_time_text(huge).starts_with("4294967295:")) << huge;
    }
}

TEST(ActionBarTempo, PlayheadTickAndAnchor) {
    // The conversion must handle values that a plain cast to an unsigned integer cannot: NaN and
    // negatives give 0, and 1e20 gives the largest tick. Fractions are cut off, so 1919.9 stays in
    // tick 1919.
    EXPECT_EQ(playhead_tick_u32(std::numeric_limits<double>::quiet_NaN()), 0u);
    EXPECT_EQ(playhead_tick_u32(-5.0), 0u);
    EXPECT_EQ(playhead_tick_u32(1919.9), 1919u);
    EXPECT_EQ(playhead_tick_u32(1e20), std::numeric_limits<std::uint32_t>::max());

    const std::vector<language::TempoPoint> two{{0, 120.0}, {1920, 90.0}};
    // The anchor is the last tempo point at or before the tick, so 1920 picks the second point
    // while 1919 still belongs to the first. If no point lies that early, or the list is empty,
    // the anchor is tick 0.
    EXPECT_EQ(tempo_anchor_tick(two, 1920), 1920u);
    EXPECT_EQ(tempo_anchor_tick(two, 1919), 0u);
    const std::vector<language::TempoPoint> late{{480, 90.0}};
    EXPECT_EQ(tempo_anchor_tick(late, 0), 0u);
    EXPECT_EQ(tempo_anchor_tick({}, 100), 0u);
}

TEST(ActionBarZoom, PercentageOfTheDefaultScale) {
    struct Case {
        float z;
        std::string text;
    };
    // The default scale is 0.35 pixels per tick: 4.0 / 0.35 is about 11.43, shown as 1143%, and
    // 0.04 / 0.35 rounds to 11%.
    const Case cases[] = {
        {0.35f, "100%"}, {4.0f, "1143%"}, {0.04f, "11%"}, {0.28f, "80%"}, {0.4375f, "125%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zoom_percent_text(c.z), c.text) << c.z;
    }
}

TEST(ActionBarMoreActions, SectionsByModeAndTier) {
    // The flags are positional and follow the field order of OverflowSections, so reordering those
    // fields changes what these cases mean. The last flag is set in every case, the third only for
    // Timing and the fourth only above tier 0.
    const OverflowSections plan0 = overflow_sections(EditorMode::Plan, 0);
    EXPECT_EQ(plan0, (OverflowSections{false, false, false, false, true}));
    EXPECT_EQ(overflow_sections(EditorMode::Pitch, 0), plan0);
    EXPECT_EQ(overflow_sections(EditorMode::Plan, 2),
              (OverflowSections{true, true, false, true, true}));
    EXPECT_EQ(overflow_sections(EditorMode::Timing, 0),
              (OverflowSections{true, false, true, false, true}));
    EXPECT_EQ(overflow_sections(EditorMode::Timing, 1),
              (OverflowSections{true, true, true, true, true}));
    EXPECT_EQ(overflow_sections(EditorMode::Pitch, 1),
              (OverflowSections{false, false, false, true, true}));
}

// Builds a document with a single note that carries the given timing edits. The note is changed
// through a pointer into the document before the document is returned.
score::ScoreDocument doc_with_offsets(std::vector<std::int32_t> offsets, std::int32_t nudge = 0) {
    score::ScoreDocument doc;
    const std::optional<score::NoteId> id = doc.add_note(0, 480, 60);
    EXPECT_TRUE(id.has_value());
    score::Note* note = doc.note(*id);
    note->timing_boundary_offsets = std::move(offsets);
    note->timing_nudge_ticks = nudge;
    return doc;
}

TEST(ActionBarTimingResets, FocusedNodeNeedsANonZeroOffsetInsideTheList) {
    struct Case {
        std::vector<std::int32_t> offsets;
        std::uint64_t index;
        bool enabled;
        std::vector<std::int32_t> after;
    };
    // Clearing index 1 of {0, 30} leaves {0, 0}, which is trimmed to an empty list; {5, 30}
    // becomes {5, 0} and then {5}. A refused reset must leave the list as it was.
    const Case cases[] = {
        {{0, 30}, 2, false, {0, 30}},  // past the list
        {{0, 30}, 0, false, {0, 30}},  // offset 0
        {{0, 30}, 1, true, {}},        // the only non-zero one: trailing zeros go too
        {{5, 30}, 1, true, {5}},
    };
    for (const Case& c : cases) {
        score::ScoreDocument doc = doc_with_offsets(c.offsets);
        const score::NoteId id = doc.notes.front().id;
        const sinsy::apply_scope::PhoneTarget node{id, c.index};
        // The query runs before the reset because the reset changes the document. Both must give
        // the same answer, so that an enabled command really does something.
        EXPECT_EQ(can_reset_focused_node(doc, node), c.enabled) << c.index;
        EXPECT_EQ(reset_focused_node(doc, node), c.enabled) << c.index;
        EXPECT_EQ(doc.notes.front().timing_boundary_offsets, c.after) << c.index;
    }
    const score::ScoreDocument doc = doc_with_offsets({30});
    EXPECT_FALSE(can_reset_focused_node(doc, std::nullopt));
    EXPECT_FALSE(can_reset_focused_node(
        doc, sinsy::apply_scope::PhoneTarget{score::NoteId{999}, 0}));  // no such note
}

// Offsets that are all zero count as no edit, while a nudge alone is enough to enable the command.
TEST(ActionBarTimingResets, AllTimingClearsNudgesAndOffsets) {
    EXPECT_FALSE(can_reset_all_timing(doc_with_offsets({})));
    EXPECT_FALSE(can_reset_all_timing(doc_with_offsets({0, 0})));
    EXPECT_TRUE(can_reset_all_timing(doc_with_offsets({}, 12)));
    score::ScoreDocument doc = doc_with_offsets({0, -7}, 3);
    ASSERT_TRUE(can_reset_all_timing(doc));
    reset_all_timing(doc);
    EXPECT_EQ(doc.notes.front().timing_nudge_ticks, 0);
    EXPECT_TRUE(doc.notes.front().timing_boundary_offsets.empty());
    // After the reset nothing is left to clear, so the command must be disabled again.
    EXPECT_FALSE(can_reset_all_timing(doc));
}

}  // namespace
}  // namespace velmora::main_window
