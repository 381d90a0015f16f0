// The PHONES lane and Pitch mode's overlays, read from the paint recorder.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../../gallery/phone_fixture.hpp"
#include "../note_fixture.hpp"
#include "roll_host.hpp"

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/piano_roll/phone_bar.hpp"
#include "velmora/piano_roll/pitch_overlay.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::EditorMode;
using foundation::FilledRect;
using foundation::Line;
using foundation::Polyline;
using foundation::Rect;
using foundation::Rgba;
using foundation::Text;
using testing::Host;
using testing::note;
using ui_testing::HeadlessUi;

// Expected role colours are read from a default-built theme, so only their alphas are spelled out
// in the tests.
const foundation::Theme kTheme{};

// Returns a copy of the first recorded text that matches in full, or nullopt. Tests use it both
// ways: they assert a value before reading its rectangle, or assert that there is none.
std::optional<Text> find_text(const HeadlessUi& ui, std::string_view text) {
    for (const Text& t : ui.recorder().all<Text>()) {
        if (t.text == text) {
            return t;
        }
    }
    return std::nullopt;
}

// `Op` appears in no parameter, so a call has to name it, as in count<Line>(ui, ...); the
// predicate's type is deduced.
template <class Op, class Pred>
std::size_t count(const HeadlessUi& ui, Pred pred) {
    std::size_t n = 0;
    for (const Op& op : ui.recorder().all<Op>()) {
        n += pred(op) ? 1 : 0;
    }
    return n;
}

// Three quarter notes on keys 60, 64 and 67 with the gallery's phones.
void fill_song(Host& host) {
    // The notes lie end to end from tick 0 to 1440, and next_id stays above the ids in use. They
    // must be set before fixture_phones() reads the document.
    host.document.notes = {note(1, 0, 480, 60), note(2, 480, 960, 64), note(3, 960, 1440, 67)};
    host.document.next_id = 4;
    host.phone_events = gallery::fixture_phones(host.document);
}

