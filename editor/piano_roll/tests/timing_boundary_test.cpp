/*
 * Checks the boundaries between neighbouring phones, from their making to their editing. Timed
 * phone events become boundaries with x positions; each one then gets a style, perhaps a gap
 * rectangle, and a distance by which the pointer picks it within the reach of its zone. A drag
 * becomes an offset in ticks, which is written into the notes of the document. The helpers build
 * events whose edited times equal the planned ones, so a test moves just the time it is about.
 */
#include "velmora/piano_roll/timing_boundary.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "note_fixture.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::Rect;
using language::PhoneOwnerKind;
using language::PhoneRole;
using sinsy::PhoneEvent;

// 960 ticks a second at 120 bpm and ppq 480; at 0.35 points a tick.
const Rect kGrid{ImVec2(56.0f, 44.0f), ImVec2(1000.0f, 528.0f)};
constexpr float kPpt = 0.35f;
const foundation::Theme kTheme{};

// Times are in units of 100 ns, so 1'000'000 is a tenth of a second, or 96 ticks at this tempo.
// Setting the planned and the actual times alike makes a phone count as unedited.
PhoneEvent phone(std::string text, std::string owner, std::int64_t start, std::int64_t end,
                 PhoneRole role = PhoneRole::Anchor, PhoneOwnerKind kind = PhoneOwnerKind::Note) {
    PhoneEvent e;
    e.phone = std::move(text);
    e.owner_id = std::move(owner);
    e.start_100ns = e.plan_start_100ns = start;
    e.end_100ns = e.plan_end_100ns = end;
    e.role = role;
    e.owner_kind = kind;
    return e;
}

// Uses the default document's tempo, 120 BPM at ppq 480, which the tick and point values in the
// tests rely on.
std::vector<TimingBoundary> collect(const std::vector<PhoneEvent>& events, float scroll_x = 0.0f) {
    const score::ScoreDocument doc;
    const score::tempo_map::TempoConverter tempo(doc.ppq, doc.tempo_map);
    std::vector<TimingBoundary> out;
    collect_timing_boundaries(events, tempo, kGrid.min.x, kGrid.max.x, scroll_x, kPpt, out);
    return out;
}

TEST(TimingBoundaries, PairsOfPhonesGiveBoundaries) {
    // Two rests in a row, and a phone of a gap: no boundary.
    const std::vector<PhoneEvent> rests{
        phone("a", "n1", 0, 1'000'000),
        phone("br", "n1", 1'000'000, 2'000'000, PhoneRole::Breath),
        phone("pau", "g1", 2'000'000, 3'000'000, PhoneRole::Tail, PhoneOwnerKind::Gap),
        phone("a", "g2", 3'000'000, 4'000'000),
        phone("k", "n+5", 4'000'000, 4'500'000, PhoneRole::Pre),
        phone("o", "n5x", 4'500'000, 5'000'000),
        phone("o", "n6", 5'000'000, 6'000'000),
    };
    // Six pairs give three boundaries: a to br, a to k, and o to o. The note comes from the owner
    // of the right phone, so "g2" and "n5x" give none when on the right, yet both may stand on the
    // left of a boundary that is kept. The number after the n must run to the end of the text, and
    // a plus sign is accepted.
    std::vector<TimingBoundary> got = collect(rests);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].right_phone, "br");
    EXPECT_EQ(got[0].note_id.value, 1u);
    EXPECT_EQ(got[1].left_phone, "a");
    EXPECT_EQ(got[1].right_phone, "k");
    EXPECT_EQ(got[1].note_id.value, 5u);  // "n+5"
    EXPECT_EQ(got[1].right_role, PhoneRole::Pre);
    EXPECT_EQ(got[2].note_id.value, 6u);  // after "n5x", which is skipped
    EXPECT_TRUE(got[0].continuous);
    EXPECT_FALSE(got[0].edited);
    EXPECT_FLOAT_EQ(got[0].x, kGrid.min.x + 96.0f * kPpt);

    // Trailing rests end the list: nothing after the last phone sung.
    std::vector<PhoneEvent> trailing{
        phone("a", "n1", 0, 1'000'000), phone("o", "n1", 1'000'000, 2'000'000),
        phone("pau", "g9", 2'000'000, 3'000'000, PhoneRole::Breath, PhoneOwnerKind::Gap)};
    EXPECT_EQ(collect(trailing).size(), 1u);

    // Planned ends 5,000 apart, edited 15,000 apart: continuous and edited.
    std::vector<PhoneEvent> moved{phone("k", "n2", 0, 995'000, PhoneRole::Pre),
                                  phone("a", "n2", 1'000'000, 2'000'000)};
    // Only the actual start moves; the planned one stays at 1'000'000. Whether the phones join is
    // judged by the plan, so an edit that pulls them apart does not turn the boundary into a gap.
    moved[1].start_100ns = 1'010'000;
    got = collect(moved);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].continuous);
    EXPECT_TRUE(got[0].edited);
    // The index is that of the left phone of the pair.
    EXPECT_EQ(got[0].phone_index, 0u);
    std::vector<PhoneEvent> apart{phone("k", "n2", 0, 900'000, PhoneRole::Pre),
                                  phone("a", "n2", 1'000'000, 2'000'000)};
    // Here the plan itself leaves 100'000 units, or 10 ms, between the phones.
    EXPECT_FALSE(collect(apart)[0].continuous);

    // All three x values 5 points left of the grid: skipped; 3 points: kept.
    const std::int64_t hts_per_point = static_cast<std::int64_t>(10'000'000.0 / 960.0 / kPpt);
    const float scroll = 2'000.0f;
    // The time drawn exactly at the grid's left edge: 2000 points of scroll are 5714 ticks, or
    // about 5.95 seconds.
    const std::int64_t at_left = static_cast<std::int64_t>(scroll / kPpt / 960.0 * 1e7);
    for (const auto& [points, kept] : {std::pair{5, 0u}, std::pair{3, 1u}}) {
        // The phones touch and are unedited, so the left end, the right start and the planned
        // position share this one x.
        const std::int64_t t = at_left - points * hts_per_point;
        const std::vector<PhoneEvent> left{phone("k", "n3", t - 1'000'000, t, PhoneRole::Pre),
                                           phone("a", "n3", t, t + 1)};
        EXPECT_EQ(collect(left, scroll).size(), kept) << points;
    }
}

