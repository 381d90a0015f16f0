// The pitch expression block of the note section (Pitch mode).

#include <algorithm>
#include <string>

#include <imgui.h>

#include "panel_rows.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/number_field.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/inspector/pitch_block.hpp"

namespace velmora::inspector {

namespace {

// Edits *value in place and returns whether it changed in this frame.
bool drag(const char* id, float* value, const PitchDrag& d, float width, const char* probe) {
    ImGui::SetNextItemWidth(width);
    // AlwaysClamp applies the limits to typed numbers as well; without it, ImGui holds only the
    // dragging itself within them.
    const bool changed = foundation::drag_number(id, ImGuiDataType_Float, value, d.speed, &d.min,
                                                 &d.max, d.format, ImGuiSliderFlags_AlwaysClamp);
    foundation::probe_item(probe);
    return changed;
}

// The rows' labels, whose widest sets where every row's values begin.
constexpr const char* kRowLabels[] = {"Curve (cents)", "Depth / rate", "Delay / fade"};

// A row of a label and two drag values sharing the width left, the values
// from `column` (from the row's start) on, in one column with the other
// rows'.
bool drag_row(const char* label, float column, float* a, const PitchDrag& da, const char* probe_a,
              float* b, const PitchDrag& db, const char* probe_b, const PanelFrame& frame) {
    // Taken before the label is drawn, since `column` counts from the row's start and not from the
    // label's end.
    const float start = ImGui::GetCursorScreenPos().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(start + column, ImGui::GetCursorScreenPos().y));
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Measured once, after the cursor has moved to the column. With 208 left and a spacing of 8,
    // each field is 100 wide, and the second ends at the panel's right edge.
    const float each = (width_left(frame) - spacing) * 0.5f;
    // Every row uses the ids "##a" and "##b", so the caller must push an id of its own around each
    // row.
    bool changed = drag("##a", a, da, each, probe_a);
    ImGui::SameLine();
    changed |= drag("##b", b, db, each, probe_b);
    return changed;
}

// Without a recorded time for the hook, the heading stands alone.
void heading_row(const InspectorContext& ctx, const PanelFrame& frame) {
    foundation::strong_label("Pitch expression");
    const auto it = ctx.hook_timings.find(kPitchExpressionHook);
    if (it == ctx.hook_timings.end()) {
        return;
    }
    // The time at the row's right end, in the monospace style's own size.
    const ImVec2 min = ImGui::GetItemRectMin();
    // The rectangle is that of the heading label, the last item so far; its middle sets the height
    // of the time text.
    const ImVec2 max = ImGui::GetItemRectMax();
    foundation::Painter painter(ImGui::GetWindowDrawList());
    const foundation::Rect r =
        painter.text(ImVec2(frame.area.max.x, (min.y + max.y) * 0.5f),
                     foundation::TextAnchor::RightCentre, hook_time_text(it->second),
                     foundation::kMonospaceTextStyle, foundation::toolkit().theme.muted);
    // An item over the text, for its hover text.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // Painted text is not an item and cannot be hovered, so a Dummy of the same size is laid over
    // it. The cursor is put back afterwards, or the next row would start from the Dummy.
    ImGui::SetCursorScreenPos(r.min);
    ImGui::Dummy(ImVec2(r.width(), r.height()));
    foundation::show_hover_text(hook_time_hover_text(it->second));
    foundation::probe_item("inspector.hook_time");
    ImGui::SetCursorScreenPos(after);
}

}  // namespace

// The widgets edit a local copy of the values, and the document is written at most once, after the
// last row. A frame without an edit writes nothing, so merely showing a note does not reduce its
// curve to two points.
bool show_pitch_expression_block(InspectorContext& ctx, const score::Note& note,
                                 const PanelFrame& frame) {
    ImGui::PushID("pitch_expression");
    heading_row(ctx, frame);
    PitchBlockValues v = pitch_block_values(note);
    bool edited = false;
    float column = 0.0f;
    for (const char* label : kRowLabels) {
        // All three labels are measured even when the vibrato rows are hidden, so the curve's
        // fields do not shift when vibrato is switched. If the widest label is 90 and the spacing
        // 8, the values start at 98 in each row.
        column = std::max(column, ImGui::CalcTextSize(label).x);
    }
    column += ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushID("curve");
    edited |= drag_row(kRowLabels[0], column, &v.start_cents, kCurveDrag, "inspector.curve_start",
                       &v.end_cents, kCurveDrag, "inspector.curve_end", frame);
    ImGui::PopID();
    // The checkbox changes the copy directly, so the two rows below appear or vanish in the frame
    // of the click.
    if (ImGui::Checkbox("Vibrato", &v.vibrato_on)) {
        edited = true;
    }
    foundation::probe_item("inspector.vibrato");
    if (v.vibrato_on) {
        ImGui::PushID("depth_rate");
        edited |=
            drag_row(kRowLabels[1], column, &v.vibrato.depth_cents, kDepthDrag, "inspector.depth",
                     &v.vibrato.rate_hz, kRateDrag, "inspector.rate", frame);
        ImGui::PopID();
        ImGui::PushID("delay_fade");
        edited |= drag_row(kRowLabels[2], column, &v.vibrato.delay, kDelayDrag, "inspector.delay",
                           &v.vibrato.fade_in, kFadeInDrag, "inspector.fade_in", frame);
        ImGui::PopID();
    }
    ImGui::PopID();
    // The write is skipped unless something was edited, and a note that is gone by then gives
    // false.
    return edited && write_pitch_block(ctx.document, note.id, v);
}

}  // namespace velmora::inspector
