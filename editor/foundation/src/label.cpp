#include "velmora/foundation/label.hpp"

#include <string>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/style_font.hpp"
#include "velmora/foundation/text_wrap.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

namespace {

void draw_label(std::string_view text, const TextStyle& style, Rgba colour, bool wrapped) {
    ToolkitContext& t = toolkit();
    {
        const StyleFont font(style);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
        if (wrapped) {
            wrapped_text(text);
        } else {
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
        }
        ImGui::PopStyleColor();
    }
    if (t.recorder != nullptr) {
        t.recorder->ops.emplace_back(Text{std::string(text), style, colour,
                                          Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}});
    }
}

}  // namespace

void wrapped_text(std::string_view text) {
    const std::string lines =
        wrap_text(text, ImGui::GetContentRegionAvail().x, [](std::string_view line) {
            return ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
        });
    ImGui::TextUnformatted(lines.data(), lines.data() + lines.size());
}

void label(std::string_view text, const TextStyle& style, Rgba colour) {
    draw_label(text, style, colour, false);
}

void wrapped_label(std::string_view text, const TextStyle& style, Rgba colour) {
    draw_label(text, style, colour, true);
}

void label(std::string_view text, const TextStyle& style, TextTone tone) {
    label(text, style, text_colour(toolkit().theme, tone));
}

void weak_label(std::string_view text) {
    label(text, kBodyTextStyle, TextTone::Weak);
}

void strong_label(std::string_view text) {
    label(text, kBodyTextStyle, TextTone::Strong);
}

void small_weak_label(std::string_view text) {
    label(text, kSmallTextStyle, TextTone::Weak);
}

void small_strong_label(std::string_view text) {
    label(text, kSmallTextStyle, TextTone::Strong);
}

void warning_label(std::string_view text) {
    wrapped_label(text, kBodyTextStyle, text_colour(toolkit().theme, TextTone::Warning));
}

void error_label(std::string_view text) {
    wrapped_label(text, kBodyTextStyle, text_colour(toolkit().theme, TextTone::Error));
}

}  // namespace velmora::foundation