TEST(TimingBoundaries, StylesGapsAndPicks) {
    TimingBoundary b;
    b.continuous = true;
    b.right_role = PhoneRole::Anchor;
    b.tick = 100.0;
    b.x = b.base_x = b.left_end_x = b.right_start_x = 300.0f;
    struct Case {
        const char* name;
        bool edited;
        bool chosen;
        double playhead;
        std::uint8_t alpha;
        std::uint8_t faint;
        float width;
    };
    // The states rank chosen, edited, under the playhead, plain: the edited case has the playhead
    // on it and still gets 230, not 200. The faint alpha is a third, cut off, as 200 / 3 gives 66.
    // The playhead counts as on the boundary half a tick away from it.
    const Case cases[] = {
        {"plain", false, false, 0.0, 160, 53, 1.5f},
        {"under the playhead", false, false, 100.5, 200, 66, 1.5f},
        {"edited", true, false, 100.5, 230, 76, 2.2f},
        {"chosen", true, true, 0.0, 255, 85, 2.8f},
    };
    for (const Case& c : cases) {
        b.edited = c.edited;
        const BoundaryStyle s = boundary_style(b, c.chosen, c.playhead, kTheme);
        EXPECT_EQ(s.colour.a, c.alpha) << c.name;
        EXPECT_EQ(s.faint.a, c.faint) << c.name;
        EXPECT_EQ(s.width, c.width) << c.name;
        EXPECT_EQ(s.colour.r, kTheme.role_anchor.r) << c.name;
        EXPECT_FALSE(s.ghost) << c.name;
    }
    // The ghost marks the planned place and needs some distance to be drawn: 1 point is enough,
    // half a point is not, even for an edited boundary.
    b.edited = true;
    b.base_x = 299.0f;
    EXPECT_TRUE(boundary_style(b, false, 0.0, kTheme).ghost);
    b.base_x = 299.5f;
    EXPECT_FALSE(boundary_style(b, false, 0.0, kTheme).ghost);
    b.continuous = false;
    // A boundary that is not continuous takes the gap colour in place of its role's.
    EXPECT_EQ(boundary_style(b, false, 0.0, kTheme).colour.r, kGapBoundaryColour.r);

    // A gap of 2 points draws no rectangle; one of 10 does, within the grid.
    b.left_end_x = 298.0f;
    EXPECT_FALSE(boundary_gap(b, kGrid));
    b.left_end_x = 290.0f;
    ASSERT_TRUE(boundary_gap(b, kGrid));
    EXPECT_EQ(boundary_gap(b, kGrid)->min.x, 290.0f);
    b.left_end_x = 40.0f;
    b.right_start_x = 56.4f;
    // The width is taken after clipping: 40…56.4 is 16.4 points wide, but only 0.4 of it lies
    // right of the grid's edge at 56.
    EXPECT_FALSE(boundary_gap(b, kGrid));

    // The zones: the band reaches 24.3 points, the grid 18.
    const float hb = boundary_band_height(kGrid.height());
    EXPECT_EQ(hb, 34.0f);
    // The height stays above 0 even for a grid without height.
    EXPECT_EQ(boundary_band_height(0.0f), 0.35f);
    const float band_y = kGrid.max.y - 10.0f;
    // This y of 518 is inside the grid rectangle too, so the band has to be tested before the
    // grid. The band also takes the pointer 4 points below the grid, but not 5.
    EXPECT_EQ(pick_zone(ImVec2(300, band_y), kGrid), PickZone::Band);
    EXPECT_EQ(pick_zone(ImVec2(300, kGrid.max.y + 4.0f), kGrid), PickZone::Band);
    EXPECT_EQ(pick_zone(ImVec2(300, kGrid.max.y + 5.0f), kGrid), PickZone::None);
    EXPECT_EQ(pick_zone(ImVec2(300, 200), kGrid), PickZone::Grid);
    EXPECT_EQ(pick_zone(ImVec2(50, 200), kGrid), PickZone::None);

    TimingBoundary edge;
    edge.continuous = true;
    edge.x = 300.0f;
    TimingBoundary gap;
    gap.left_end_x = 400.0f;
    gap.right_start_x = 440.0f;
    gap.x = 440.0f;
    const std::vector<TimingBoundary> list{edge, gap};
    // The pointer is 20 points from the edge, between the two reaches, so the zone alone decides.
    // From 380 the gap is 20 points away as well, measured to its nearer end at 400 and not to its
    // x of 440.
    EXPECT_EQ(pick_boundary(list, 320.0f, PickZone::Band), 0u);
    EXPECT_EQ(pick_boundary(list, 320.0f, PickZone::Grid), std::nullopt);
    EXPECT_EQ(pick_boundary(list, 320.0f, PickZone::None), std::nullopt);
    // Between a gap's phones the distance is 0; equals keep the first.
    EXPECT_EQ(boundary_distance(gap, 420.0f), 0.0f);
    EXPECT_EQ(boundary_distance(gap, 395.0f), 5.0f);
    EXPECT_EQ(pick_boundary(list, 420.0f, PickZone::Grid), 1u);
    EXPECT_EQ(pick_boundary(list, 380.0f, PickZone::Band), 1u);
    EXPECT_EQ(pick_boundary(list, 380.0f, PickZone::Grid), std::nullopt);
    const std::vector<TimingBoundary> twins{edge, edge};
    EXPECT_EQ(pick_boundary(twins, 310.0f, PickZone::Grid), 0u);
}

