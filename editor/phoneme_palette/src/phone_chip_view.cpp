// The phone chip and the chip row.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "chip_row.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/phoneme_palette/editor_layout.hpp"
#include "velmora/phoneme_palette/phoneme_editor.hpp"
#include "velmora/phoneme_palette/role_colour.hpp"

namespace velmora::phoneme_palette {

ImVec2 measure_chip(std::string_view phone) {
    foundation::ToolkitContext& t = foundation::toolkit();
    const foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    return chip_size(painter.measure(phone, kChipTextStyle), t.scale);
}

// `right` is already a screen position, so only `gap` is scaled. The group makes wrapped lines
// start at the row's own left edge instead of the window's.
ChipRow::ChipRow(float right, float gap) : right_(right), gap_(gap * foundation::toolkit().scale) {
    ImGui::BeginGroup();
    // The vertical part sets the distance between wrapped lines.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(gap_, gap_));
}

// The style is popped before the group ends, so the space below the whole row is the caller's
// spacing and not the chip gap.
ChipRow::~ChipRow() {
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

// Expects one chip to be drawn after each call, because `SameLine` continues from the last item.
// With a row from 0 to 100, a gap of 4 and chips 40 wide, the first ends at 40 and the second at
// 84; the third would end at 128, so it wraps.
void ChipRow::place(float width) {
    // Doing nothing is the wrap: ImGui has already moved the cursor to the next line after the
    // previous chip. A chip wider than the row therefore gets a line to itself.
    if (previous_right_ && chip_fits_after(*previous_right_, width, gap_, right_)) {
        ImGui::SameLine(0.0f, gap_);
    }
    // Read after any `SameLine`, so it starts from where this chip really goes.
    previous_right_ = ImGui::GetCursorScreenPos().x + width;
}

foundation::Response phone_chip(std::string_view phone, std::uint8_t role) {
    foundation::ToolkitContext& t = foundation::toolkit();
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    const ImVec2 text_size = painter.measure(phone, kChipTextStyle);
    const ImVec2 size = chip_size(text_size, t.scale);
    // The id is the same for every chip, so chips without a pushed id between them would clash.
    const bool released = ImGui::InvisibleButton("##phone_chip", size);

    foundation::Response response;
    response.rect = foundation::Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    response.hovered = ImGui::IsItemHovered();
    if (released) {
        const ImGuiIO& io = ImGui::GetIO();
        const float travel = t.theme.click_travel * t.scale;
        // The largest distance since the press counts, so dragging away and back is not a click.
        // Both sides are squared, which avoids a square root.
        response.clicked = io.MouseReleased[ImGuiMouseButton_Left] &&
                           io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] <= travel * travel;
    }
    if (!ImGui::IsRectVisible(response.rect.min, response.rect.max)) {
        return response;
    }
    foundation::Rgba colour = role_colour(t.theme, role);
    foundation::Rgba fill = colour;
    fill.a = kChipFillAlpha;
    painter.fill_rect(response.rect, fill, kChipRounding);
    painter.stroke_rect(response.rect, colour, t.theme.stroke_width, foundation::StrokeSide::Inside,
                        kChipRounding);
    if (!phone.empty()) {
        painter.text(
            ImVec2(response.rect.min.x + kChipTextInset * t.scale, response.rect.centre().y),
            foundation::TextAnchor::LeftCentre, phone, kChipTextStyle, colour);
    }
    return response;
}

void show_phone_chips(std::span<const phoneme::mora_plan::TimedPhonePlan> phones) {
    foundation::ToolkitContext& t = foundation::toolkit();
    if (phones.empty()) {
        foundation::label("—", foundation::kBodyTextStyle, t.theme.muted);
        foundation::probe_item("phonemes.chip_row");
        return;
    }
    const float right = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
    ImGui::PushID("phone_chips");
    {
        // The inner scope ends the row first, so its closed group is ImGui's last item when the
        // row is probed below.
        ChipRow row(right, kChipRowGap);
        for (std::size_t i = 0; i < phones.size(); ++i) {
            const phoneme::mora_plan::TimedPhonePlan& p = phones[i];
            // The width must be known before drawing to decide on wrapping; it comes from the same
            // measurement `phone_chip` uses.
            row.place(measure_chip(p.phone).x);
            // The index serves as id because phones may repeat, as in "k,a,k,a".
            ImGui::PushID(static_cast<int>(i));
            (void)phone_chip(p.phone, static_cast<std::uint8_t>(p.role));
            ImGui::PopID();
            if (t.probe != nullptr) {
                // The prefix takes 18 characters and a 64-bit index at most 20, so 48 is enough;
                // no terminator is needed because the view is built from the end pointer.
                std::array<char, 48> name{};
                const auto end =
                    fmt::format_to_n(name.data(), name.size(), "phonemes.chip.row.{}", i);
                foundation::probe_item(std::string_view(name.data(), end.out));
            }
        }
    }
    ImGui::PopID();
    foundation::probe_item("phonemes.chip_row");
}

}  // namespace velmora::phoneme_palette