TEST(PhoneLane, HeaderLegendCellsAndTheModesThatShowIt) {
    {
        // No phones: the header, its legend and the hint only.
        HeadlessUi ui;
        // An untouched host has no phones. Each case builds its own ui and host, so a count never
        // includes what another case painted.
        Host host;
        ui.frame([&] { host.draw(); });
        const PianoRollLayout l = host.layout_of(ui);
        // The middle of the space under the grid, from the grid's bottom to the roll's. The header
        // sits 6 points above it and the legend 7 to 13 below.
        const float mid = (l.grid.max.y + l.r.max.y) * 0.5f;
        const std::optional<Text> header = find_text(ui, kPhonesHeader);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->rect.min.x, l.r.min.x + 8.0f);
        EXPECT_NEAR(header->rect.centre().y, mid - 6.0f, 0.5f);
        EXPECT_EQ(header->style.size, 10.0f);
        EXPECT_EQ(header->colour, (Rgba{100, 116, 139}));
        const Rgba roles[] = {kTheme.role_pre, kTheme.role_anchor, kTheme.role_tail,
                              kTheme.role_breath};
        for (int i = 0; i < 4; ++i) {
            // Swatches are 8 points wide and step by 11, leaving gaps of 3: the third (i = 2) runs
            // from 30 to 38 points right of the roll's edge. Colour and place are matched
            // together, so swapped roles would fail.
            const float x = l.r.min.x + 8.0f + 11.0f * static_cast<float>(i);
            EXPECT_EQ(count<FilledRect>(ui,
                                        [&](const FilledRect& r) {
                                            return r.colour == roles[i] && r.rect.min.x == x &&
                                                   r.rect.max.x == x + 8.0f &&
                                                   r.rect.min.y == mid + 7.0f &&
                                                   r.rect.max.y == mid + 13.0f;
                                        }),
                      1u)
                << i;
        }
        const std::optional<Text> empty = find_text(ui, kNoPhones);
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->rect.min.x, l.grid.min.x + 12.0f);
        EXPECT_NEAR(empty->rect.centre().y, mid, 0.5f);
        EXPECT_EQ(empty->style.size, 11.0f);
        EXPECT_EQ(empty->colour, kNoPhonesColour);
    }
    struct Case {
        EditorMode mode;
        bool lane;
    };
    // Timing mode fills the space under the grid with its own lanes, so there the header, cells
    // and labels must all be gone.
    for (const Case c : {Case{EditorMode::Plan, true}, Case{EditorMode::Pitch, true},
                         Case{EditorMode::Timing, false}}) {
        HeadlessUi ui;
        Host host;
        host.mode = c.mode;
        fill_song(host);
        host.playhead_tick = 10.0;  // in the first onset, playback stopped
        ui.frame([&] { host.draw(); });
        const PianoRollLayout l = host.layout_of(ui);
        EXPECT_EQ(find_text(ui, kPhonesHeader).has_value(), c.lane) << int(c.mode);
        EXPECT_FALSE(find_text(ui, kNoPhones));
        const float band_top = l.grid.max.y + kCellBandTop;
        // Phone cells are told from other rectangles by their top edge, which must equal the
        // band's exactly, as well as by colour and alpha.
        const auto cells = [&](Rgba fill) {
            return count<FilledRect>(ui, [&](const FilledRect& r) {
                return r.colour == fill && r.rect.min.y == band_top;
            });
        };
        // The alpha carries the state: 120 for a cell that is sounding, 55 for a vowel that is
        // not. Tick 10 falls in the first onset only, so one cell has the stronger fill.
        Rgba sounding = kTheme.role_pre;
        sounding.a = 120;
        Rgba anchor = kTheme.role_anchor;
        anchor.a = 55;
        Rgba rest = kTheme.role_breath;
        rest.a = 28;
        // The first onset sounds though stopped; the trail-pau is left out.
        EXPECT_EQ(cells(sounding), c.lane ? 1u : 0u);
        // One vowel for each of the three notes, none of them under the playhead.
        EXPECT_EQ(cells(anchor), c.lane ? 3u : 0u);
        EXPECT_EQ(cells(rest), 0u);
        if (c.lane) {
            // Labels measured by width, drawn at 9 points within the lane.
            EXPECT_EQ(count<Text>(ui,
                                  [&](const Text& t) {
                                      // Asking for a place below the grid keeps out an "a" painted
                                      // on the grid itself.
                                      return t.text == "a" && t.style.size == kLabelDrawSize &&
                                             t.colour == kTheme.role_anchor &&
                                             t.rect.min.y > l.grid.max.y;
                                  }),
                      3u);
        }
    }
}

