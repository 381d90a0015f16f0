// The bodies of the status panel, the render status panel and the Tasks
// window: the status row, the render status strip and the task list, over
// the texts of main_window's chrome models.

#include <algorithm>
#include <string>
#include <string_view>

#include <imgui.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/ellipsize.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/main_window/render_strip_model.hpp"
#include "velmora/main_window/status_row_model.hpp"
#include "velmora/main_window/task_rows.hpp"
#include "velmora/shell/render_log.hpp"

namespace velmora::app {

namespace mw = main_window;

namespace {

constexpr foundation::Rgba kDevMarker{219, 39, 119};

// A scale of zero or less becomes 1, since show_render_status divides the strip's pixel width by
// the result as well as multiplying by it.
float display_scale() {
    const float scale = foundation::toolkit().scale;
    return scale > 0.0f ? scale : 1.0f;
}

// The latest item's hover text, at once, wrapped within the main window.
void hover(std::string_view text) {
    // ImGui answers this for the item submitted last, so a call has to follow its item directly,
    // before another item or a SameLine neighbour is added.
    if (ImGui::IsItemHovered()) {
        foundation::show_tooltip("status.hover", text);
    }
}

// The room the status text has on the row, in pixels: what is left before the
// cancel button and the summary, each after the item spacing.
float status_text_room(const mw::StatusRowModel& m) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const foundation::Painter painter(ImGui::GetWindowDrawList(), foundation::toolkit());
    // Adds up what follows the text. With a spacing of 8, a summary of 120, a warning of 60, and a
    // cancel text of 40 with frame padding 4, it is 128 + 68 + 56 = 252 pixels, so 600 pixels of
    // room leave 348 for the status text.
    float after = style.ItemSpacing.x + painter.measure(m.summary, foundation::kSmallTextStyle).x;
    if (m.warn) {
        after += style.ItemSpacing.x + painter.measure(*m.warn, foundation::kSmallTextStyle).x;
    }
    if (m.cancel) {
        // A SmallButton drops only its vertical padding, so the horizontal frame padding still
        // counts on both sides of the text.
        after += style.ItemSpacing.x + ImGui::CalcTextSize(m.cancel->c_str()).x +
                 2.0f * style.FramePadding.x;
    }
    // Never negative: when the items after the text need more than the row has, the text gets no
    // room at all.
    return std::max(0.0f, ImGui::GetContentRegionAvail().x - after);
}

}  // namespace

