/*
 * Checks the row of phone cells from event to label: which trailing events are dropped, how an
 * event becomes a cell or is culled, how the cell is painted, and how its label gets a size and a
 * place. A LabelLevels object carries the places already taken from one place_label call to the
 * next, so the order of those calls decides the levels. The last test compares the time window,
 * which judges events by their times, with the overlap measured in points.
 */
#include "velmora/piano_roll/phone_bar.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/time_window.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::Rect;
using foundation::Rgba;
using language::PhoneOwnerKind;
using language::PhoneRole;
using sinsy::PhoneEvent;

const Rect kGrid{ImVec2(56.0f, 44.0f), ImVec2(1000.0f, 528.0f)};
const foundation::Theme kTheme{};

// The event's times are left at their defaults, since the tests that use it pass x positions
// separately or look only at phone, role and owner.
PhoneEvent event(std::string phone, PhoneRole role = PhoneRole::Anchor,
                 PhoneOwnerKind kind = PhoneOwnerKind::Note) {
    PhoneEvent e;
    e.phone = std::move(phone);
    e.role = role;
    e.owner_kind = kind;
    return e;
}

// CellGeom takes the rest and sounding flags before the role, while this helper takes the role
// first. The phone is "a" in each cell, so differences between cells come from geometry, role and
// flags.
CellGeom cell(float x0, float x1, PhoneRole role = PhoneRole::Anchor, bool rest = false,
              bool sounding = false) {
    return CellGeom{"a", x0, x1, rest, sounding, role};
}

TEST(PhoneBar, TrailingFillerRestsAreLeftOut) {
    struct Case {
        const char* name;
        std::vector<PhoneEvent> events;
        std::size_t drawn;
    };
    // A rest is filler when a gap owns it: the gap's pau at the end takes 3 events down to 2,
    // while "br" and "pau" owned by a note stay. Two filler rests in a row both go, but a list of
    // nothing else keeps its 2.
    const Case cases[] = {
        {"filler pau at the end",
         {event("k", PhoneRole::Pre), event("a"),
          event("pau", PhoneRole::Breath, PhoneOwnerKind::Gap)},
         2},
        {"a breath at the end", {event("k", PhoneRole::Pre), event("a"), event("br")}, 3},
        {"a pau of a note", {event("a"), event("pau")}, 2},
        {"two filler rests",
         {event("a"), event("sil", PhoneRole::Breath, PhoneOwnerKind::Gap),
          event("pau", PhoneRole::Breath, PhoneOwnerKind::Gap)},
         1},
        {"only filler rests",
         {event("sil", PhoneRole::Breath, PhoneOwnerKind::Gap),
          event("pau", PhoneRole::Breath, PhoneOwnerKind::Gap)},
         2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drawn_phone_count(c.events), c.drawn) << c.name;
    }
    // Either sign is enough: the Breath role with any phone name, or the name "br" with the Anchor
    // role.
    EXPECT_TRUE(is_rest(event("x", PhoneRole::Breath)));
    EXPECT_TRUE(is_rest(event("br")));
    EXPECT_FALSE(is_rest(event("a")));
}

