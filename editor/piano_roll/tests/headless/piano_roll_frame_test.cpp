// What the piano roll paints, read from the paint recorder.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "../note_fixture.hpp"
#include "roll_host.hpp"

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/piano_roll/debug_overlay.hpp"
#include "velmora/piano_roll/frame_style.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/playhead.hpp"
#include "velmora/piano_roll/time_grid.hpp"

namespace velmora::piano_roll {
namespace {

using foundation::EditorMode;
using foundation::FilledRect;
using foundation::FontFamily;
using foundation::Line;
using foundation::Rect;
using foundation::Text;
using testing::Host;
using testing::note;
using ui_testing::HeadlessUi;

// Returns the first text whose string matches exactly, in the order of `texts`, or null when there
// is none. The result points into `texts`, so a caller that reads its fields has to keep that
// vector alive, as the ruler test does with its local copy.
const Text* find_text(const std::vector<Text>& texts, std::string_view text) {
    for (const Text& t : texts) {
        if (t.text == text) {
            return &t;
        }
    }
    return nullptr;
}

// `Op` has to be named at the call, since it picks the kind of paint operation to read; `Pred` is
// deduced. Tests compare the result with 0 or 1, so a shape painted twice fails just as a missing
// one does.
template <class Op, class Pred>
std::size_t count(const HeadlessUi& ui, Pred pred) {
    std::size_t n = 0;
    for (const Op& op : ui.recorder().all<Op>()) {
        n += pred(op) ? 1 : 0;
    }
    return n;
}

// Exact float comparison, with no tolerance: it suits a fill painted with the very rectangle the
// layout gives, not one that is computed a second time by another route.
bool same_rect(const Rect& a, const Rect& b) {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
}

// Paints one frame per mode and compares it with the table. The veil and the notice are separate
// flags because Pitch has the veil without the notice, while Timing has both.
TEST(PianoRollFrame, RulerKeysAndTheReadOnlyVeil) {
    struct Case {
        EditorMode mode;
        bool veil;
        bool notice;
    };
    for (const Case c : {Case{EditorMode::Plan, false, false}, Case{EditorMode::Timing, true, true},
                         Case{EditorMode::Pitch, true, false}}) {
        // A fresh harness and host per mode, so that scroll, hover or recorded paint from one mode
        // can't satisfy the checks of the next.
        HeadlessUi ui;
        Host host;
        host.mode = c.mode;
        ui.frame([&] { host.draw(); });
        const PianoRollLayout l = host.layout_of(ui);
        const std::vector<Text> texts = ui.recorder().all<Text>();

        const Text* bar = find_text(texts, "BAR");
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->rect.min.x, l.r.min.x + 10.0f);
        // The left edge is compared exactly, but a centre or a right edge depends on the measured
        // size of the text, so those checks allow half a point.
        EXPECT_NEAR(bar->rect.centre().y, l.r.min.y + 16.0f, 0.5f);
        EXPECT_EQ(bar->style, (foundation::TextStyle{FontFamily::Proportional, 10.0f}));
        EXPECT_EQ(bar->colour, (foundation::Rgba{148, 163, 184}));

        // Rows count down from the top key, 96, so row 36 is key 96 - 36 = 60, labelled C4. A row
        // is 18 points high, which puts the label's centre 9 below the row's top.
        const float row_top = Mapping::of(l.grid, host.state).row_top(36);
        const Text* c4 = find_text(texts, "C4");
        ASSERT_NE(c4, nullptr);
        EXPECT_NEAR(c4->rect.max.x, l.grid.min.x - 6.0f, 0.5f);
        EXPECT_NEAR(c4->rect.centre().y, row_top + 9.0f, 0.5f);
        EXPECT_EQ(c4->style.size, 11.0f);

        // Bar 1's badge, the first tempo marker and its metronome.
        EXPECT_NE(find_text(texts, "1"), nullptr);
        EXPECT_NE(find_text(texts, "120"), nullptr);
        const Text* icon = find_text(texts, foundation::kIconMetronome.utf8());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->style.family, FontFamily::Phosphor);

