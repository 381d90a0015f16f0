/*
 * Draws text as ImGui items, on one line or wrapped, in a given style and colour. The styled
 * functions all end in draw_label, which sets font and colour, submits the item and then adds it
 * to the toolkit's recorder when there is one. The tone overloads look up a theme colour first,
 * and the named labels fix style and tone. wrapped_text goes past draw_label: it uses the font and
 * colour already current and records nothing.
 */
#include "velmora/foundation/label.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/style_font.hpp"
#include "velmora/foundation/text_wrap.hpp"
#include "velmora/foundation/toolkit.hpp"

namespace velmora::foundation {

namespace {

// A text item in the current font, broken into lines no wider than `width`.
void text_wrapped_at(std::string_view text, float width) {
    // Lines are measured with the current font, so a style's font must be pushed before this runs,
    // as draw_label does.
    const std::string lines = wrap_text(text, width, [](std::string_view line) {
        return ImGui::CalcTextSize(line.data(), line.data() + line.size()).x;
    });
    ImGui::TextUnformatted(lines.data(), lines.data() + lines.size());
}

// A label on one line, or with `wrap_width` broken into lines no wider.
void draw_label(std::string_view text, const TextStyle& style, Rgba colour,
                std::optional<float> wrap_width) {
    ToolkitContext& t = toolkit();
    {
        // The block ends the font's lifetime after the colour is popped, so neither reaches later
        // items.
        const StyleFont font(style);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
        if (wrap_width) {
            text_wrapped_at(text, *wrap_width);
        } else {
            ImGui::TextUnformatted(text.data(), text.data() + text.size());
        }
        ImGui::PopStyleColor();
    }
    // Reads the rectangle of the item just submitted, so no other item may come in between. The
    // recorded text is the unbroken original, while the rectangle covers the wrapped lines.
    if (t.recorder != nullptr) {
        t.recorder->ops.emplace_back(Text{std::string(text), style, colour,
                                          Rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}});
    }
}

}  // namespace

void wrapped_text(std::string_view text) {
    text_wrapped_at(text, ImGui::GetContentRegionAvail().x);
}

void label(std::string_view text, const TextStyle& style, Rgba colour) {
    draw_label(text, style, colour, std::nullopt);
}

void wrapped_label(std::string_view text, const TextStyle& style, Rgba colour) {
    // The width runs from the cursor to the right edge of the content region, so indentation
    // narrows the lines.
    draw_label(text, style, colour, ImGui::GetContentRegionAvail().x);
}

void tooltip_label(std::string_view text) {
    // The tooltip is its text and its padding, and the toolkit keeps it off
    // the main window's edges by the safe area.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both sides count: a viewport 800 wide with a safe area of 3 and a padding of 8 leaves 800 -
    // 22 = 778. The floor of 1 below keeps the wrap width positive in a tiny window.
    const float room = ImGui::GetMainViewport()->Size.x -
                       (2.0f * (style.DisplaySafeAreaPadding.x + style.WindowPadding.x));
    draw_label(text, kBodyTextStyle, toolkit().theme.text, std::max(room, 1.0f));
}

void wrapped_label(std::string_view text, const TextStyle& style, TextTone tone) {
    wrapped_label(text, style, text_colour(toolkit().theme, tone));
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

// Warnings and errors wrap to the available width, unlike the weak and strong labels, which stay
// on one line.
void warning_label(std::string_view text) {
    wrapped_label(text, kBodyTextStyle, text_colour(toolkit().theme, TextTone::Warning));
}

void error_label(std::string_view text) {
    wrapped_label(text, kBodyTextStyle, text_colour(toolkit().theme, TextTone::Error));
}

}  // namespace velmora::foundation
