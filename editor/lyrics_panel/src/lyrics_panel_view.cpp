#include "velmora/lyrics_panel/lyrics_panel_view.hpp"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>

#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include <fmt/format.h>

#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/row_end.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/lyrics_panel/lyrics_fill.hpp"
#include "velmora/score/document.hpp"

namespace velmora::lyrics_panel {

namespace {

constexpr int kFieldRows = 2;

// Where a fill starts, chosen in the commands row.
struct Fill {
    std::size_t start = 0;
};

// Text formatted into a stack buffer.
class Formatted {
  public:
    template <class... Args>
    explicit Formatted(fmt::format_string<Args...> format, Args&&... args) {
        const auto out =
            fmt::format_to_n(buffer_, sizeof buffer_, format, std::forward<Args>(args)...);
        size_ = std::min(static_cast<std::size_t>(out.size), sizeof buffer_);
    }
    [[nodiscard]] std::string_view view() const { return {buffer_, size_}; }

  private:
    char buffer_[96]{};
    std::size_t size_ = 0;
};

// A button's width, small or not: its text and the frame padding on both sides.
float button_width(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x +
           (2.0f * ImGui::GetStyle().FramePadding.x);
}

std::optional<Fill> show_commands(const LyricsPanelParams& p, const score::ScoreDocument& doc) {
    // The labels on the line of the check boxes' texts.
    ImGui::AlignTextToFramePadding();
    foundation::strong_label("Lyrics");
    foundation::probe_item("lyrics.title");
    ImGui::SameLine();
    foundation::weak_label(Formatted("→ voice {}", doc.active_channel.value + 1).view());
    foundation::probe_item("lyrics.voice");
    ImGui::SameLine();
    (void)ImGui::Checkbox("Fill every note", &p.fill_every_note);
    foundation::show_hover_text(kFillEveryNoteHover);
    foundation::probe_item("lyrics.fill_every_note");
    ImGui::SameLine();
    ImGui::BeginDisabled(!p.fill_every_note);
    (void)ImGui::Checkbox("Auto-slur markers", &p.auto_slur);
    ImGui::EndDisabled();
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_ForTooltip)) {
        ImGui::SetItemTooltip("%s", kAutoSlurHover);
    }
    foundation::probe_item("lyrics.auto_slur");

    // From the right edge leftwards: "Fill from start", "Fill from
    // selection", then the small "Clear"; on a row of their own below when
    // the options leave them no room.
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float commands = button_width("Clear") + spacing + button_width("Fill from selection") +
                           spacing + button_width("Fill from start");
    std::optional<Fill> fill;
    foundation::place_at_row_end(commands);
    if (ImGui::SmallButton("Clear")) {
        p.lyrics_text.clear();
    }
    foundation::probe_item("lyrics.clear");
    ImGui::SameLine();
    if (ImGui::Button("Fill from selection")) {
        fill = Fill{selection_start(doc, p.selection, p.fill_every_note)};
    }
    foundation::probe_item("lyrics.fill_selection");
    ImGui::SameLine();
    if (ImGui::Button("Fill from start")) {
        fill = Fill{0};
    }
    foundation::probe_item("lyrics.fill_start");
    return fill;
}

void show_text(const LyricsPanelParams& p) {
    foundation::ToolkitContext& t = foundation::toolkit();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetTextLineHeight() * kFieldRows + 2.0f * style.FramePadding.y;
    {
        const foundation::TextFieldColours colours(t.theme);
        (void)ImGui::InputTextMultiline("##lyrics", &p.lyrics_text, ImVec2(-FLT_MIN, height));
    }
    foundation::hold_keyboard_while_typing();
    foundation::probe_item("lyrics.text", p.lyrics_text);
    if (!p.lyrics_text.empty()) {
        return;
    }
    // ImGui's multi-line field shows no hint: ours, over its first line.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 at(min.x + style.FramePadding.x, min.y + style.FramePadding.y);
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    const foundation::Rect drawn = painter.text(at, foundation::TextAnchor::LeftTop, kLyricsHint,
                                                foundation::kBodyTextStyle, t.theme.muted);
    if (t.probe != nullptr) {
        t.probe->record("lyrics.hint", foundation::ProbedItem{drawn, std::nullopt, std::nullopt});
    }
}

}  // namespace

bool show_lyrics_panel(const LyricsPanelParams& p) {
    ImGui::PushID("lyrics_panel");
    const std::optional<Fill> fill = show_commands(p, *p.document);
    show_text(p);
    const std::size_t slots = lyric_slots(*p.document, p.fill_every_note).size();
    foundation::small_weak_label(Formatted("{} tokens · {} lyric slots on active voice",
                                           p.tokens.count(p.lyrics_text), slots)
                                     .view());
    foundation::probe_item("lyrics.count");
    ImGui::PopID();
    if (!fill) {
        return false;
    }
    // The document as it was is the undo step; the edit goes to a copy.
    undo::Snapshot before = p.document;
    auto edited = std::make_shared<score::ScoreDocument>(*before);
    lyrics_panel::fill(*edited, p.lyrics_text, fill->start, p.fill_every_note,
                       p.fill_every_note && p.auto_slur);
    p.document = std::move(edited);
    // A fill that changed no lyric is no step: its Undo would change nothing.
    if (!score::same_values(*before, *p.document)) {
        p.undo.push(std::move(before));
        p.edit.raise_all();
    }
    return true;
}

}  // namespace velmora::lyrics_panel