// Gathers the whole state into a StatusRowModel first and then draws from it alone: wrapped
// failures and the save warning on lines of their own, then one row of marks, status text, cancel
// button and summary. The model has to be complete before the row starts, because the width of the
// status text depends on the items that come after it.
void VelmoraApp::show_status_row() {
    const foundation::Theme& theme = foundation::toolkit().theme;
    const std::optional<workers::TaskId> fg = jobs.io.foreground_task();
    const auto& records = jobs.io.tasks().records();
    const workers::TaskRecord* foreground = nullptr;
    if (fg) {
        // A foreground id without a record leaves the pointer null, and the model is then built as
        // if no task were in front.
        if (const auto it = records.find(*fg); it != records.end()) {
            foreground = &it->second;
        }
    }
    const score::ScoreDocument& doc = *document;
    // Counts the notes of the active channel only, by a pass over all notes on each call: of 10
    // notes with 4 on that channel it yields 4.
    const auto notes = static_cast<std::size_t>(
        std::count_if(doc.notes.begin(), doc.notes.end(),
                      [&doc](const score::Note& n) { return n.channel == doc.active_channel; }));
    const mw::StatusRowModel m = mw::status_row_model(mw::StatusRowInputs{
        .unsaved_edits = edit.unsaved,
        .audition_stale = edit.sound_stale,
        .has_audition_tracks = !transport.audition_tracks.empty(),
        .show_dev_tools = frame.show_dev_tools,
        .status = status,
        .foreground = foreground,
        .cancel_raised = cancel_raised(),
        .active_channel = doc.active_channel.value,
        .active_notes = notes,
        .ppq = doc.ppq,
        .plan_messages = previews.plan_messages.size(),
        .exchange_warnings = exchange_warnings.count(),
        .failures = failures.rows(),
        .save_warning =
            save_warning ? std::optional<std::string_view>(*save_warning) : std::nullopt,
    });

    // A failure, and what a save left undone, are read whole: their rows
    // wrap at the window's width.
    for (std::size_t i = 0; i < m.failures.size(); ++i) {
        foundation::wrapped_label(m.failures[i], foundation::kBodyTextStyle, theme.error);
        // The index keeps the probe ids of several failures apart: the first is status.failure.0,
        // the second status.failure.1.
        foundation::probe_item("status.failure." + std::to_string(i), m.failures[i]);
    }
    if (m.save_warning) {
        foundation::wrapped_label(*m.save_warning, foundation::kBodyTextStyle, theme.warning);
        foundation::probe_item("status.save_warning", *m.save_warning);
    }
    // Has to come before the row's first item: it sets the text baseline of the line, which the
    // items joined by SameLine then share.
    ImGui::AlignTextToFramePadding();
    bool first = true;
    // Called before each item of the row. The first call only clears the flag, and later calls
    // join the item to the one before. An unconditional SameLine would pull the row's first item
    // up beside a wrapped failure or save warning above it.
    const auto next = [&first] {
        if (!first) {
            ImGui::SameLine();
        }
        first = false;
    };
    if (m.unsaved_mark) {
        next();
        foundation::label("●", foundation::kBodyTextStyle, theme.warning);
        foundation::probe_item("status.unsaved", "●");
    }
    if (m.stale) {
        next();
        foundation::label(mw::kStaleText, foundation::kBodyTextStyle, theme.warning);
        hover(mw::kStaleHover);
        foundation::probe_item("status.stale", mw::kStaleText);
        // Nested in the stale mark, so the button appears only beside it; a rebuild flag without
        // stale draws nothing.
        if (m.rebuild) {
            next();
            if (ImGui::SmallButton("Rebuild stems")) {
                render_mix();
            }
            hover(mw::kRebuildHover);
            foundation::probe_item("status.rebuild", mw::kRebuildText);
        }
    }
    if (m.dev_marker) {
        next();
        foundation::label("DBG", foundation::kBodyTextStyle, kDevMarker);
        foundation::probe_item("status.dbg", "DBG");
    }
    // Must run before status_text_room, which reads the width left from the cursor. Without the
    // SameLine the cursor would stand at the start of a new line and the room would come out too
    // large.
    next();
    // The row stays one row: the status text gives way to the cancel button
    // and the summary after it, ending in "…" with the whole text as its
    // hover text.
    const std::string shown = foundation::ellipsize(
        m.status, status_text_room(m),
        [](std::string_view s) { return ImGui::CalcTextSize(s.data(), s.data() + s.size()).x; });
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    // Only a shortened text gets the tooltip; one that fits is already readable in full.
    if (shown != m.status) {
        hover(m.status);
    }
    // Records the full status, not the shortened text, so what the probe sees does not depend on
    // the window's width.
    foundation::probe_item("status.line", m.status);
    if (m.cancel) {
        next();
        // ImGui does not display what follows "##" but includes it in the button's id, which keeps
        // this button apart from others with the same caption.
        const std::string button = *m.cancel + "##status_cancel";
        if (ImGui::SmallButton(button.c_str())) {
            bool escalated = false;
            // The foreground task is asked for again at the click. If there is none, nothing is
            // cancelled and escalated stays false, but the status line is still replaced.
            if (const std::optional<workers::TaskId> task = jobs.io.foreground_task()) {
                escalated = cancel_task(*task);
            }
            status = std::string(mw::cancel_status_text(escalated));
        }
        foundation::probe_item("status.cancel", *m.cancel);
    }
    next();
    {
        // The group turns the summary and its warning into one item, so the probe after EndGroup
        // covers both.
        ImGui::BeginGroup();
        foundation::small_weak_label(m.summary);
        if (m.warn) {
            ImGui::SameLine();
            foundation::label(*m.warn, foundation::kSmallTextStyle, theme.warning);
            foundation::probe_item("status.warn", *m.warn);
        }
        ImGui::EndGroup();
        foundation::probe_item("status.summary", m.summary);
    }
}