TEST(PhoneBar, CellsAreCulledAndPaintedByRoleAndWidth) {
    // Culled 8 points outside the grid, at least one point wide.
    const PhoneEvent a = event("a");
    // The cull limit on the right is 1000 + 8 = 1008, and this cell starts at 1008.5.
    EXPECT_FALSE(phone_cell(a, kGrid.max.x + 8.5f, kGrid.max.x + 20.0f, false, kGrid));
    EXPECT_FALSE(phone_cell(a, 0.0f, kGrid.min.x - 8.5f, false, kGrid));
    // The end lies before the start; it is moved to 300 + 1 instead of giving a negative width.
    const std::optional<CellGeom> thin = phone_cell(a, 300.0f, 299.0f, false, kGrid);
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->x1, 301.0f);

    const Rgba anchor = kTheme.role_anchor;
    struct Case {
        const char* name;
        CellGeom cell;
        std::uint8_t fill_alpha;
        float rounding;
        float outline_width;
        std::uint8_t outline_alpha;
        float line_width;
    };
    // Sounding decides the fill and the outline, and width the rounding: 2 for the 10-point cells,
    // 4 for the 100-point ones. The start line does not depend on sounding; it is 1.5 for a narrow
    // cell or a Pre phone and 0.9 otherwise.
    const Case cases[] = {
        {"rest", cell(100, 200, PhoneRole::Breath, true), 28, 4, 1.2f, 200, 0.9f},
        {"sounding narrow", cell(100, 110, PhoneRole::Anchor, false, true), 120, 2, 2.0f, 255,
         1.5f},
        {"sounding wide, playhead stopped", cell(100, 200, PhoneRole::Anchor, false, true), 120, 4,
         2.0f, 255, 0.9f},
        {"narrow anchor", cell(100, 110), 80, 2, 1.2f, 200, 1.5f},
        {"wide pre", cell(100, 200, PhoneRole::Pre), 55, 4, 1.2f, 200, 1.5f},
        {"wide anchor", cell(100, 200), 55, 4, 1.2f, 200, 0.9f},
    };
    for (const Case& c : cases) {
        const CellPaint p = cell_paint(c.cell, kGrid, 550.0f, 584.0f, anchor);
        EXPECT_EQ(p.fill.a, c.fill_alpha) << c.name;
        EXPECT_EQ(p.rounding, c.rounding) << c.name;
        EXPECT_EQ(p.outline_width, c.outline_width) << c.name;
        EXPECT_EQ(p.outline.a, c.outline_alpha) << c.name;
        EXPECT_EQ(p.line_colour.a, 160) << c.name;
        EXPECT_EQ(p.line_width, c.line_width) << c.name;
        EXPECT_EQ(p.rect.min.y, 550.0f) << c.name;
        EXPECT_EQ(p.rect.max.y, 584.0f) << c.name;
    }

    // Widths: at least 3 (1 for rests), moved left to end at the grid's
    // right, never left of the grid; the start line at most 2 left of it.
    const CellPaint edge = cell_paint(cell(999.5f, 1010.0f), kGrid, 0, 1, anchor);
    // Only half a point is inside the grid. The width is raised to 3 and the cell moved left, 1000
    // − 3 = 997; a rest needs one point and starts at 999.
    EXPECT_EQ(edge.rect.min.x, 997.0f);
    EXPECT_EQ(edge.rect.max.x, 1000.0f);
    const CellPaint rest =
        cell_paint(cell(999.5f, 1010.0f, PhoneRole::Breath, true), kGrid, 0, 1, anchor);
    EXPECT_EQ(rest.rect.min.x, 999.0f);
    // The cell starts at 10, far left of the grid, so its line is held at 56 − 2 = 54.
    EXPECT_EQ(cell_paint(cell(10.0f, 40.0f), kGrid, 0, 1, anchor).line_x, 54.0f);
    const Rect tiny{ImVec2(56.0f, 0.0f), ImVec2(57.0f, 10.0f)};
    // In a grid one point wide, ending at the right edge would put the cell at 57 − 3 = 54; the
    // left limit wins and it stays at 56.
    EXPECT_EQ(cell_paint(cell(56.0f, 57.0f), tiny, 0, 1, anchor).rect.min.x, 56.0f);
}

