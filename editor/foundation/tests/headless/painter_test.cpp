/*
 * Checks the geometry Painter produces: where rectangle strokes lie, how thin lines meet the pixel
 * grid, and where anchored text lands. The tests paint on ImGui's foreground draw list and read
 * the results from the paint recorder. The stroke test also measures the vertices, to show that
 * the recorded path matches the area covered.
 */
#include "velmora/foundation/painter.hpp"

#include <algorithm>
#include <cfloat>

#include <gtest/gtest.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::foundation {
namespace {

using ui_testing::HeadlessUi;

// Bounds the vertices added since index from. The box starts inside out, so the first vertex sets
// both corners; with no new vertices it stays inside out and cannot match an expected extent.
Rect vertex_bounds(const ImDrawList& list, int from) {
    Rect r{ImVec2(FLT_MAX, FLT_MAX), ImVec2(-FLT_MAX, -FLT_MAX)};
    for (int i = from; i < list.VtxBuffer.Size; ++i) {
        const ImVec2 p = list.VtxBuffer[i].pos;
        r.min = ImVec2(std::min(r.min.x, p.x), std::min(r.min.y, p.y));
        r.max = ImVec2(std::max(r.max.x, p.x), std::max(r.max.y, p.y));
    }
    return r;
}

TEST(Painter, RectangleStrokesLieInsideOrOutside) {
    struct Case {
        StrokeSide side;
        Rect path;
        Rect covered;  // without anti-aliasing, the stroke's extent (joins are approximate)
    };
    // The path is the centre line of a stroke 2 wide, so it runs 1 away from the rectangle's edge.
    // Inside, 0 and 10 become 1 and 9, and the stroke covers 0 to 10. Outside they become -1 and
    // 11, and it covers -2 to 12.
    const Case cases[] = {
        {StrokeSide::Inside, {{1, 1}, {9, 9}}, {{0, 0}, {10, 10}}},
        {StrokeSide::Outside, {{-1, -1}, {11, 11}}, {{-2, -2}, {12, 12}}},
    };
    for (const Case& c : cases) {
        HeadlessUi ui;
        ImGui::SetCurrentContext(ui.context());
        // Anti-aliasing adds a fringe of vertices beyond the stroke, which would widen the
        // measured bounds. The style belongs to the current context, so this UI's context is
        // selected first, and the flag is set before the frame starts.
        ImGui::GetStyle().AntiAliasedLines = false;
        Rect covered;
        ui.frame([&] {
            ImDrawList* list = ImGui::GetForegroundDrawList();
            // Taken before painting, so that the bounds leave out whatever the list already holds.
            const int before = list->VtxBuffer.Size;
            Painter(list).stroke_rect(Rect{{0, 0}, {10, 10}}, Rgba{0, 0, 0}, 2.0f, c.side);
            covered = vertex_bounds(*list, before);
        });
        const auto strokes = ui.recorder().all<StrokedRect>();
        ASSERT_EQ(strokes.size(), 1u);
        const Rect& path = strokes[0].path;
        EXPECT_EQ(path.min.x, c.path.min.x);
        EXPECT_EQ(path.min.y, c.path.min.y);
        EXPECT_EQ(path.max.x, c.path.max.x);
        EXPECT_EQ(path.max.y, c.path.max.y);
        EXPECT_NEAR(covered.min.x, c.covered.min.x, 0.01f);
        EXPECT_NEAR(covered.min.y, c.covered.min.y, 0.01f);
        EXPECT_NEAR(covered.max.x, c.covered.max.x, 0.01f);
        EXPECT_NEAR(covered.max.y, c.covered.max.y, 0.01f);
    }
}

TEST(Painter, HairlinesSitOnPixelCentres) {
    HeadlessUi ui;
    ui.frame([] {
        Painter p(ImGui::GetForegroundDrawList());
        p.line(ImVec2(0, 33), ImVec2(100, 33), Rgba{226, 232, 240}, 1.0f);
        p.line(ImVec2(7.2f, 0), ImVec2(7.2f, 50), Rgba{226, 232, 240}, 1.0f);
        p.line(ImVec2(0, 40), ImVec2(100, 40), Rgba{226, 232, 240}, 2.0f);
    });
    const auto lines = ui.recorder().all<Line>();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].from.y, 33.5f);
    EXPECT_EQ(lines[1].from.x, 7.5f);
    EXPECT_EQ(lines[2].from.y, 40.0f);
}

TEST(Painter, TextAnchorsPlaceTheMeasuredRectangle) {
    HeadlessUi ui;
    ImVec2 size;
    std::vector<Rect> rects;
    const TextStyle style{FontFamily::Proportional, 16.0f};
    ui.frame([&] {
        Painter p(ImGui::GetForegroundDrawList());
        size = p.measure("Đếm sao", style);
        // All five anchors use the point (200, 100), so the rectangles differ by the anchor alone.
        for (TextAnchor a : {TextAnchor::LeftTop, TextAnchor::LeftCentre, TextAnchor::Centre,
                             TextAnchor::RightCentre, TextAnchor::RightTop}) {
            rects.push_back(p.text(ImVec2(200, 100), a, "Đếm sao", style, Rgba{30, 41, 59}));
        }
    });
    ASSERT_GT(size.x, 0.0f);
    EXPECT_EQ(size.y, 16.0f);
    ASSERT_EQ(rects.size(), 5u);
    struct Expected {
        float x;
        float y;
    };
    // The minimum corner for each anchor, in the order of the loop above. With a height of 16, a
    // vertically centred text starts at 100 - 8 = 92, and a right anchor moves the start left by
    // the full width.
    const Expected mins[] = {{200, 100},
                             {200, 100 - size.y / 2},
                             {200 - size.x / 2, 100 - size.y / 2},
                             {200 - size.x, 100 - size.y / 2},
                             {200 - size.x, 100}};
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // The position may be moved to whole pixels, hence the half pixel of slack; the width has
        // to equal the measured one.
        EXPECT_NEAR(rects[i].min.x, mins[i].x, 0.5f) << i;
        EXPECT_NEAR(rects[i].min.y, mins[i].y, 0.5f) << i;
        EXPECT_FLOAT_EQ(rects[i].width(), size.x) << i;
    }
    EXPECT_EQ(ui.recorder().all<Text>().size(), 5u);
}

}  // namespace
}  // namespace velmora::foundation
