/*
 * Draws shapes and text into an ImGui draw list and, when the toolkit has a recorder, notes the
 * drawing operations there too. Positions and rectangles are in screen pixels, while widths,
 * radii, roundings and text sizes are in points and are multiplied by the toolkit's scale here.
 * The recorder gets these lengths unscaled. Clips nest as a stack, so pushes and pops must
 * balance.
 */
#include "velmora/foundation/painter.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

namespace {

// The middle of the pixel that holds v: 10.0 and 10.9 both give 10.5.
float pixel_centre(float v) {
    return std::floor(v) + 0.5f;
}

}  // namespace

Painter::Painter(ImDrawList* list) : Painter(list, toolkit()) {}

// The draw list is borrowed, so it must stay valid for as long as the painter draws.
Painter::Painter(ImDrawList* list, ToolkitContext& toolkit) : list_(list), toolkit_(toolkit) {}

void Painter::fill_rect(const Rect& rect, Rgba colour, float rounding) {
    const float r = rounding * toolkit_.scale;
    list_->AddRectFilled(rect.min, rect.max, to_imu32(colour), r);
    if (toolkit_.recorder != nullptr) {
        toolkit_.recorder->ops.emplace_back(FilledRect{rect, colour, rounding});
    }
}

void Painter::stroke_rect(const Rect& rect, Rgba colour, float width, StrokeSide side,
                          float rounding) {
    // ImDrawList::AddRect insets its path by half a pixel whatever the width,
    // and a stroke straddles its path: build the path half the width in from
    // the edge (or out from it) instead.
    const float w = width * toolkit_.scale;
    // Width 2 at scale 1.5 gives w = 3 and half = 1.5: an inside stroke on an edge at x = 10 runs
    // along 11.5 and covers 10 to 13.
    const float half = w * 0.5f;
    const Rect path = rect.expanded(side == StrokeSide::Inside ? -half : half);
    const float r = rounding * toolkit_.scale;
    // The path's radius shifts with the path, so the stroke's edge on the rectangle keeps the
    // radius asked for: r = 6 with half = 1.5 gives 4.5 inside. The floor at zero covers strokes
    // whose half width exceeds the radius.
    const float path_rounding = side == StrokeSide::Inside ? std::max(r - half, 0.0f) : r + half;
    list_->PathRect(path.min, path.max, path_rounding);
    list_->PathStroke(to_imu32(colour), ImDrawFlags_Closed, w);
    if (toolkit_.recorder != nullptr) {
        toolkit_.recorder->ops.emplace_back(StrokedRect{rect, path, colour, width, rounding});
    }
}

void Painter::line(ImVec2 from, ImVec2 to, Rgba colour, float width) {
    const float w = width * toolkit_.scale;
    // A thin line between two pixel rows would blur over both. A horizontal line at y = 20 moves
    // to 20.5 and fills one row; slanted and thicker lines stay where they are.
    if (w <= 1.0f) {
        if (from.y == to.y) {
            from.y = to.y = pixel_centre(from.y);
        } else if (from.x == to.x) {
            from.x = to.x = pixel_centre(from.x);
        }
    }
    // Not AddLine, which moves its path half a pixel right and down.
    list_->PathLineTo(from);
    list_->PathLineTo(to);
    list_->PathStroke(to_imu32(colour), ImDrawFlags_None, w);
    if (toolkit_.recorder != nullptr) {
        // Records the end points after the snapping, so they can differ from the arguments.
        toolkit_.recorder->ops.emplace_back(Line{from, to, colour, width});
    }
}

void Painter::polyline(std::span<const ImVec2> points, Rgba colour, float width, bool closed) {
    list_->AddPolyline(points.data(), static_cast<int>(points.size()), to_imu32(colour),
                       closed ? ImDrawFlags_Closed : ImDrawFlags_None, width * toolkit_.scale);
    if (toolkit_.recorder != nullptr) {
        // Copies the points, since the span belongs to the caller.
        toolkit_.recorder->ops.emplace_back(
            Polyline{std::vector<ImVec2>(points.begin(), points.end()), colour, width, closed});
    }
}