        // Colour and rectangle must both match: a veil that covered the keys or the ruler as well,
        // or stopped short of the grid, would count as 0 here.
        EXPECT_EQ(count<FilledRect>(ui,
                                    [&](const FilledRect& r) {
                                        return r.colour == kVeilColour && same_rect(r.rect, l.grid);
                                    }),
                  c.veil ? 1u : 0u);
        const Text* notice = find_text(texts, kTimingNotice);
        EXPECT_EQ(notice != nullptr, c.notice);
        if (notice != nullptr) {
            EXPECT_NEAR(notice->rect.max.x, l.grid.max.x - 10.0f, 0.5f);
            EXPECT_NEAR(notice->rect.min.y, l.grid.min.y + 8.0f, 0.5f);
            EXPECT_EQ(notice->style.size, 10.5f);
        }
        // The band shows outside Plan, with nothing baked.
        EXPECT_EQ(find_text(texts, "NOT BAKED") != nullptr, c.mode != EditorMode::Plan);
    }
}

// Extreme timing values must neither hang the frame nor flood it with lines. Each case also checks
// that the parts that don't depend on bars are still painted, so an early return from drawing
// would not pass.
TEST(PianoRollFrame, DocumentsWithoutBarsOrWithHugeSpansCompleteAFrame) {
    constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
    struct Case {
        const char* name;
        std::uint32_t ppq;
        std::uint32_t beats;
        std::uint32_t last_end;  // 0: no notes
        bool bars;               // bar badges are drawn
    };
    // A bar is ppq × beats ticks. In the first two cases that is 0, a step that would never
    // advance, so no bars are expected. In the third it is 2^20 × 2^12 = 2^32, which wraps to 0 in
    // 32 bits; expecting bars there shows that the length is computed in a wider type.
    const Case cases[] = {
        {"ppq 0", 0, 4, 0, false},
        {"no beats per bar", 480, 0, 0, false},
        {"bar of 2^32 ticks", 1u << 20, 1u << 12, 0, true},
        {"ppq 1 to the last tick", 1, 4, kTop, true},
    };
    for (const Case& c : cases) {
        HeadlessUi ui;
        Host host;
        host.document.ppq = c.ppq;
        host.document.time_beats = c.beats;
        // The note ends on the last tick a 32-bit value can hold. At 0.35 points per tick,
        // subtracting 900 puts the song's end about 900 points right of the grid's left edge. The
        // product is taken in double and narrowed last; a float this large, near 1.5 billion,
        // moves in steps of 128, so the position is only approximate.
        if (c.last_end != 0) {
            host.document.notes = {note(1, c.last_end - 480, c.last_end)};
            // Scrolled to the song's end.
            host.state.scroll_x =
                static_cast<float>(static_cast<double>(c.last_end) * 0.35 - 900.0);
        }
        ui.frame([&] { host.draw(); });
        const std::size_t badges =
            count<FilledRect>(ui, [](const FilledRect& r) { return r.colour == kBadgeFill; });
        // Bar lines run on through the lanes area, from 8 below the grid.
        const PianoRollLayout l = host.layout_of(ui);
        // Bar lines are told from other lines by where they start, not by colour. A change to the
        // 8-point gap under the grid would make this count 0 and fail the cases that expect bars.
        const std::size_t bar_lines =
            count<Line>(ui, [&](const Line& line) { return line.from.y == l.grid.max.y + 8.0f; });
        EXPECT_EQ(badges > 0, c.bars) << c.name;
        EXPECT_EQ(bar_lines > 0, c.bars) << c.name;
        // The rows and the tempo marker are there all the same.
        EXPECT_NE(find_text(ui.recorder().all<Text>(), "BAR"), nullptr) << c.name;
        EXPECT_GT(
            count<FilledRect>(ui, [](const FilledRect& r) { return r.colour == kBlackKeyRowFill; }),
            0u)
            << c.name;
        // With ppq 1 and 4 beats a bar is 4 ticks. The last tick, 4294967295, lies in bar
        // 4294967295 / 4 = 1073741823 counted from 0, so its badge reads 1073741824. The limit on
        // lines fails if the grid is walked from tick 0 instead of from the visible part.
        if (c.last_end == kTop) {
            // About 2,700 steps fit the grid; the last bar shown is the song's.
            const Text* last = find_text(ui.recorder().all<Text>(), "1073741824");
            EXPECT_NE(last, nullptr);
            EXPECT_LT(ui.recorder().all<Line>().size(), 10'000u);
        }
    }
}

// Three independent scenes, each with its own harness. Within a scene the host's fields are
// changed between frames, and a bare `ui.frame()` draws again with the callback given first, which
// holds the host by reference.
TEST(PianoRollFrame, PlayheadDebugOverlayAndTheEditedLyric) {
    {
        // Scrolled past: no playhead, both separators.
        HeadlessUi ui;
        Host host;
        host.state.scroll_x = 1000.0f;
        ui.frame([&] { host.draw(); });
        const PianoRollLayout l = host.layout_of(ui);
        EXPECT_EQ(count<Line>(ui, [](const Line& x) { return x.colour == kPlayheadColour; }), 0u);
        EXPECT_TRUE(ui.recorder().all<foundation::Triangle>().empty());
        EXPECT_EQ(count<Line>(ui,
                              [&](const Line& x) {
                                  return x.colour == kRulerSeparator && x.from.x == l.r.min.x &&
                                         x.to.x == l.r.max.x;
                              }),
                  1u);
        EXPECT_EQ(count<Line>(ui,
                              [&](const Line& x) {
                                  return x.colour == kLanesSeparator && x.width == 1.5f &&
                                         x.from.y == l.grid.max.y && x.to.x == l.r.max.x;
                              }),
                  1u);
        // In view: the line over the whole panel and the triangle at its top.
        host.state.scroll_x = 0.0f;
        host.playhead_tick = 480.0;
        ui.frame();
        // The mapping is rebuilt after the scroll was set to 0; one taken at scroll 1000 would
        // give an x that is 1000 points too far left.
        const float x = Mapping::of(l.grid, host.state).x(480.0);
        EXPECT_EQ(count<Line>(ui,
                              [&](const Line& line) {
                                  return line.colour == kPlayheadColour && line.from.x == x &&
                                         line.from.y == l.r.min.y && line.to.y == l.r.max.y;
                              }),
                  1u);
        const auto triangles = ui.recorder().all<foundation::Triangle>();
        // Asserted rather than expected, because the next lines index the first element. Corner
        // `c` is the one that sits on the line, 8 points below the panel's top.
        ASSERT_EQ(triangles.size(), 1u);
        EXPECT_EQ(triangles[0].c.x, x);
        EXPECT_EQ(triangles[0].c.y, l.r.min.y + 8.0f);
    }
    {
        // The debug overlay only with its flag: all of it monospace.
        HeadlessUi ui;
        Host host;
        host.document.notes = {note(1, 0, 480)};
        host.selection = {score::NoteId{1}};
        ui.frame([&] { host.draw(); });
        // The font family is what marks the overlay's text. The zero counts before the flag is set
        // prove that nothing else in this scene is monospace, which the counts of 1 below rely on.
        const auto mono = [](const Text& t) { return t.style.family == FontFamily::Monospace; };
        EXPECT_EQ(count<Text>(ui, mono), 0u);
        EXPECT_EQ(
            count<FilledRect>(ui, [](const FilledRect& r) { return r.colour == kReadoutFill; }),
            0u);
        host.debug_overlay = true;
        ui.frame();
        // The lanes area's own "PHONES" header is not the overlay's.
        for (const std::string_view t :
             {"ruler (seek)", "keys", "roll", "PHONES", "▶ 0.0",
              "sel=[n1]  tnode=—  drag=none  phones=0  t-edits=0", "notes=1  ch=1  F12=debug"}) {
            EXPECT_EQ(count<Text>(ui, [&](const Text& x) { return x.text == t && mono(x); }), 1u)
                << t;
        }
        EXPECT_EQ(
            count<FilledRect>(ui, [](const FilledRect& r) { return r.colour == kReadoutFill; }),
            1u);
        // Hovering the note names the hit.
        const PianoRollLayout l = host.layout_of(ui);
        const Mapping map = Mapping::of(l.grid, host.state);
        // Tick 240 is the middle of the note from 0 to 480, and 9 is half a row, so the pointer is
        // clear of both resize edges. The move draws a frame itself, so the recorder already holds
        // the new readout.
        ui.move(ImVec2(map.x(240.0), map.key_top(60) + 9.0f));
        EXPECT_NE(find_text(ui.recorder().all<Text>(), "hit n1 Body"), nullptr);
    }
    {
        HeadlessUi ui;
        Host host;
        host.document.notes = {note(1, 0, 480), note(2, 480, 960)};
        host.document.notes[0].lyric = "là";
        host.document.notes[1].lyric = "ơi";
        ui.frame([&] { host.draw(); });
        // Checked before the editor gets its target, so that the later absence can only come from
        // the target.
        EXPECT_NE(find_text(ui.recorder().all<Text>(), "là"), nullptr);
        host.lyric_editor.target = score::NoteId{1};
        ui.frame();
        EXPECT_EQ(find_text(ui.recorder().all<Text>(), "là"), nullptr);
        // The neighbour's lyric must stay: the edited note alone gives up its painted text.
        EXPECT_NE(find_text(ui.recorder().all<Text>(), "ơi"), nullptr);
    }
}

}  // namespace
}  // namespace velmora::piano_roll
