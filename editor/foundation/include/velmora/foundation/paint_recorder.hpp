#pragma once

#include <string>
#include <variant>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/styled_text.hpp"

namespace velmora::foundation {

// One primitive a painter drew, with its arguments in screen coordinates.
struct FilledRect {
    Rect rect;
    Rgba colour;
    float rounding = 0.0f;
};
// A rectangle stroke, with the path the stroke is centred on.
struct StrokedRect {
    Rect rect;
    Rect path;
    Rgba colour;
    float width = 0.0f;
    float rounding = 0.0f;
};
struct Line {
    ImVec2 from;
    ImVec2 to;
    Rgba colour;
    float width = 0.0f;
};
struct Polyline {
    std::vector<ImVec2> points;
    Rgba colour;
    float width = 0.0f;
    bool closed = false;
};
struct Triangle {
    ImVec2 a;
    ImVec2 b;
    ImVec2 c;
    Rgba colour;
};
// A circle; a width of 0 is a filled disc.
struct Circle {
    ImVec2 centre;
    float radius = 0.0f;
    Rgba colour;
    float width = 0.0f;
};
struct Clip {
    Rect rect;
};
// Text and the rectangle it was laid out in.
struct Text {
    std::string text;
    TextStyle style;
    Rgba colour;
    Rect rect;
};

using PaintOp = std::variant<FilledRect, StrokedRect, Line, Polyline, Triangle, Circle, Clip, Text>;

// Collects what painters draw while it is attached to the toolkit context.
struct PaintRecorder {
    std::vector<PaintOp> ops;

    // The recorded primitives of one kind, in order.
    template <class Op>
    [[nodiscard]] std::vector<Op> all() const {
        std::vector<Op> out;
        for (const PaintOp& op : ops) {
            if (const Op* p = std::get_if<Op>(&op)) {
                out.push_back(*p);
            }
        }
        return out;
    }
};

}  // namespace velmora::foundation