TEST(PhoneLane, PitchOverlaysInPitchModeOnly) {
    // Both curves are declared ahead of the hosts because f0_vis holds a pointer to them, which
    // must stay valid while a frame is drawn.
    const render_data::RenderedF0 f0 = gallery::fixture_f0();
    // Left without frames, to tell a curve that is present but empty from a null pointer.
    render_data::RenderedF0 empty;
    {
        // No curve: the status and its hint.
        HeadlessUi ui;
        Host host;
        // f0_vis is left unset here; that, together with Pitch mode, brings up the status.
        host.mode = EditorMode::Pitch;
        ui.frame([&] { host.draw(); });
        const PianoRollLayout l = host.layout_of(ui);
        const std::optional<Text> status = find_text(ui, "Engine pitch not requested yet");
        ASSERT_TRUE(status);
        EXPECT_NEAR(status->rect.min.x, l.grid.min.x + 12.0f, 0.5f);
        EXPECT_NEAR(status->rect.min.y, l.grid.min.y + 16.0f, 0.5f);
        EXPECT_EQ(status->style.size, 12.0f);
        EXPECT_EQ(status->colour, kStatusColour);
        const std::optional<Text> hint =
            find_text(ui, "Switch to Timing/Pitch or edit a note to arm the preview");
        ASSERT_TRUE(hint);
        // The hint starts 15 points below the status, 31 against 16 from the grid's top.
        EXPECT_NEAR(hint->rect.min.y, l.grid.min.y + 31.0f, 0.5f);
        EXPECT_EQ(hint->style.size, 10.5f);
        EXPECT_EQ(hint->colour, kTheme.muted);
    }
    {
        // FX pending: the grey stroke and the frame count.
        HeadlessUi ui;
        Host host;
        host.mode = EditorMode::Pitch;
        fill_song(host);
        host.f0_vis = &f0;
        host.pitch_fx_pending = true;
        ui.frame([&] { host.draw(); });
        const PianoRollLayout l = host.layout_of(ui);
        // The count follows from the song: three quarter notes of 0.5 s at 120 bpm make 1.5 s, and
        // at 10 ms a frame that is 150.
        const std::optional<Text> pending = find_text(ui, "vis · FX pending · 150 frames");
        ASSERT_TRUE(pending);
        EXPECT_NEAR(pending->rect.min.x, l.grid.min.x + 10.0f, 0.5f);
        EXPECT_NEAR(pending->rect.min.y, l.grid.min.y + 10.0f, 0.5f);
        EXPECT_EQ(pending->colour, kTheme.warning);
        // Only the presence of a stroke is asserted, since the gap in the curve may split it into
        // several polylines.
        EXPECT_GT(count<Polyline>(ui,
                                  [](const Polyline& p) {
                                      return p.colour == kF0PendingColour && p.width == 1.6f;
                                  }),
                  0u);
        // The grey replaces the usual stroke while FX is pending; it is not laid over it.
        EXPECT_EQ(count<Polyline>(ui, [](const Polyline& p) { return p.colour == kF0Colour; }), 0u);
        // The bridge over frames 70 to 72, dashed in the warning colour.
        EXPECT_GT(count<Line>(ui, [&](const Line& x) { return x.colour == kTheme.warning; }), 0u);
        EXPECT_FALSE(find_text(ui, "Engine pitch not requested yet"));
    }
    struct Case {
        const char* name;
        EditorMode mode;
        const render_data::RenderedF0* curve;
        bool wash;
        bool status;
    };
    // The wash needs both Pitch mode and a curve with frames. The status stays away in all these
    // cases: an empty curve still counts as one, and a missing curve is only reported in Pitch
    // mode.
    const Case cases[] = {
        {"a present but empty curve", EditorMode::Pitch, &empty, false, false},
        {"a curve in Pitch", EditorMode::Pitch, &f0, true, false},
        {"a curve in Plan", EditorMode::Plan, &f0, false, false},
        {"a curve in Timing", EditorMode::Timing, &f0, false, false},
        {"no curve in Plan", EditorMode::Plan, nullptr, false, false},
    };
    for (const Case& c : cases) {
        HeadlessUi ui;
        Host host;
        host.mode = c.mode;
        fill_song(host);
        // The second note's curve, once for each of its two phones.
        host.document.notes[1].pitch_expression.points = {{0.0f, 0.0f}, {1.0f, 50.0f}};
        host.f0_vis = c.curve;
        ui.frame([&] { host.draw(); });
        EXPECT_EQ(count<FilledRect>(ui, [](const FilledRect& r) { return r.colour == kF0Wash; }),
                  c.wash ? 1u : 0u)
            << c.name;
        EXPECT_EQ(find_text(ui, "Engine pitch not requested yet").has_value(), c.status) << c.name;
        const bool pitch = c.mode == EditorMode::Pitch;
        // 24 is two phones times 12 line segments each. The note's own curve depends on the mode
        // alone, so it is drawn even where the engine's curve is empty.
        EXPECT_EQ(count<Line>(ui, [](const Line& x) { return x.colour == kCurveColour; }),
                  pitch ? 24u : 0u)
            << c.name;
        // The engine's stroke must appear in just the case that has the wash; the comparison with
        // 0 turns the count into a bool to match.
        EXPECT_EQ(count<Polyline>(ui, [](const Polyline& p) { return p.colour == kF0Colour; }) > 0,
                  c.wash)
            << c.name;
    }
}

}  // namespace
}  // namespace velmora::piano_roll
