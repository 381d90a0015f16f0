/*
 * Checks the path from a click on the tempo lane to an edit of the tempo map. A click becomes a
 * tick and is matched against nearby markers; the resulting probe gives the menu its label, tick
 * and tempo, and the dialog's action then yields an edit, a status text or a request. Tempo lookup
 * and bar arithmetic are tested on their own first, because the menu cases build on both,
 * including their fallbacks for unusable maps and time signatures.
 */
#include "velmora/piano_roll/tempo_anchor.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::piano_roll {
namespace {

using language::TempoPoint;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TempoAnchor, TempoInEffectReadsTheMapAsStored) {
    struct Case {
        const char* name;
        std::vector<TempoPoint> map;
        std::uint32_t tick;
        double bpm;
    };
    // The last entry in list order whose tick is not past the asked one wins, which is why the
    // unsorted map gives 100 at tick 1000 although the point at 960 is later in time. Before the
    // first point, that point's own tempo holds. An unusable tempo gives 120 and does not fall
    // back to an earlier point: the NaN at 480 yields 120, not 90.
    const Case cases[] = {
        {"empty", {}, 600, 120.0},
        {"before the second point", {{0, 120.0}, {960, 90.0}}, 959, 120.0},
        {"at it", {{0, 120.0}, {960, 90.0}}, 960, 90.0},
        {"before the first point", {{480, 90.0}}, 0, 90.0},
        {"not a number", {{0, 90.0}, {480, kNaN}}, 600, 120.0},
        {"negative", {{0, -5.0}}, 0, 120.0},
        {"in map order, unsorted", {{960, 90.0}, {0, 100.0}}, 1000, 100.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tempo_in_effect(c.map, c.tick), c.bpm) << c.name;
    }
}