TEST(PhoneBar, LabelsAreMeasuredByWidthAndPlacedOnLevels) {
    EXPECT_EQ(label_measure_size(28.0f), 11.5f);
    EXPECT_EQ(label_measure_size(16.0f), 10.0f);
    EXPECT_EQ(label_measure_size(15.9f), 8.5f);
    EXPECT_EQ(kLabelDrawSize, 9.0f);

    // A 5-point "sil" gets none; a 12-point one does; vowels always do.
    const CellGeom sil = cell(100, 105, PhoneRole::Breath, true);
    // What matters here is the rest flag and the width in view: 5 points are too few for a rest,
    // while one point is enough for a cell that is no rest.
    EXPECT_FALSE(label_shown(sil, label_visible_width(sil, kGrid)));
    EXPECT_TRUE(label_shown(cell(100, 112, PhoneRole::Breath, true), 12.0f));
    EXPECT_TRUE(label_shown(cell(100, 101), 1.0f));

    // A 10-point vowel beside a label on level 0: a callout on level 1.
    const Rgba c = kTheme.role_anchor;
    {
        // Each block starts with fresh levels, so labels of an earlier block cannot push these
        // aside.
        LabelLevels levels;
        const LabelPlace first = place_label(cell(100, 150), 50.0f, 30.0f, kGrid, c, levels);
        EXPECT_EQ(first.level, 0);
        EXPECT_FALSE(first.callout);
        // A label inside its cell is its text plus 2 wide, 30 + 2; a callout is its text plus 8, 7
        // + 8 = 15.
        EXPECT_EQ(first.w, 32.0f);
        const LabelPlace narrow = place_label(cell(140, 150), 10.0f, 7.0f, kGrid, c, levels);
        EXPECT_TRUE(narrow.callout);
        EXPECT_EQ(narrow.w, 15.0f);
        EXPECT_EQ(narrow.level, 1);
        // Too wide for its cell is a callout too.
        const LabelPlace wide = place_label(cell(300, 330), 30.0f, 29.0f, kGrid, c, levels);
        // With those 2 points the text would need 31, and the cell has 30.
        EXPECT_TRUE(wide.callout);
    }
    // A run of short phones alternates; one far to the right is back on 0.
    {
        LabelLevels levels;
        std::vector<std::int32_t> got;
        for (int i = 0; i < 5; ++i) {
            // The starts are 3 points apart, 12 from first to last, and the callouts are 15 wide,
            // so all five overlap one another.
            const float x0 = 200.0f + 3.0f * static_cast<float>(i);
            got.push_back(place_label(cell(x0, x0 + 6), 6.0f, 7.0f, kGrid, c, levels).level);
        }
        got.push_back(place_label(cell(800, 806), 6.0f, 7.0f, kGrid, c, levels).level);
        // Levels are tried from the middle outward, below and above in turn; the cell at 800 meets
        // no earlier label and gets 0.
        EXPECT_EQ(got, (std::vector<std::int32_t>{0, 1, -1, 2, -2, 0}));
    }
    // Twelve labels over one spot: the eleven levels, then one above.
    {
        LabelLevels levels;
        std::int32_t last = 0;
        for (int i = 0; i < 12; ++i) {
            last = place_label(cell(400, 406), 6.0f, 7.0f, kGrid, c, levels).level;
        }
        // Levels −5 … 5 are taken by the first eleven labels. After that the number keeps growing,
        // 6 and then 7, so no level is used twice at one spot.
        EXPECT_EQ(last, 6);
        EXPECT_EQ(place_label(cell(400, 406), 6.0f, 7.0f, kGrid, c, levels).level, 7);
    }
    // A phone partly left of the grid keeps its box inside it.
    {
        LabelLevels levels;
        const CellGeom left = cell(20.0f, 70.0f);
        // Only 56 … 70 is in view, 14 points for a text of 20.
        const LabelPlace p =
            place_label(left, label_visible_width(left, kGrid), 20.0f, kGrid, c, levels);
        EXPECT_GE(p.x, kGrid.min.x);
    }
    // Labels stay within the lane.
    EXPECT_EQ(label_top(567.0f, 0, 10.0f, 528.0f, 600.0f), 562.0f);
    // Level 5 is held one point inside the lane's bottom, 600 − 10 − 1 = 589, and level −5 one
    // point below its top, 529.
    EXPECT_EQ(label_top(567.0f, 5, 10.0f, 528.0f, 600.0f), 589.0f);
    EXPECT_EQ(label_top(567.0f, -5, 10.0f, 528.0f, 600.0f), 529.0f);
}

TEST(PhoneBar, TheTimeWindowKeepsEveryEventThatConversionKeeps) {
    score::ScoreDocument doc;
    // Three tempos make the relation of time to ticks bend inside the view, so a window computed
    // from a single tempo would be wrong.
    doc.tempo_map = {{0, 120.0}, {1920, 90.0}, {3840, 150.0}};
    const score::tempo_map::TempoConverter tempo(doc.ppq, doc.tempo_map);
    PianoRollState state;
    state.scroll_x = 700.0f;
    state.px_per_tick = 0.3f;
    const Mapping map = Mapping::of(kGrid, state);
    const float lo = kGrid.min.x - kCellCull;
    const float hi = kGrid.max.x + kCellCull;
    const TimeWindow w = time_window(map, tempo, lo, hi);
    int kept = 0;
    // Times are in units of 100 ns: one-second events over eight seconds, with a stride that
    // avoids round positions.
    for (std::int64_t s = 0; s < 80'000'000; s += 137'713) {
        const std::int64_t e = s + 1'000'000;
        const float x0 = map.x(hts_to_tick(tempo, s));
        const float x1 = map.x(hts_to_tick(tempo, e));
        // The comparison goes one way. The window may let through an event that proves to be
        // outside, but losing one that is inside would leave a hole in the bar.
        const bool shown = !(x0 > hi || x1 < lo);
        if (shown) {
            EXPECT_TRUE(w.may_overlap(s, e)) << s;
            ++kept;
        }
    }
    // Without this the loop could pass with no event in view and prove nothing.
    EXPECT_GT(kept, 10);
    // The right edge is tick 1652 / 0.3 = 5507, at about 6.06 s with these tempos, and the event
    // starts at 7 s.
    EXPECT_FALSE(w.may_overlap(70'000'000, 71'000'000));
    // Without a zoom, or with ppq 0, nothing is culled.
    state.px_per_tick = 0.0f;
    // With zero zoom all ticks share one x, so no time can be worked out from an edge.
    EXPECT_TRUE(time_window(Mapping::of(kGrid, state), tempo, lo, hi)
                    .may_overlap(900'000'000'000'000'000, 900'000'000'000'000'001));
}

}  // namespace
}  // namespace velmora::piano_roll