void Painter::triangle(ImVec2 a, ImVec2 b, ImVec2 c, Rgba colour) {
    list_->AddTriangleFilled(a, b, c, to_imu32(colour));
    if (toolkit_.recorder != nullptr) {
        toolkit_.recorder->ops.emplace_back(Triangle{a, b, c, colour});
    }
}

void Painter::circle_filled(ImVec2 centre, float radius, Rgba colour) {
    list_->AddCircleFilled(centre, radius * toolkit_.scale, to_imu32(colour));
    if (toolkit_.recorder != nullptr) {
        // A width of zero marks a filled circle in the recording.
        toolkit_.recorder->ops.emplace_back(Circle{centre, radius, colour, 0.0f});
    }
}

void Painter::circle_stroke(ImVec2 centre, float radius, Rgba colour, float width) {
    // Zero segments lets ImGui choose the count from the radius.
    list_->AddCircle(centre, radius * toolkit_.scale, to_imu32(colour), 0, width * toolkit_.scale);
    if (toolkit_.recorder != nullptr) {
        toolkit_.recorder->ops.emplace_back(Circle{centre, radius, colour, width});
    }
}

void Painter::push_clip(const Rect& rect) {
    // The last argument intersects the new clip with the current one, so a nested clip can only
    // shrink the visible area.
    list_->PushClipRect(rect.min, rect.max, true);
    if (toolkit_.recorder != nullptr) {
        toolkit_.recorder->ops.emplace_back(Clip{rect});
    }
}

// Leaves no trace in the recording, which holds only the pushes.
void Painter::pop_clip() {
    list_->PopClipRect();
}

ImVec2 Painter::measure(std::string_view text, const TextStyle& style) const {
    // Must choose the font just as text() does, or measured sizes would no longer match what is
    // drawn. Without a font set, ImGui's current font stands in at the scaled size.
    const SizedFont f = toolkit_.fonts != nullptr
                            ? toolkit_.fonts->font(style.family, style.size)
                            : SizedFont{ImGui::GetFont(), style.size * toolkit_.scale};
    return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// Returns the rectangle the text takes up, in pixels, so callers can place things next to it.
Rect Painter::text(ImVec2 pos, TextAnchor anchor, std::string_view text, const TextStyle& style,
                   Rgba colour) {
    const SizedFont f = toolkit_.fonts != nullptr
                            ? toolkit_.fonts->font(style.family, style.size)
                            : SizedFont{ImGui::GetFont(), style.size * toolkit_.scale};
    const ImVec2 size =
        f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    ImVec2 origin = pos;
    // Moves the origin from the anchor to the top left corner: text of 40 by 10 centred on (100,
    // 50) starts at (80, 45), and with RightTop at (60, 50).
    switch (anchor) {
        case TextAnchor::LeftTop:
            break;
        case TextAnchor::LeftCentre:
            origin.y -= size.y * 0.5f;
            break;
        case TextAnchor::Centre:
            origin.x -= size.x * 0.5f;
            origin.y -= size.y * 0.5f;
            break;
        case TextAnchor::RightCentre:
            origin.x -= size.x;
            origin.y -= size.y * 0.5f;
            break;
        case TextAnchor::RightTop:
            origin.x -= size.x;
            break;
    }
    // ImGui floors text positions; rounding first keeps the text within half a
    // pixel of where it was asked for.
    origin = ImVec2(std::round(origin.x), std::round(origin.y));
    list_->AddText(f.font, f.size, origin, to_imu32(colour), text.data(),
                   text.data() + text.size());
    // Starts at the rounded origin but keeps the measured size, so the far edges may be
    // fractional.
    const Rect rect{origin, ImVec2(origin.x + size.x, origin.y + size.y)};
    if (toolkit_.recorder != nullptr) {
        toolkit_.recorder->ops.emplace_back(Text{std::string(text), style, colour, rect});
    }
    return rect;
}

}  // namespace velmora::foundation
