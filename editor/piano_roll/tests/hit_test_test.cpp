#include "velmora/piano_roll/hit_test.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "note_fixture.hpp"

#include "velmora/piano_roll/layout.hpp"

namespace velmora::piano_roll {
namespace {

using testing::note;

using foundation::EditorMode;
using foundation::Rect;

// Grid (56,32)–(1000,528); key 90's row top is at y 140.
const Rect kGrid = layout(Rect{ImVec2(0, 0), ImVec2(1000, 600)}, EditorMode::Plan, false).grid;

// One point per tick from x 56, no scroll.
PianoRollState one_point_per_tick() {
    PianoRollState s;
    s.scroll_x = 0.0f;
    s.scroll_y = 0.0f;
    s.px_per_tick = 1.0f;
    return s;
}

std::string text(const std::optional<Hit>& hit) {
    return hit ? "n" + std::to_string(hit->note.value) + " " + std::string(name(hit->part))
               : "none";
}

std::string at(const score::ScoreDocument& doc, float x, float y, bool all_channels = false) {
    return text(hit_test(doc, ImVec2(x, y), kGrid, one_point_per_tick(), all_channels));
}

TEST(HitTest, BandsAboveAndOnTheRow) {
    score::ScoreDocument doc;
    doc.notes = {note(1, 100, 200, 90), note(2, 300, 400, 90, 1)};
    struct Case {
        float x;
        float y;
        bool all_channels;
        const char* expected;
    };
    const Case cases[] = {
        {206, 125, false, "none"},
        {206, 126, false, "n1 Phoneme"},
        {206, 140, false, "n1 Phoneme"},  // the row's top edge
        {206, 141, false, "n1 Body"},
        {206, 158, false, "n1 Body"},
        {206, 159, false, "none"},
        // Another channel's note: nothing without all channels, never its phone band.
        {406, 150, false, "none"},
        {406, 130, true, "none"},
        {406, 150, true, "n2 Body"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(at(doc, c.x, c.y, c.all_channels), c.expected) << c.x << "," << c.y;
    }
}

TEST(HitTest, EdgeZonesFollowTheWidth) {
    struct Case {
        float width;
        float zone;  // 0: none
    };
    for (const Case c :
         {Case{20.0f, 5.0f}, Case{40.0f, 8.8f}, Case{100.0f, 14.0f}, Case{11.9f, 0.0f}}) {
        score::ScoreDocument doc;
        PianoRollState s = one_point_per_tick();
        s.px_per_tick = c.width / 100.0f;  // a note 100 ticks long
        doc.notes = {note(1, 100, 200, 90)};
        const float left = kGrid.min.x + 100.0f * s.px_per_tick;
        const float right = left + c.width;
        const auto hit = [&](float x) {
            return text(hit_test(doc, ImVec2(x, 150.0f), kGrid, s, false));
        };
        const std::string label = std::to_string(c.width);
        if (c.zone == 0.0f) {
            EXPECT_EQ(hit(left), "n1 Body") << label;
            EXPECT_EQ(hit(right - 0.01f), "n1 Body") << label;
            continue;
        }
        EXPECT_EQ(hit(left + c.zone - 0.05f), "n1 LeftEdge") << label;
        EXPECT_EQ(hit(left + c.zone + 0.05f), "n1 Body") << label;
        EXPECT_EQ(hit(right - c.zone + 0.05f), "n1 RightEdge") << label;
        EXPECT_EQ(hit(right - c.zone - 0.05f), "n1 Body") << label;
    }
}

TEST(HitTest, NarrowOverlappingAndClippedNotes) {
    score::ScoreDocument doc;
    doc.notes = {note(1, 100, 100, 90), note(2, 500, 700, 90), note(3, 600, 800, 90),
                 note(4, 0, 30, 90)};
    // A zero-length note is 4 points wide.
    EXPECT_EQ(at(doc, 156, 150), "n1 Body");
    EXPECT_EQ(at(doc, 160, 150), "n1 Body");
    EXPECT_EQ(at(doc, 160.5f, 150), "none");
    // The later of two overlapping notes lies on top.
    EXPECT_EQ(at(doc, 706, 150), "n3 Body");
    EXPECT_EQ(at(doc, 606, 150), "n2 Body");
    // Scrolled: the note's left is held at the grid's left.
    PianoRollState scrolled = one_point_per_tick();
    scrolled.scroll_x = 10.0f;
    EXPECT_EQ(text(hit_test(doc, ImVec2(55.0f, 150.0f), kGrid, scrolled, false)), "none");
    EXPECT_EQ(text(hit_test(doc, ImVec2(57.0f, 150.0f), kGrid, scrolled, false)), "n4 LeftEdge");
}

TEST(HitTest, WrappedRowsScrolledToTheGridTop) {
    // Key 127 wraps to row 225; scrolled there its row starts at the grid's
    // top, which cuts its phone band to that one line.
    score::ScoreDocument doc;
    doc.notes = {note(1, 100, 200, 127), note(2, 100, 200, 36)};
    PianoRollState s = one_point_per_tick();
    s.scroll_y = 225.0f * 18.0f;
    const auto hit = [&](float y) {
        return text(hit_test(doc, ImVec2(206.0f, y), kGrid, s, false));
    };
    EXPECT_EQ(hit(31.0f), "none");
    EXPECT_EQ(hit(32.0f), "n1 Phoneme");
    EXPECT_EQ(hit(40.0f), "n1 Body");
    // Key 36, row 60, lies below the grid's bottom until scrolled up to it.
    s.scroll_y = 0.0f;
    EXPECT_EQ(hit(32.0f + 60.0f * 18.0f + 9.0f), "none");
    s.scroll_y = 60.0f * 18.0f;
    EXPECT_EQ(hit(41.0f), "n2 Body");
}

TEST(HitTest, NamesPrintExactly) {
    EXPECT_EQ(name(NoteHit::Body), "Body");
    EXPECT_EQ(name(NoteHit::LeftEdge), "LeftEdge");
    EXPECT_EQ(name(NoteHit::RightEdge), "RightEdge");
    EXPECT_EQ(name(NoteHit::Phoneme), "Phoneme");
    EXPECT_EQ(name(ResizeEdge::Left), "Left");
    EXPECT_EQ(name(ResizeEdge::Right), "Right");
}

}  // namespace
}  // namespace velmora::piano_roll
