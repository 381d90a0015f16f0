/*
 * Draws the render log window: a header with label, percentage and buttons, a filter row, and a
 * scrolling list that follows its end. Header and filter write straight into the shared progress
 * state and are drawn before the list, so a cleared log or a new filter takes effect in the same
 * frame. The list first gathers the indexes of matching entries, then formats and draws those the
 * clipper asks for. Probe calls follow the widgets they record, because they refer to the item
 * just drawn.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui.h>
#include <misc/cpp/imgui_stdlib.h>

#include "velmora/foundation/ellipsize.hpp"
#include "velmora/foundation/keyboard_focus.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/row_end.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/shell/render_log.hpp"
#include "view_text.hpp"

namespace velmora::shell {

namespace {

// Small italic, and weak italic body text.
constexpr foundation::TextStyle kDroppedNoteStyle{foundation::FontFamily::Italic,
                                                  foundation::kSmallTextStyle.size};
constexpr foundation::TextStyle kEmptyNoteStyle{foundation::FontFamily::Italic,
                                                foundation::kBodyTextStyle.size};

using foundation::kMonospaceTextStyle;
using foundation::Rect;

// These sizes are unscaled; each use multiplies them by scale(). The cell height also sets the row
// pitch given to the list clipper.
constexpr float kTimeCellWidth = 56.0f;
constexpr float kLevelCellWidth = 30.0f;
constexpr float kCellHeight = 16.0f;
constexpr float kLevelBoxWidth = 72.0f;

float scale() {
    const float s = foundation::toolkit().scale;
    // A zero, negative or NaN scale fails this test and falls back to 1, so cells do not collapse.
    return s > 0.0f ? s : 1.0f;
}

// One fixed-size cell at the cursor holding `text` left-aligned and
// vertically centred; its rectangle.
Rect text_cell(std::string_view text, foundation::Rgba colour, float width_px) {
    foundation::ToolkitContext& t = foundation::toolkit();
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    // Read before the Dummy below, which moves the cursor on.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float h = kCellHeight * scale();
    // The Dummy reserves the space in the layout and is the item that hover tests see. Text
    // painted through the draw list does neither.
    ImGui::Dummy(ImVec2(std::max(width_px, 1.0f), h));
    painter.text(ImVec2(at.x, at.y + 0.5f * h), foundation::TextAnchor::LeftCentre, text,
                 kMonospaceTextStyle, colour);
    return Rect{at, ImVec2(at.x + width_px, at.y + h)};
}

// The whole text of a cell cut short, at once while the pointer is over it,
// wrapped within the main window.
void hover_full(const std::optional<std::string>& full) {
    // Tests the last item, so the call must come straight after the text_cell it belongs to.
    if (full && ImGui::IsItemHovered()) {
        foundation::show_tooltip("render_log.hover", *full);
    }
}

void header_row(settings::RenderProgress& progress, const RenderLogTexts& texts,
                platform::Clipboard& clipboard) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // A button is as wide as its text plus the frame padding on both sides. The widths are needed
    // before the buttons exist, because the label to their left is cut to the room they leave.
    const float clear_w =
        ImGui::CalcTextSize(texts.clear.data(), texts.clear.data() + texts.clear.size()).x +
        2.0f * style.FramePadding.x;
    const float copy_w = ImGui::CalcTextSize("Copy all").x + 2.0f * style.FramePadding.x;
    const float buttons_w = clear_w + style.ItemSpacing.x + copy_w;
    const std::string percent = header_percent(progress);
    const std::string engine =
        progress.engine_identity ? "engine " + *progress.engine_identity : std::string();
    // The run's label gives way to the figures and the buttons after it,
    // ending in "…" with the whole label as its hover text. Each item takes
    // its text's width rounded up to a whole pixel.
    const auto width = [](std::string_view text, const foundation::TextStyle& text_style) {
        return std::ceil(view::measure(text, text_style).x);
    };
    // With 600 px available, 120 for the buttons, 30 for the percentage and a spacing of 8, the
    // label gets 600 - 120 - 8 - 30 - 8 = 434 px. An engine text 90 px wide takes a further 98 and
    // leaves 336.
    float room = ImGui::GetContentRegionAvail().x - buttons_w - style.ItemSpacing.x -
                 width(percent, kMonospaceTextStyle) - style.ItemSpacing.x;
    if (!engine.empty()) {
        room -= width(engine, kMonospaceTextStyle) + style.ItemSpacing.x;
    }
    // In a narrow window the sum can fall below zero, so the room is held at zero or more.
    const std::string label = foundation::ellipsize(
        progress.label, std::max(room, 0.0f),
        [&width](std::string_view text) { return width(text, foundation::kBodyTextStyle); });
    ImGui::AlignTextToFramePadding();
    foundation::strong_label(label);
    if (label != progress.label) {
        foundation::show_hover_text(progress.label);
    }
    foundation::probe_item("render_log.label", label);
    ImGui::SameLine();
    foundation::label(percent, kMonospaceTextStyle, kLogPercent);
    if (!engine.empty()) {
        ImGui::SameLine();
        foundation::label(engine, kMonospaceTextStyle, kLogMuted);
    }
    foundation::place_at_row_end(buttons_w);
    if (ImGui::SmallButton("Copy all")) {
        // Copies the whole log, including entries the current filter hides.
        clipboard.set(copy_all_text(progress));
    }
    foundation::probe_item("render_log.copy_all", "Copy all");
    ImGui::SameLine();
    // ImGui does not show the part after "##" but takes it into the ID, which keeps this button
    // apart from others with the same word.
    const std::string clear = std::string(texts.clear) + "##render_log_clear";
    if (ImGui::SmallButton(clear.c_str())) {
        // The dropped count goes with the entries, or the list would still announce dropped lines
        // above an empty log.
        progress.log.clear();
        progress.dropped_lines = 0;
    }
    foundation::probe_item("render_log.clear", texts.clear);
}

void filter_row(settings::RenderProgress& progress) {
    ImGui::SetNextItemWidth(kLevelBoxWidth * scale());
    // Taken before the combo can change the filter, so the probe below records the text the box
    // was drawn with.
    const std::string current(settings::filter_label(progress.level_filter));
    if (ImGui::BeginCombo("##render_log_level", current.c_str())) {
        for (const settings::RenderLogFilter f :
             {settings::RenderLogFilter::All, settings::RenderLogFilter::DebugUp,
              settings::RenderLogFilter::InfoUp, settings::RenderLogFilter::WarnUp,
              settings::RenderLogFilter::ErrorOnly}) {
            const std::string label(settings::filter_label(f));
            if (ImGui::Selectable(label.c_str(), f == progress.level_filter)) {
                progress.level_filter = f;
            }
        }
        ImGui::EndCombo();
    }
    foundation::probe_item("render_log.level", current);
    ImGui::SameLine();
    // A tiny negative width makes the field reach to the right edge of the row.
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputTextWithHint("##render_log_filter", "Filter…", &progress.filter_text);
    foundation::hold_keyboard_while_typing();
    foundation::probe_item("render_log.filter");
}

void row(const LogRow& r, bool& level_probed) {
    const float s = scale();
    text_cell(r.time, kLogMuted, kTimeCellWidth * s);
    ImGui::SameLine();
    const Rect level =
        text_cell(settings::short_text(r.level), level_colour(r.level), kLevelCellWidth * s);
    // Only a level's first drawn row records its level cell. The caller sets the flag once the row
    // is done.
    if (!level_probed) {
        view::probe_rect("render_log.level." + std::string(settings::short_text(r.level)), level);
    }
    ImGui::SameLine();
    foundation::ToolkitContext& t = foundation::toolkit();
    const foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    const auto measure = [&painter](std::string_view text) {
        return painter.measure(text, kMonospaceTextStyle).x;
    };
    float avail = ImGui::GetContentRegionAvail().x;
    if (r.target) {
        // The target gets at most 30% of the room left: with 400 px remaining, a target 150 px
        // wide is cut to 120. A narrower one takes just its own width, and the message gets the
        // rest.
        const float width = std::min(measure(*r.target), 0.3f * avail);
        const std::string shown = ellipsize(*r.target, width, measure);
        text_cell(shown, kLogMuted, width);
        // The unshortened target comes first. Failing that, the target itself is offered if it was
        // cut to fit here, and a target shown in full gets no hover text.
        hover_full(r.target_full ? r.target_full : (shown != *r.target ? r.target : std::nullopt));
        ImGui::SameLine();
        avail = ImGui::GetContentRegionAvail().x;
    }
    // Cutting the message to one line keeps the row one cell high, as the clipper assumes.
    const std::string shown = ellipsize(r.message, avail, measure);
    const Rect message = text_cell(shown, t.theme.text, std::max(avail, 1.0f));
    if (t.probe != nullptr) {
        // Each level's latest line's message, for tests.
        view::probe_rect("render_log.message." + std::string(settings::short_text(r.level)),
                         message);
    }
    hover_full(r.message_full ? r.message_full
                              : (shown != r.message ? std::optional(r.message) : std::nullopt));
}

}  // namespace

// Draws into the current window, so the caller must have begun one and must end it.
void show_render_log_window(settings::RenderProgress& progress, settings::UiLanguage language,
                            platform::Clipboard& clipboard, std::string_view home) {
    const RenderLogTexts texts = render_log_texts(language);
    header_row(progress, texts, clipboard);
    filter_row(progress);
    ImGui::Separator();
    ImGui::BeginChild("render_log_list", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None);
    // Read before the rows are laid out, so that new lines are followed only if the list already
    // stood at its end, and a reader who has scrolled up stays put. A list that fits its pane has
    // both values at zero and counts as being at the end.
    const bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY();
    if (progress.dropped_lines != 0) {
        const std::string note =
            "… " + std::to_string(progress.dropped_lines) + " earlier lines dropped";
        foundation::label(note, kDroppedNoteStyle, kLogMuted);
        foundation::probe_item("render_log.dropped", note);
    }
    // Tests the log, not the filtered result: a filter that hides every entry leaves the list
    // blank without this note.
    if (progress.log.empty()) {
        foundation::label(texts.empty, kEmptyNoteStyle, foundation::TextTone::Weak);
        foundation::probe_item("render_log.empty", texts.empty);
    }
    // Only the rows in view are built and drawn; every row is one cell high.
    const std::vector<std::size_t> shown = shown_entries(progress);
    // One flag per level, indexed by the enum's value, which must therefore lie between 0 and 5.
    // Adding a level means enlarging the array.
    bool probed[6] = {};
    ImGuiListClipper clipper;
    // This pitch must equal what row() takes up, a cell plus the item spacing: 16 + 4 = 20 px at
    // scale 1 with a spacing of 4. The clipper skips unseen rows by this figure, so a mismatch
    // would misplace the visible ones.
    clipper.Begin(static_cast<int>(shown.size()),
                  (kCellHeight * scale()) + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            // `i` counts filtered rows; `shown` turns it into a position in the log.
            const LogRow r = log_row(progress.log[shown[static_cast<std::size_t>(i)]], home);
            bool& seen = probed[static_cast<std::size_t>(r.level)];
            row(r, seen);
            seen = true;
        }
    }
    if (foundation::ToolkitContext& t = foundation::toolkit(); t.probe != nullptr) {
        t.probe->record("render_log.rows",
                        foundation::ProbedItem{Rect{}, std::nullopt, std::to_string(shown.size())});
    }
    if (at_end) {
        // Scrolls to the current cursor position, so it must come after the last row.
        ImGui::SetScrollHereY(1.0f);
    }
    foundation::probe_window("render_log.list");
    if (foundation::ToolkitContext& t = foundation::toolkit(); t.probe != nullptr) {
        // Where the list stood at the start of the frame, for tests.
        t.probe->record("render_log.scroll",
                        foundation::ProbedItem{Rect{}, std::nullopt,
                                               at_end ? std::string("end") : std::string("up")});
    }
    // ImGui requires EndChild whatever BeginChild returned.
    ImGui::EndChild();
}

void show_render_log(settings::RenderProgress& progress, settings::UiLanguage language,
                     platform::Clipboard& clipboard, std::string_view home) {
    if (!progress.log_window_open) {
        return;
    }
    const float s = scale();
    // The title points at a string literal, so it outlives the temporary it is read from.
    const char* title = render_log_texts(language).title;
    // Within a main window smaller than its least size, it takes the room
    // there is.
    foundation::keep_in_viewport(foundation::FloatingWindow{
        .name = title,
        .first_pos = std::nullopt,
        .first_size = ImVec2(kLogWindowWidth * s, kLogWindowHeight * s),
        .min_size = ImVec2(kLogWindowMinWidth * s, kLogWindowMinHeight * s),
        .max_size = ImVec2(FLT_MAX, FLT_MAX),
        .height_below_pos = false,
    });
    bool open = progress.log_window_open;
    // Begin clears `open` when the close button is pressed and returns false while the window is
    // collapsed. The contents are then skipped, but End is still due.
    if (ImGui::Begin(title, &open)) {
        foundation::probe_window("render_log.window");
        show_render_log_window(progress, language, clipboard, home);
    }
    ImGui::End();
    progress.log_window_open = open;
}

}  // namespace velmora::shell