TEST(TimingBoundaries, OffsetsFollowTheDragAndResetToThePlan) {
    // The drag is divided by the zoom and added to the offset held before it: 35 / 0.35 + 20 =
    // 120. The result is not rounded to the nearest tick, as -0.1 / 0.35 + 20 is 19.7 and gives
    // 19. A zoom of 0 acts like a tiny positive one, and results too large for 32 bits stop at the
    // limits.
    EXPECT_EQ(dragged_offset(35.0f, 0.35f, 20), 120);
    EXPECT_EQ(dragged_offset(0.0f, 0.35f, 20), 20);
    EXPECT_EQ(dragged_offset(-0.1f, 0.35f, 20), 19);
    EXPECT_EQ(dragged_offset(1.0f, 0.0f, 0), 1'000'000);
    EXPECT_EQ(dragged_offset(1e30f, 0.35f, 5), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(dragged_offset(-1e30f, 0.35f, -5), std::numeric_limits<std::int32_t>::min());

    score::ScoreDocument doc;
    doc.notes = {testing::note(1, 0, 480), testing::note(2, 480, 960), testing::note(3, 960, 1440)};
    doc.notes[0].timing_boundary_offsets = {0, 30};
    doc.notes[1].timing_boundary_offsets = {0, 30};
    doc.notes[2].timing_boundary_offsets = {4, 5};
    using sinsy::apply_scope::PhoneTarget;
    // Each target is a note and the index of a boundary in it. Note 9 is not in the document and
    // is passed over without stopping the others.
    const std::vector<PhoneTarget> targets{
        {score::NoteId{1}, 1}, {score::NoteId{2}, 1}, {score::NoteId{3}, 3}, {score::NoteId{9}, 0}};
    // The result tells whether a note changed. Zeros at the end of a list are dropped, so {0, 30}
    // becomes {0, 0} and then empty. Index 3 of the third note lies past its list and already
    // counts as 0, so that list is not lengthened.
    EXPECT_TRUE(set_boundary_offsets(doc, targets, 0));
    EXPECT_TRUE(doc.notes[0].timing_boundary_offsets.empty());
    EXPECT_TRUE(doc.notes[1].timing_boundary_offsets.empty());
    EXPECT_EQ(doc.notes[2].timing_boundary_offsets, (std::vector<std::int32_t>{4, 5}));
    EXPECT_FALSE(set_boundary_offsets(doc, targets, 0));

    // Every target gets the same absolute offset, and back.
    EXPECT_TRUE(set_boundary_offsets(doc, targets, 120));
    EXPECT_EQ(doc.notes[0].timing_boundary_offsets, (std::vector<std::int32_t>{0, 120}));
    // Writing past the end fills the skipped places with 0, here index 2, and keeps the offsets
    // before it.
    EXPECT_EQ(doc.notes[2].timing_boundary_offsets, (std::vector<std::int32_t>{4, 5, 0, 120}));
    EXPECT_FALSE(set_boundary_offsets(doc, targets, 120));
    EXPECT_EQ(boundary_offset(doc.notes[2], 3), 120);
    // Reading past the end gives 0, which matches the dropping of zeros at the end.
    EXPECT_EQ(boundary_offset(doc.notes[2], 7), 0);
}

}  // namespace
}  // namespace velmora::piano_roll
