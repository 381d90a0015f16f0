#pragma once

#include <span>
#include <string_view>

#include <imgui.h>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/styled_text.hpp"

namespace velmora::foundation {

struct ToolkitContext;

// Where a stroke lies relative to the rectangle it outlines.
enum class StrokeSide : std::uint8_t { Inside, Outside };

// The point of the text's rectangle placed at the given position.
enum class TextAnchor : std::uint8_t { LeftTop, LeftCentre, Centre, RightCentre, RightTop };

// Draws into one draw list. Positions are screen coordinates; widths, radii and
// text sizes are points, multiplied by the UI scale; colours are unmultiplied.
// With a recorder attached to the toolkit, every primitive is also logged.
class Painter {
  public:
    explicit Painter(ImDrawList* list);
    Painter(ImDrawList* list, ToolkitContext& toolkit);

    void fill_rect(const Rect& rect, Rgba colour, float rounding = 0.0f);
    // A stroke of `width` lying wholly inside or outside `rect`.
    void stroke_rect(const Rect& rect, Rgba colour, float width, StrokeSide side,
                     float rounding = 0.0f);
    // Axis-aligned hairlines are moved onto pixel centres, so they stay sharp.
    void line(ImVec2 from, ImVec2 to, Rgba colour, float width);
    void polyline(std::span<const ImVec2> points, Rgba colour, float width, bool closed = false);
    void triangle(ImVec2 a, ImVec2 b, ImVec2 c, Rgba colour);
    void circle_filled(ImVec2 centre, float radius, Rgba colour);
    void circle_stroke(ImVec2 centre, float radius, Rgba colour, float width);

    // Limits drawing to `rect` (within the current clip) until pop_clip.
    void push_clip(const Rect& rect);
    void pop_clip();

    // Draws one line of text with `anchor` at `pos`, on whole pixels; returns
    // its rectangle.
    Rect text(ImVec2 pos, TextAnchor anchor, std::string_view text, const TextStyle& style,
              Rgba colour);
    Rect text(ImVec2 pos, TextAnchor anchor, const StyledText& text, Rgba colour) {
        return this->text(pos, anchor, text.text, text.style, colour);
    }
    // The size `text` takes, without drawing it.
    [[nodiscard]] ImVec2 measure(std::string_view text, const TextStyle& style) const;

    [[nodiscard]] ImDrawList* draw_list() const { return list_; }

  private:
    ImDrawList* list_;
    ToolkitContext& toolkit_;
};

}  // namespace velmora::foundation