// An invisible button supplies the strip's click and hover, and a Painter draws the strip over the
// same rectangle. The button has to come first, because the model takes the hover state as an
// input.
void VelmoraApp::show_render_status() {
    const foundation::Theme& theme = foundation::toolkit().theme;
    const float scale = display_scale();
    const std::string counter = mw::task_counter_text(jobs.io.tasks().records());
    const float height_px = mw::kStripHeight * scale;
    // One row, items vertically centred: the counter on the strip text's line.
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(
        ImVec2(row.x, row.y + std::max(0.0f, 0.5f * (height_px - ImGui::GetFontSize()))));
    // A SmallButton is as high as the font, which is why the cursor was moved down by half the
    // difference: a strip of 24 pixels and a font of 14 put the button 5 pixels lower.
    if (ImGui::SmallButton((counter + "##render_status_tasks").c_str())) {
        frame.tasks_window_open = true;
    }
    hover("Show background tasks");
    foundation::probe_item("render_status.tasks", counter);
    ImGui::SameLine();
    // Undoes that shift, so the strip starts at the row's top and not at the button's.
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row.y));

    const ImVec2 at = ImGui::GetCursorScreenPos();
    // InvisibleButton asserts on a width of zero, so a row without room left still gets 1 pixel.
    const float width_px = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked =
        ImGui::InvisibleButton("render_status.strip_area", ImVec2(width_px, height_px));
    const bool hovered = ImGui::IsItemHovered();
    const settings::RenderProgress& p = render_progress;
    // The model works in points, so the width goes in divided by the scale and its results are
    // multiplied back. At scale 2 a strip of 600 pixels goes in as 300, and a fill_width of 150 is
    // painted 300 pixels wide.
    const mw::RenderStripModel m = mw::render_strip_model(
        mw::RenderStripInputs{
            .label = p.label,
            .progress = p.progress,
            .progress_override = p.progress_override,
            .active = p.active,
            .indeterminate = p.indeterminate,
            .vietnamese = settings.language == settings::UiLanguage::Vietnamese,
            .hovered = hovered,
            .time = ImGui::GetTime(),
            .width = width_px / scale,
        },
        theme);
    foundation::probe_item("render_status.strip", m.text);

    foundation::Painter painter(ImGui::GetWindowDrawList(), foundation::toolkit());
    const foundation::Rect strip{at, ImVec2(at.x + width_px, at.y + height_px)};
    painter.fill_rect(strip, mw::kStripBackground);
    if (m.fill_width > 0.0f) {
        painter.fill_rect(
            foundation::Rect{at, ImVec2(at.x + m.fill_width * scale, at.y + height_px)}, m.fill);
    }
    // While a band is shown, each frame requests another, so the model keeps getting a new time
    // even without input.
    if (m.band) {
        const float x = at.x + m.band->x * scale;
        painter.fill_rect(
            foundation::Rect{ImVec2(x, at.y), ImVec2(x + m.band->width * scale, at.y + height_px)},
            m.fill);
        services_.platform.repaint.request_repaint();
    }
    // Painted after the fills, which would otherwise cover it; the inside stroke stays within the
    // strip.
    painter.stroke_rect(strip, mw::kStripOutline, 1.0f, foundation::StrokeSide::Inside);
    const float mid = at.y + 0.5f * height_px;
    // Drawn before the main text because its measured width limits how long that text may be.
    const foundation::Rect logs = painter.text(
        ImVec2(strip.max.x - mw::kStripTextInset * scale, mid), foundation::TextAnchor::RightCentre,
        m.logs_label, foundation::kSmallTextStyle, m.text_colour);
    // A text longer than its room ends in "…" before the label.
    const std::string text = shell::ellipsize(
        m.text, mw::strip_text_width(width_px, logs.width()), [&painter](std::string_view s) {
            return painter.measure(s, foundation::kBodyTextStyle).x;
        });
    const foundation::Rect shown = painter.text(ImVec2(at.x + mw::kStripTextInset * scale, mid),
                                                foundation::TextAnchor::LeftCentre, text,
                                                foundation::kBodyTextStyle, m.text_colour);
    // Painter texts are not ImGui items, so probe_item cannot find them; their rectangles are
    // recorded by hand when a probe is set.
    if (foundation::toolkit().probe != nullptr) {
        foundation::toolkit().probe->record(
            "render_status.logs_label", foundation::ProbedItem{logs, std::nullopt, m.logs_label});
        foundation::toolkit().probe->record("render_status.strip_text",
                                            foundation::ProbedItem{shown, std::nullopt, text});
    }
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    // A click anywhere on the strip opens the log window, not just one on the label.
    if (clicked) {
        render_progress.log_window_open = true;
    }
}

// Draws the tasks and reports a pressed Cancel through the parameter instead of cancelling inside
// the loop. Without a press, `cancel` keeps the value it came with.
void VelmoraApp::show_task_list(std::optional<workers::TaskId>& cancel) {
    const std::vector<mw::TaskRow> rows =
        mw::task_rows(jobs.io.tasks().records(), services_.platform.clock.steady_now());
    // A size of zero takes the rest of the window. EndChild is due whatever BeginChild returns, so
    // its result is not tested.
    ImGui::BeginChild("tasks_list", ImVec2(0.0f, 0.0f));
    if (rows.empty()) {
        foundation::weak_label(mw::kNoActiveTasks);
        foundation::probe_item("tasks.empty", mw::kNoActiveTasks);
    }
    bool first = true;
    for (const mw::TaskRow& row : rows) {
        if (!first) {
            ImGui::Separator();
        }
        first = false;
        // Each row's "Cancel" button has the same label, so the task id on the id stack tells them
        // apart.
        ImGui::PushID(static_cast<int>(row.id));
        ImGui::AlignTextToFramePadding();
        foundation::strong_label(row.label);
        ImGui::SameLine();
        foundation::weak_label(row.lane_state);
        ImGui::SameLine();
        foundation::weak_label(row.elapsed);
        if (row.cancellable) {
            ImGui::SameLine();
            if (ImGui::SmallButton("Cancel")) {
                cancel = row.id;
            }
            foundation::probe_item("tasks.cancel." + std::to_string(row.id), "Cancel");
        }
        // The width of -1 ends the bar one pixel before the right edge, the height of 0 takes the
        // default, and the empty overlay suppresses ImGui's percentage text.
        ImGui::ProgressBar(row.progress, ImVec2(-1.0f, 0.0f), "");
        foundation::small_weak_label(row.detail);
        ImGui::PopID();
    }
    ImGui::EndChild();
}

}  // namespace velmora::app
