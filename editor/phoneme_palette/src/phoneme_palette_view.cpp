// The phoneme palette in its frame.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "chip_row.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/phoneme_palette/editor_layout.hpp"
#include "velmora/phoneme_palette/palette_groups.hpp"
#include "velmora/phoneme_palette/phone_text.hpp"
#include "velmora/phoneme_palette/phoneme_editor.hpp"
#include "velmora/phoneme_palette/role_colour.hpp"

namespace velmora::phoneme_palette {

namespace {

// The labels are named because title_row measures each one to place its button before drawing it.
constexpr const char* kPopLabel = "⌫";
constexpr const char* kClearLabel = "Clear";

// Replaces `text` by `edited` when they differ; whether they did.
bool replace(std::string& text, std::string edited) {
    // An edit that leaves the text as it was is not a change: "Clear" on an empty text reports
    // false, so the caller sees no edit.
    if (edited == text) {
        return false;
    }
    text = std::move(edited);
    return true;
}

// Works out the width of a SmallButton in advance. ImGui drops only the vertical frame padding for
// those, so the horizontal padding still counts on both sides.
float small_button_width(const char* label) {
    return ImGui::CalcTextSize(label).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

// "Palette", then "⌫" and "Clear" against `right`.
bool title_row(std::string& text, float right) {
    foundation::label("Palette", kPaletteTitleStyle, foundation::TextTone::Strong);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // The buttons are placed from the right edge inwards. With `right` at 280, "Clear" 40 wide,
    // spacing 8 and the pop button 20 wide, they start at 240 and 212.
    const float clear_x = right - small_button_width(kClearLabel);
    const float pop_x = clear_x - spacing - small_button_width(kPopLabel);
    bool changed = false;
    ImGui::SameLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // In a narrow panel the wanted place may lie under the title. Taking the larger x keeps the
    // button after the title and lets it run past `right` instead.
    ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, pop_x), at.y));
    if (ImGui::SmallButton(kPopLabel)) {
        changed |= replace(text, pop_last_phone(text));
    }
    foundation::show_hover_text("Pop last phone");
    foundation::probe_item("phonemes.pop");
    ImGui::SameLine();
    const ImVec2 next = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(std::max(next.x, clear_x), next.y));
    if (ImGui::SmallButton(kClearLabel)) {
        changed |= replace(text, std::string());
    }
    foundation::probe_item("phonemes.clear");
    return changed;
}

bool group_chips(const PaletteGroup& group, std::string& text, float right) {
    foundation::ToolkitContext& t = foundation::toolkit();
    bool changed = false;
    // The chips below use their index as ID, which repeats from group to group, so the group's key
    // keeps them apart. It is passed as a range because a string view need not end in a null.
    ImGui::PushID(group.key.data(), group.key.data() + group.key.size());
    {
        ChipRow row(right, kPaletteChipGap);
        for (std::size_t i = 0; i < group.phones.size(); ++i) {
            const std::string_view phone = group.phones[i];
            // The width is measured before drawing, so the row can settle the chip's place first.
            row.place(measure_chip(phone).x);
            ImGui::PushID(static_cast<int>(i));
            if (phone_chip(phone, group.role).clicked) {
                changed |= replace(text, append_phone(text, phone));
            }
            ImGui::PopID();
            // The names serve the probe alone, so they are not formatted when none is attached.
            if (t.probe != nullptr) {
                std::array<char, 64> name{};
                const auto end = fmt::format_to_n(name.data(), name.size(), "phonemes.chip.{}.{}",
                                                  group.key, phone);
                // The view ends where the formatter stopped, so it needs no terminator and stays
                // within the 64 bytes even if the name was cut.
                foundation::probe_item(std::string_view(name.data(), end.out));
            }
        }
    }
    ImGui::PopID();
    return changed;
}

}  // namespace

// Draws the palette at the current item width and edits `text` in place; the result tells whether
// any button or chip changed it. Content and frame go to two draw channels because the frame's
// height depends on how the chips wrap.
bool show_phoneme_palette(std::string& text) {
    foundation::ToolkitContext& t = foundation::toolkit();
    const float width = ImGui::CalcItemWidth();
    const float margin = kPaletteMargin * t.scale;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float right = origin.x + width - margin;

    // The content goes on top of the frame, which is painted once its
    // height is known.
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->ChannelsSplit(2);
    // Channel 1 is merged after channel 0, so the content drawn here ends up over the fill painted
    // later.
    list->ChannelsSetCurrent(1);
    ImGui::PushID("phoneme_palette");
    ImGui::SetCursorScreenPos(ImVec2(origin.x + margin, origin.y + margin));
    ImGui::BeginGroup();
    bool changed = title_row(text, right);
    for (const PaletteGroup& group : kPaletteGroups) {
        ImGui::Dummy(ImVec2(0.0f, kPaletteGroupGap * t.scale));
        foundation::label(group.heading, foundation::kSmallTextStyle,
                          role_colour(t.theme, group.role));
        changed |= group_chips(group, text, right);
    }
    // Ending the group makes it the last item, whose rectangle covers the title and all chips. The
    // bottom read below depends on that, so no other item may come in between.
    ImGui::EndGroup();
    ImGui::PopID();
    const float bottom = ImGui::GetItemRectMax().y + margin;

    list->ChannelsSetCurrent(0);
    const foundation::Rect frame{origin, ImVec2(origin.x + width, bottom)};
    foundation::Painter painter(list, t);
    painter.fill_rect(frame, t.theme.faint_bg, kPaletteRounding);
    painter.stroke_rect(frame, t.theme.window_stroke, t.theme.stroke_width,
                        foundation::StrokeSide::Inside, kPaletteRounding);
    list->ChannelsMerge();

    // The frame as one item, so the cursor continues below it.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(width, frame.height()));
    foundation::probe_item("phonemes.palette");
    return changed;
}

}  // namespace velmora::phoneme_palette
