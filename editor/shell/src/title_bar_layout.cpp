/*
 * Computes the geometry and text of a custom title bar without drawing it. The layout works
 * inwards from the right edge: the caption buttons are placed first, and the drag area gets what
 * remains between them and the end of the strip on the left. The other functions are independent
 * helpers for button glyphs, icon size and the title.
 */
#include "velmora/shell/title_bar_layout.hpp"

#include <algorithm>
#include <string>

namespace velmora::shell {

namespace {

foundation::Rect rect(float x, float y, float w, float h) {
    return foundation::Rect{ImVec2(x, y), ImVec2(x + w, y + h)};
}

}  // namespace

TitleBarLayout title_bar_layout(const foundation::Rect& bar, float strip_end) {
    TitleBarLayout out;
    const float top = bar.min.y + kCaptionInset;
    // For a bar ending at 1000 with an inset of 4 and buttons 40 wide, close starts at 956,
    // maximise at 916 and minimise at 876.
    const float close_left = bar.max.x - kCaptionInset - kCaptionWidth;
    out.close = rect(close_left, top, kCaptionWidth, kCaptionHeight);
    out.maximise = rect(close_left - kCaptionWidth, top, kCaptionWidth, kCaptionHeight);
    out.minimise = rect(close_left - 2.0f * kCaptionWidth, top, kCaptionWidth, kCaptionHeight);
    out.cluster_width = std::max(out.minimise.min.x - kClusterGap - bar.min.x, kClusterMinWidth);
    const float left = strip_end + kDragLeftGap;
    const float right = out.minimise.min.x - kDragRightGap;
    // When the gap is too narrow, `drag` keeps its default value.
    if (right - left > kDragMinWidth) {
        out.drag = foundation::Rect{ImVec2(left, bar.min.y), ImVec2(right, bar.max.y)};
    }
    return out;
}

GlyphShape caption_glyph(CaptionGlyph glyph, float cx, float cy) {
    GlyphShape g;
    const auto square = [&](float x0, float y0, float x1, float y1) {
        // The index is not checked, so GlyphShape needs room for the two squares of Restore and
        // the two lines of Close.
        g.squares[g.square_count++] =
            foundation::Rect{ImVec2(cx + x0, cy + y0), ImVec2(cx + x1, cy + y1)};
    };
    switch (glyph) {
        case CaptionGlyph::Minimise:
            g.lines[g.line_count++] = {cx - 5.0f, cy, cx + 5.0f, cy};
            break;
        case CaptionGlyph::Maximise:
            square(-5.0f, -5.0f, 5.0f, 5.0f);
            break;
        case CaptionGlyph::Restore:
            // Two squares of side 8, shifted by 3 both ways; the front one comes second, so
            // drawing in order puts it on top.
            square(-2.5f, -5.5f, 5.5f, 2.5f);  // back
            square(-5.5f, -2.5f, 2.5f, 5.5f);  // front
            break;
        case CaptionGlyph::Close:
            g.lines[g.line_count++] = {cx - 4.5f, cy - 4.5f, cx + 4.5f, cy + 4.5f};
            g.lines[g.line_count++] = {cx + 4.5f, cy - 4.5f, cx - 4.5f, cy + 4.5f};
            break;
    }
    return g;
}

std::uint32_t title_icon_px(float content_scale) {
    // Rounds up to the next listed size: 40 gives 48, and anything above 64 gives 128.
    const float s = kIconSize * content_scale;
    if (s <= 32.0f) {
        return 32;
    }
    if (s <= 48.0f) {
        return 48;
    }
    if (s <= 64.0f) {
        return 64;
    }
    return 128;
}

float title_centre_x(const foundation::Rect& bar, const foundation::Rect& region, float width) {
    const float half = width / 2.0f;
    const float lo = region.min.x + half;
    // std::clamp needs lo <= hi. A title wider than its region therefore starts at the region's
    // left edge and runs over on the right.
    const float hi = std::max(region.max.x - half, lo);
    // Centres on the whole bar where the region allows: for a bar 0 to 1000, a region 100 to 500
    // and a width of 200, the centre 500 is pulled back to 400.
    return std::clamp((bar.min.x + bar.max.x) / 2.0f, lo, hi);
}

std::string title_text(std::string_view name, bool dirty) {
    std::string text(name);
    if (dirty) {
        // A bullet after the name marks unsaved changes.
        text += " \u2022";
    }
    return text;
}

}  // namespace velmora::shell