TEST(TempoAnchor, ProbeFindsTheFirstMarkerWithinReach) {
    const Mapping m{56.0f, 0.0f, 0.0f, 0.0f, 0.35f};
    const std::vector<TempoPoint> one{{1000, 90.0}};
    const float x = m.x(1000.0);
    // The reach is measured in points on screen, not in ticks, and ends between 27 and 28 on
    // either side of the marker.
    EXPECT_EQ(probe_anchor(one, m, x + 27.0f), 1000U);
    EXPECT_EQ(probe_anchor(one, m, x - 27.0f), 1000U);
    EXPECT_EQ(probe_anchor(one, m, x + 28.0f), std::nullopt);
    // Markers 10 and 20 points away: the first in map order, either order.
    const float p = x + 100.0f;
    // Inverts the mapping to place the markers: p is 506, so near is 440 / 0.35, tick 1257, and
    // far is 430 / 0.35, tick 1229. Both are within reach, so only their order in the map decides.
    const std::uint32_t near = static_cast<std::uint32_t>(std::lround((p - 10.0f - 56.0f) / 0.35));
    const std::uint32_t far = static_cast<std::uint32_t>(std::lround((p - 20.0f - 56.0f) / 0.35));
    EXPECT_EQ(probe_anchor(std::vector<TempoPoint>{{far, 90.0}, {near, 80.0}}, m, p), far);
    EXPECT_EQ(probe_anchor(std::vector<TempoPoint>{{near, 80.0}, {far, 90.0}}, m, p), near);

    // Fractions are cut off, not rounded. The limits matter because converting a NaN or an
    // out-of-range double to an unsigned integer is undefined in C++.
    EXPECT_EQ(clicked_tick(1919.9), 1919U);
    EXPECT_EQ(clicked_tick(-3.0), 0U);
    EXPECT_EQ(clicked_tick(kNaN), 0U);
    EXPECT_EQ(clicked_tick(1e12), 4'294'967'295U);
}

TEST(TempoAnchor, BarsAndBeatsWithoutDivisionByZeroOrWrap) {
    struct Case {
        const char* name;
        std::uint32_t tick;
        std::uint32_t ppq;
        std::uint32_t beats;
        BarBeat at;
    };
    // A beat is ppq ticks whatever the signature's lower number, so a 6/8 bar is 6 × 480 = 2880
    // ticks. Tick 1919 is in beat 1919 / 480 + 1 = 4. In the last case the bar is 2^32 ticks,
    // which would wrap to a zero divisor in 32 bits.
    const Case cases[] = {
        {"4/4, a bar", 1920, 480, 4, {2, 1}},
        {"4/4, a tick before", 1919, 480, 4, {1, 4}},
        {"6/8", 2880, 480, 6, {2, 1}},
        {"ppq 0", 1920, 0, 4, {1, 1}},
        {"no beats", 1920, 480, 0, {1, 1}},
        {"a product past 32 bits", 1920, 1U << 20, 1U << 12, {1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bar_beat(c.tick, c.ppq, c.beats), c.at) << c.name;
    }
    EXPECT_EQ(ticks_per_bar(480, 6), 2880U);
    EXPECT_EQ(ticks_per_bar(0, 4), std::nullopt);
    EXPECT_EQ(ticks_per_bar(480, 0), std::nullopt);
    EXPECT_EQ(ticks_per_bar(1U << 20, 1U << 12), std::uint64_t{1} << 32);
    EXPECT_EQ(tempo_dialog_label(1920, ticks_per_bar(480, 4)), "BPM at tick 1920 (bar 2)");
    EXPECT_EQ(tempo_dialog_label(1919, ticks_per_bar(480, 4)), "BPM at tick 1919 (bar 1)");
    // Without a bar length the label still names bar 1.
    EXPECT_EQ(tempo_dialog_label(1920, ticks_per_bar(0, 4)), "BPM at tick 1920 (bar 1)");
    EXPECT_EQ(tempo_dialog_label(1920, ticks_per_bar(1U << 20, 1U << 12)),
              "BPM at tick 1920 (bar 1)");
}

TEST(TempoAnchor, TheMenuOfAProbe) {
    score::ScoreDocument doc;  // 4/4, ppq 480, 120 BPM at 0
    doc.tempo_map = {{0, 120.0}, {960, 90.0}};

    // The label takes its position from the clicked tick but its tempo from the anchor: 1919 is
    // bar 1 beat 4, and 120 is shown although 90 is in effect there. The edit goes to tick 0,
    // whose anchor can't be removed.
    const TempoMenu at_zero =
        tempo_menu(TempoAnchorProbe{.found = true, .anchor_tick = 0, .clicked_tick = 1919}, doc);
    EXPECT_EQ(at_zero.label, "Tempo at bar 1 beat 4 \u2014 120 BPM");
    EXPECT_EQ(at_zero.set_label, "Update anchor\u2026");
    EXPECT_EQ(at_zero.tick, 0U);
    EXPECT_EQ(at_zero.bpm, 120.0);
    EXPECT_FALSE(at_zero.removable);

    const TempoMenu found =
        tempo_menu(TempoAnchorProbe{.found = true, .anchor_tick = 960, .clicked_tick = 970}, doc);
    EXPECT_TRUE(found.removable);
    EXPECT_EQ(found.anchor_tick, 960U);
    EXPECT_EQ(found.bpm, 90.0);

    // With no marker hit, the clicked tick is used throughout: 3000 is 1080 past the bar at 1920,
    // so bar 2 beat 3, with the 90 BPM set at 960.
    const TempoMenu missed =
        tempo_menu(TempoAnchorProbe{.found = false, .anchor_tick = 0, .clicked_tick = 3000}, doc);
    EXPECT_EQ(missed.set_label, "Add anchor at 90 BPM");
    EXPECT_EQ(missed.tick, 3000U);
    EXPECT_FALSE(missed.removable);
    EXPECT_EQ(missed.label, "Tempo at bar 2 beat 3 \u2014 90 BPM");

    // No probe yet: found at tick 0, clicked 0.
    const TempoMenu none = tempo_menu(std::nullopt, doc);
    EXPECT_EQ(none.set_label, "Update anchor\u2026");
    EXPECT_EQ(none.label, "Tempo at bar 1 beat 1 \u2014 120 BPM");
    EXPECT_FALSE(none.removable);
}

TEST(TempoAnchor, TheDialogsFieldAndEffects) {
    // The field is held to 20…400. An infinity goes to the nearer limit, while NaN has none and
    // becomes 120.
    EXPECT_EQ(dialog_bpm(450.0), 400.0);
    EXPECT_EQ(dialog_bpm(3.0), 20.0);
    EXPECT_EQ(dialog_bpm(127.6), 127.6);
    EXPECT_EQ(dialog_bpm(kNaN), 120.0);
    EXPECT_EQ(dialog_bpm(-std::numeric_limits<double>::infinity()), 20.0);

    using Edit = TempoDialogEffects::Edit;
    const TempoDialogEffects apply = tempo_dialog_effects(TempoDialogAction::Apply, 1920, 127.6);
    EXPECT_EQ(apply.edit, Edit::SetPoint);
    // Only the status text rounds the tempo, 127.6 to 128.
    EXPECT_EQ(apply.status, "Tempo anchor at tick 1920 \u2192 128 BPM");
    EXPECT_FALSE(apply.request.has_value());
    const TempoDialogEffects remove = tempo_dialog_effects(TempoDialogAction::Remove, 1920, 127.6);
    EXPECT_EQ(remove.edit, Edit::RemovePoint);
    EXPECT_EQ(remove.status, "Tempo anchor removed");
    EXPECT_EQ(tempo_dialog_effects(TempoDialogAction::Cancel, 1920, 127.6), TempoDialogEffects{});
    // With no action taken, the request carries the field's value and tick onward, and nothing is
    // edited or reported.
    const TempoDialogEffects none = tempo_dialog_effects(TempoDialogAction::None, 1920, 131.5);
    EXPECT_EQ(none.edit, Edit::Nothing);
    EXPECT_FALSE(none.status.has_value());
    EXPECT_EQ(none.request, (TempoAnchorRequest{131.5, 1920}));
    EXPECT_EQ(static_cast<int>(TempoDialogAction::None), 255);
}

}  // namespace
}  // namespace velmora::piano_roll
