// The action bar, the body of the "toolbar" panel: the left cluster
// (transport, time, tempo, mode selector, seed, tools, apply scope, timeline
// controls, settings) and the project cluster (save, undo, redo, bake and
// the "More actions" menu). Positions and widths come from the main window's
// action_bar.hpp.

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <imgui.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/app/zoom_step.hpp"
#include "velmora/foundation/active_control.hpp"
#include "velmora/foundation/icon_button.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/number_field.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/main_window/action_bar.hpp"
#include "velmora/piano_roll/focused_timing_node.hpp"
#include "velmora/piano_roll/tempo_anchor.hpp"

namespace velmora::app {

namespace mw = main_window;
namespace scope = sinsy::apply_scope;
using foundation::EditorMode;
using foundation::EditTool;
using foundation::Rgba;
using settings::KeyAction;

namespace {

// Draws two clusters of widgets in immediate mode: show_action_bar splits the panel into child
// windows, then show_action_bar_left walks an item list chosen by mode and tier while
// show_project_cluster lays out a fixed row. Widgets read and write the app's members directly, so
// a change is visible to code that runs later in the same frame. Edits to the document record an
// undo step or take a checkpoint before they touch it. Layout sizes are kept in points and
// multiplied by the toolkit scale where they reach ImGui. Hover, probe and popup helpers act on
// the last submitted item, so they must follow their widget directly. The option lists are shared
// between the bar and the "More actions" menu, which keeps both routes on the same state.
constexpr Rgba kAccentBlue{59, 130, 246};
constexpr Rgba kAccentPink{219, 39, 119};
constexpr Rgba kAccentRed{239, 68, 68};
constexpr Rgba kLightFill{241, 245, 249};
constexpr Rgba kLightStroke{226, 232, 240};
constexpr Rgba kDarkInk{30, 41, 59};
constexpr Rgba kMutedInk{100, 116, 139};
constexpr Rgba kSelectedTint{232, 241, 255};
constexpr Rgba kHoverTint{237, 243, 251};
constexpr Rgba kWhite{255, 255, 255};

constexpr float kPieceGap = 5.0f;
// The same string has to reach IsPopupOpen, OpenPopup and BeginPopup under the same ImGui ID
// stack, or the click opens a popup that is never drawn.
constexpr const char* kToolPopupId = "action_bar_tool_popup";
constexpr const char* kMorePopupId = "action_bar_more";

// Falls back to 1 when the toolkit holds a zero or negative scale, because callers divide by this
// value to turn pixels into points.
float ui_scale() {
    const float s = foundation::toolkit().scale;
    return s > 0.0f ? s : 1.0f;
}

// Places the next item of a row `spacing` points after the previous one
// (none for the first) and centres an item `height` points high vertically
// in the child area.
class BarRow {
  public:
    // `placed_first`: the row goes on after an item placed already.
    explicit BarRow(float spacing, bool placed_first = false)
        : spacing_(spacing), height_(ImGui::GetWindowHeight()), first_(!placed_first) {}

    // Call it once before each item; height and extra are in points. SameLine has to run before
    // the vertical position is set, since it moves the cursor back to the previous item's line and
    // would undo the centring.
    void next(float height, float extra = 0.0f) {
        const float s = ui_scale();
        if (!first_) {
            ImGui::SameLine(0.0f, (spacing_ + extra) * s);
        }
        first_ = false;
        // At scale 1, an item 28 points high in a window 40 pixels high starts at (40 - 28) / 2 =
        // 6. An item taller than the window starts at 0 instead of above the top edge.
        ImGui::SetCursorPosY(std::max(0.0f, (height_ - height * s) * 0.5f));
    }
    // The next item comes after a gap of 4 more points.
    void next_after_gap(float height) { next(height, mw::kBarGap); }

  private:
    float spacing_;
    // Pixels, read once at construction, so a row must be built inside the child window it lays
    // out. spacing_ is in points and gets the scale on use.
    float height_;
    bool first_;
};

// Asks the keymap for its label on each call, so a changed binding shows on the next frame. A
// label of "Space" turns "Play" into "Play (Space)".
std::string with_chord(std::string_view text, const settings::Keymap& keys, KeyAction action) {
    return fmt::format("{} ({})", text, keys.label(action));
}

KeyAction tool_action(EditTool tool) {
    switch (tool) {
        case EditTool::Pointer:
            return KeyAction::ToolPointer;
        case EditTool::Pencil:
            return KeyAction::ToolPencil;
        case EditTool::Eraser:
            return KeyAction::ToolEraser;
        case EditTool::SplitJoin:
            return KeyAction::ToolSplit;
        case EditTool::Slur:
            return KeyAction::ToolSlur;
    }
    // Catches a value with no case above. The switch has no default on purpose of completeness: a
    // compiler can then warn when a new tool is added without its key action.
    return KeyAction::ToolPointer;
}

// Builds the probe name from the visible label, so renaming a tool's label also renames its probe.
// A label "Pencil" with the prefix "action_bar.tool." gives "action_bar.tool.pencil".
std::string tool_probe(std::string_view prefix, EditTool tool) {
    std::string name(foundation::tool_label(tool));
    std::ranges::transform(name, name.begin(), [](char c) {
        // Lowers ASCII letters only and does not depend on the locale; spaces and the bytes of
        // multi-byte characters pass through unchanged.
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return fmt::format("{}{}", prefix, name);
}

// The two views point at string literals in mode_info, so they stay valid after the struct is
// copied or returned.
struct ModeInfo {
    foundation::PhIcon glyph;
    std::string_view tooltip;
    KeyAction action;
    std::string_view probe;
};

ModeInfo mode_info(EditorMode mode) {
    switch (mode) {
        case EditorMode::Plan:
            return {foundation::kIconNotePencil, "Plan — write notes and lyrics",
                    KeyAction::ModePlan, "action_bar.mode.plan"};
        case EditorMode::Timing:
            return {foundation::kIconSliders,
                    "Timing — nudge phoneme boundaries against the automatic plan",
                    KeyAction::ModeTiming, "action_bar.mode.timing"};
        case EditorMode::Pitch:
            return {foundation::kIconWaveform, "Pitch — inspect the engine's F0 contour",
                    KeyAction::ModePitch, "action_bar.mode.pitch"};
    }
    // A value without a case is shown as Plan. The call goes one level deep at most, because Plan
    // returns from inside the switch.
    return mode_info(EditorMode::Plan);
}

// The glyph of the icon font at `size` in `colour`, laid out as text.
struct Galley {
    // An owned copy, so a piece does not depend on the lifetime of the view it was made from.
    std::string text;
    foundation::TextStyle style;
    Rgba colour;
    // In pixels as the painter measured it. paint_pieces therefore adds it unscaled, while the gap
    // between pieces is multiplied by the scale.
    ImVec2 size;
};

// Measures with the very style that is stored for drawing, so the centring in paint_pieces matches
// what appears. Nothing is painted here.
Galley icon_galley(const foundation::Painter& painter, foundation::PhIcon icon, float size,
                   Rgba colour) {
    const foundation::TextStyle style{foundation::FontFamily::Phosphor, size};
    return Galley{std::string(icon.utf8()), style, colour, painter.measure(icon.utf8(), style)};
}

Galley text_galley(const foundation::Painter& painter, std::string_view text, float size,
                   Rgba colour) {
    const foundation::TextStyle style{foundation::FontFamily::Proportional, size};
    return Galley{std::string(text), style, colour, painter.measure(text, style)};
}

// Paints the pieces centred as a group in `rect`, each centred vertically,
// 5 points apart.
void paint_pieces(foundation::Painter& painter, const foundation::Rect& rect,
                  std::span<const Galley> pieces) {
    const float s = ui_scale();
    float total = 0.0f;
    for (const Galley& g : pieces) {
        total += g.size.x;
    }
    // n pieces have n - 1 gaps: three pieces at scale 2 add 2 * 5 * 2 = 20 pixels. The size is
    // unsigned, so the test for an empty span keeps 0 - 1 from wrapping to a huge count.
    total += kPieceGap * s * static_cast<float>(pieces.size() > 0 ? pieces.size() - 1 : 0);
    // Starts half the total width left of the centre. A group wider than the rectangle sticks out
    // equally on both sides, as nothing here shrinks or clips it.
    float x = rect.centre().x - total * 0.5f;
    for (const Galley& g : pieces) {
        painter.text(ImVec2(x, rect.centre().y), foundation::TextAnchor::LeftCentre, g.text,
                     g.style, g.colour);
        x += g.size.x + kPieceGap * s;
    }
}

// The visuals of the last item for its interaction state.
const foundation::WidgetVisuals& item_visuals(const foundation::Theme& theme) {
    // Active is tested before hovered because a pressed item is normally hovered too and would
    // otherwise never show its pressed look. The returned reference points into the theme passed
    // in.
    if (ImGui::IsItemActive()) {
        return theme.active;
    }
    return ImGui::IsItemHovered() ? theme.hovered : theme.inactive;
}

// Text centred in a slot `width` points wide, with its hover text.
void slot_text(const char* id, std::string_view text, const foundation::TextStyle& style,
               Rgba colour, float width, std::string_view hover) {
    foundation::ToolkitContext& t = foundation::toolkit();
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    const ImVec2 size = painter.measure(text, style);
    // The button paints nothing; it gives the text an item that can be hovered and probed. The
    // fixed width keeps later items in place while the text changes. ImGui does not accept an
    // invisible button of zero size, hence the height of at least 1 pixel.
    ImGui::InvisibleButton(id, ImVec2(width * ui_scale(), std::max(size.y, 1.0f)));
    const foundation::Rect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    painter.text(rect.centre(), foundation::TextAnchor::Centre, text, style, colour);
    if (!hover.empty()) {
        foundation::show_hover_text(hover);
    }
}

// A tooltip that also shows over a disabled item.
void hover_text_even_disabled(std::string_view probe, std::string_view text) {
    // ImGui reports a disabled item as not hovered unless AllowWhenDisabled is given. ForTooltip
    // applies the style's usual tooltip timing.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled | ImGuiHoveredFlags_ForTooltip)) {
        foundation::show_tooltip(probe, text);
    }
}

// Widgets of the toolkit 28 points high while it lives.
class BarFrameHeight {
  public:
    BarFrameHeight() {
        // ImGui makes a framed widget as high as the font plus twice the vertical padding, so the
        // padding is half of what remains. For a bar of 28 pixels and a font of 14 it is 7; a font
        // taller than the bar gives 0.
        const float pad =
            std::max(0.0f, (mw::kBarHeight * ui_scale() - ImGui::GetFontSize()) * 0.5f);
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                            ImVec2(ImGui::GetStyle().FramePadding.x, pad));
    }
    // Style variables form a stack, so whatever is pushed during this object's life must be popped
    // before it is destroyed.
    ~BarFrameHeight() { ImGui::PopStyleVar(); }
    // A copy would pop a second time for a single push.
    BarFrameHeight(const BarFrameHeight&) = delete;
    BarFrameHeight& operator=(const BarFrameHeight&) = delete;
};

// Only the idle fill is replaced; the hovered and pressed colours stay those of the current style.
// In the text, the part after "##" is not shown but keeps the button's ID distinct from others
// with the same sign.
bool zoom_button(const char* text, std::string_view tooltip, std::string_view probe) {
    const float s = ui_scale();
    ImGui::PushStyleColor(ImGuiCol_Button, foundation::to_vec4(kLightFill));
    ImGui::PushStyleColor(ImGuiCol_Text, foundation::to_vec4(foundation::toolkit().theme.text));
    const bool clicked =
        ImGui::Button(text, ImVec2(mw::kZoomButtonSize * s, mw::kZoomButtonSize * s));
    // Popped before the hover text is shown, so the tooltip does not inherit the button's text
    // colour. The count has to match the two pushes above.
    ImGui::PopStyleColor(2);
    foundation::show_hover_text(tooltip);
    foundation::probe_item(probe);
    return clicked;
}

void overflow_heading(std::string_view text) {
    foundation::label(text, foundation::TextStyle{foundation::FontFamily::Bold, 12.0f}, kMutedInk);
}

// Opens the popup on a click of the last item unless it was open when the
// press began (that press closed it).
void toggle_popup_on_click(bool clicked, bool& open_at_press, const char* popup) {
    // True only on the frame in which the press begins. The answer is stored because the click
    // arrives on release, often several frames later, when the popup's state may have changed.
    if (ImGui::IsItemActivated()) {
        open_at_press = ImGui::IsPopupOpen(popup);
    }
    // With the popup closed, the press stores false and the click opens it. With it open, the
    // press stores true, so the click leaves it closed and only clears the flag for the next
    // round.
    if (clicked) {
        if (!open_at_press) {
            ImGui::OpenPopup(popup);
        }
        open_at_press = false;
    }
}

}  // namespace

// Call it after an edit that makes the engine's results out of date. It moves the generation on,
// cancels both pending deadlines and drops the engine timing along with the track it was stored
// for.
void VelmoraApp::reset_engine_previews() {
    PreviewFields& p = previews;
    ++p.preview_generation;
    p.timing_deadline.reset();
    p.pitch_deadline.reset();
    p.engine_timing.reset();
    p.engine_timing_track.reset();
    // The F0 curve is not dropped with the rest, only marked stale. Without a curve the flag
    // becomes false, which also clears a mark left from earlier.
    p.pitch_vis_stale = p.f0_vis.has_value();
}

void VelmoraApp::show_action_bar(std::uint8_t tier) {
    const float s = ui_scale();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // ImGui reports pixels but the split works in points, so the region is divided by the scale
    // here and multiplied back in place. At scale 2, a left edge at pixel 100 is 50 points and
    // returns to 100.
    const foundation::Rect r{ImVec2(origin.x / s, origin.y / s),
                             ImVec2((origin.x + avail.x) / s, (origin.y + avail.y) / s)};
    const mw::ActionBarSplit split = mw::action_bar_split(r, tier);
    // Neither cluster can scroll, so items that do not fit are cut off at the edge of the child
    // window.
    constexpr ImGuiWindowFlags kChild = ImGuiWindowFlags_NoScrollbar |
                                        ImGuiWindowFlags_NoScrollWithMouse |
                                        ImGuiWindowFlags_NoBackground;
    // Moves the cursor as well as returning the size in pixels, so each call must be followed by
    // its own BeginChild before the next area is placed. An area of negative width or height comes
    // out as 0.
    const auto place = [s](const foundation::Rect& area) {
        ImGui::SetCursorScreenPos(ImVec2(area.min.x * s, area.min.y * s));
        return ImVec2(std::max(area.width(), 0.0f) * s, std::max(area.height(), 0.0f) * s);
    };
    const ImVec2 left = place(split.left);
    // BeginChild reads a size of 0 as "take the remaining space", so a cluster with no room has to
    // be skipped or it would spread over the panel.
    if (left.x >= 1.0f && left.y >= 1.0f) {
        if (ImGui::BeginChild(mw::kActionBarLeftId.data(), left, ImGuiChildFlags_None, kChild)) {
            show_action_bar_left(tier);
        }
        // ImGui requires EndChild whatever BeginChild returned, so it stays outside the inner
        // test.
        ImGui::EndChild();
    }
    const ImVec2 project = place(split.project);
    if (project.x >= 1.0f && project.y >= 1.0f) {
        if (ImGui::BeginChild(mw::kActionBarProjectId.data(), project, ImGuiChildFlags_None,
                              kChild)) {
            show_project_cluster(tier);
        }
        ImGui::EndChild();
    }
}

// left_cluster_items decides which items appear and in what order; the switch only draws them.
// Each case positions the row with its own height before it submits a widget, and the helpers
// called from here rely on that placement for their first item.
void VelmoraApp::show_action_bar_left(std::uint8_t tier) {
    const float s = ui_scale();
    foundation::ToolkitContext& t = foundation::toolkit();
    const settings::Keymap& keys = settings.keybinds;
    // Declared before ItemSpacing is pushed and destroyed after it is popped, which keeps ImGui's
    // style stack in order. An early return between the two would break that.
    const BarFrameHeight frame_height;
    BarRow row(mw::kBarItemSpacing);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(mw::kBarItemSpacing * s, ImGui::GetStyle().ItemSpacing.y));
    for (const mw::LeftItem item : mw::left_cluster_items(editor_mode, tier)) {
        switch (item) {
            case mw::LeftItem::Play: {
                row.next(mw::kBarHeight);
                // Copied once, so the icon, colour, hover text and probe agree with each other
                // even when the click below changes the state; the new state shows on the next
                // frame.
                const bool playing = transport.playing;
                const std::string hover =
                    with_chord(playing ? "Pause" : "Play", keys, KeyAction::PlayPause);
                const foundation::Response res = foundation::icon_btn_filled(
                    playing ? foundation::kIconPause : foundation::kIconPlay,
                    playing ? kAccentPink : kAccentBlue, kWhite, mw::kPlayWidth, hover);
                foundation::probe_item("action_bar.play", playing ? "Pause" : "Play");
                if (res.clicked) {
                    toggle_playback(services_.platform.clock.steady_now());
                }
                break;
            }
            case mw::LeftItem::Stop: {
                row.next(mw::kBarHeight);
                const foundation::Response res = foundation::icon_btn_filled(
                    foundation::kIconStop, kLightFill, kDarkInk, mw::kStopWidth,
                    with_chord("Stop · seek start", keys, KeyAction::SeekStart));
                foundation::probe_item("action_bar.stop");
                if (res.clicked) {
                    stop_and_rewind();
                }
                break;
            }
            case mw::LeftItem::Time: {
                const double seconds = document->tick_to_seconds(transport.playhead_tick);
                const std::string text = mw::playhead_time_text(seconds);
                foundation::Painter painter(ImGui::GetWindowDrawList(), t);
                // The measured height is in pixels and next expects points, so it is divided by
                // the scale that next multiplies by again.
                row.next(painter.measure(text, foundation::kMonospaceTextStyle).y / s);
                slot_text("##action_bar_time", text, foundation::kMonospaceTextStyle, t.theme.text,
                          mw::kTimeSlot, "Current playhead time");
                foundation::probe_item("action_bar.time", text);
                break;
            }
            case mw::LeftItem::Tempo:
                row.next(mw::kBarHeight);
                show_action_bar_tempo();
                break;
            case mw::LeftItem::ModeSelector:
                row.next_after_gap(mw::kBarHeight);
                show_mode_selector(mw::mode_labels_shown(tier));
                break;
            case mw::LeftItem::Seed:
                row.next_after_gap(mw::kBarHeight);
                show_action_bar_seed(tier);
                break;
            case mw::LeftItem::Tools:
                row.next_after_gap(mw::kBarHeight);
                show_plan_tools();
                break;
            case mw::LeftItem::CurrentTool:
                row.next_after_gap(mw::kBarHeight);
                show_current_tool_button();
                break;
            case mw::LeftItem::ApplyScope:
                row.next_after_gap(mw::kBarHeight);
                show_apply_scope_selector();
                break;
            case mw::LeftItem::Timeline:
                row.next_after_gap(mw::kBarHeight);
                show_timeline_controls();
                break;
            case mw::LeftItem::Settings: {
                row.next_after_gap(mw::kBarHeight);
                const foundation::Response res = foundation::icon_btn_selected(
                    foundation::kIconSliders, false,
                    with_chord("Application settings", keys, KeyAction::Settings));
                foundation::probe_item("action_bar.settings");
                if (res.clicked) {
                    // Only raises a flag; the bar does not draw the settings itself.
                    frame.show_settings = true;
                }
                break;
            }
        }
    }
    // Has to happen before frame_height leaves scope and pops the padding beneath it.
    ImGui::PopStyleVar();
}

void VelmoraApp::show_action_bar_tempo() {
    const std::uint32_t t = mw::playhead_tick_u32(transport.playhead_tick);
    // The tempo is read afresh at the playhead each frame and a copy goes to the widget, so moving
    // the playhead updates the field without counting as an edit.
    const double shown = piano_roll::tempo_in_effect(document->tempo_map, t);
    double value = shown;
    const double lo = mw::kTempoMin;
    const double hi = mw::kTempoMax;
    ImGui::SetNextItemWidth(mw::kTempoSlot * ui_scale());
    // AlwaysClamp holds typed numbers to the limits as well as dragged ones. NoRoundToFormat keeps
    // the decimals that "%.1f" hides, so a drag is not rounded to tenths of a BPM.
    const bool changed = foundation::drag_number(
        "##action_bar_tempo", ImGuiDataType_Double, &value, 0.5f, &lo, &hi, "BPM %.1f",
        ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    // Both answers concern the last item, so they are read before the hover text and the probe get
    // a chance to submit anything else.
    const bool activated = ImGui::IsItemActivated();
    const bool deactivated = ImGui::IsItemDeactivated();
    foundation::show_hover_text("Tempo at playhead (wall time fixed when changed)");
    std::array<char, 32> shown_text{};
    // format_to_n writes no terminator and returns the length the full text would need, even when
    // it was cut. Taking the smaller of that and the buffer size keeps the view inside the array.
    const auto written =
        fmt::format_to_n(shown_text.data(), shown_text.size(), "BPM {:.1f}", value);
    foundation::probe_item(
        "action_bar.tempo",
        std::string_view(shown_text.data(), std::min(written.size, shown_text.size())));
    // Keeps the document and the anchor tick as they stood when the field was grabbed, so later
    // frames of the same drag work from one fixed starting point instead of from their own
    // results.
    if (activated) {
        action_bar.tempo_drag =
            TempoFieldDrag{document, nullptr, mw::tempo_anchor_tick(document->tempo_map, t)};
    }
    // A frame that leaves the tempo as it was must not record a step or replace the document. Near
    // 120 BPM neighbouring doubles lie about 1.4e-14 apart, far more than epsilon, so there any
    // real difference passes.
    if (changed && std::abs(value - shown) > std::numeric_limits<double>::epsilon()) {
        // A change can arrive with no drag open. Starting one here means the dereference below has
        // a value to work on.
        if (!action_bar.tempo_drag) {
            action_bar.tempo_drag =
                TempoFieldDrag{document, nullptr, mw::tempo_anchor_tick(document->tempo_map, t)};
        }
        // One step for the drag or the typed value, holding the document
        // before its first change.
        control_steps.record(undo, foundation::gesture_control(), document);
        document = drag_tempo(*action_bar.tempo_drag, document, t, value);
        edit.raise_all();
        // Engine results made for the old tempo no longer apply, so they are dropped in the same
        // frame as the edit.
        reset_engine_previews();
    }
    // Comes last because a typed value can be committed on the very frame in which the field loses
    // focus; clearing the drag earlier would take it away from that change.
    if (deactivated) {
        action_bar.tempo_drag.reset();
    }
}

void VelmoraApp::show_action_bar_seed(std::uint8_t tier) {
    const mw::SeedField field = mw::seed_field(tier);
    const std::size_t active = document->active_channel.value;
    // An active channel beyond the list displays the first cast: index 3 with two casts reads
    // casts[0]. With no casts at all, the next line shows 0 and does not index the list.
    const std::size_t shown_index = active < document->casts.size() ? active : 0;
    std::uint32_t seed = document->casts.empty() ? 0 : document->casts[shown_index].pitch_seed;
    const std::uint32_t lo = 0;
    const std::uint32_t hi = mw::kSeedMax;
    // The prefix becomes part of a printf-style format, so "Seed " gives "Seed %u". A percent sign
    // in the prefix would be taken as the start of a conversion.
    const std::string format = fmt::format("{}%u", field.prefix);
    ImGui::SetNextItemWidth(field.width * ui_scale());
    const bool changed =
        foundation::drag_number("##action_bar_seed", ImGuiDataType_U32, &seed, 1.0f, &lo, &hi,
                                format.c_str(), ImGuiSliderFlags_AlwaysClamp);
    foundation::show_hover_text("Deterministic p.bin prediction seed (0-16777215)");
    foundation::probe_item("action_bar.seed");
    if (changed) {
        // Recorded before the document is modified, so the step holds the old seed. The gesture's
        // control is passed along so that the many small changes of one drag belong together.
        control_steps.record(undo, foundation::gesture_control(), document);
        make_document_unique().cast_mut(document->active_channel).pitch_seed = seed;
        // A seed edit raises only these two flags, where a tempo edit raises the whole set. The
        // previews on hand are not reset here; a new one is scheduled under the next generation
        // number.
        edit.unsaved = true;
        edit.sound_stale = true;
        schedule_engine_preview(previews.preview_generation + 1);
    }
}

void VelmoraApp::show_mode_selector(bool labels) {
    const float s = ui_scale();
    foundation::ToolkitContext& t = foundation::toolkit();
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    float total = 0.0f;
    // The widths are summed first because the background has to be painted before the segments: a
    // draw list paints in order, and a later fill would cover them.
    for (const EditorMode m : mw::kEditorModes) {
        total += mw::mode_segment_width(m, labels);
    }
    const ImVec2 box_min = ImGui::GetCursorScreenPos();
    const foundation::Rect box{box_min,
                               ImVec2(box_min.x + total * s, box_min.y + mw::kBarHeight * s)};
    painter.fill_rect(box, kLightFill, 4.0f);
    painter.stroke_rect(box, kLightStroke, 1.0f, foundation::StrokeSide::Inside, 4.0f);

    // Segments must touch, so the horizontal gap is zero here and in SameLine; the vertical
    // spacing keeps its value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    bool first = true;
    // Remembered and applied after the loop, so that each segment of this frame is drawn against
    // the same mode.
    std::optional<EditorMode> clicked;
    for (const EditorMode m : mw::kEditorModes) {
        if (!first) {
            ImGui::SameLine(0.0f, 0.0f);
        }
        const ModeInfo info = mode_info(m);
        const float width = mw::mode_segment_width(m, labels);
        // The segments share the label "##mode", and the pushed mode number is what gives each its
        // own ID. Without it, ImGui could not tell the clicks apart.
        ImGui::PushID(static_cast<int>(m));
        if (ImGui::InvisibleButton("##mode", ImVec2(width * s, mw::kBarHeight * s))) {
            clicked = m;
        }
        ImGui::PopID();
        const foundation::Rect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        const bool selected = editor_mode == m;
        // A selected Timing segment stands out as solid red with white content. The other modes,
        // when selected, get a pale tint with blue content.
        const bool red = selected && m == EditorMode::Timing;
        if (selected) {
            painter.fill_rect(rect, red ? kAccentRed : kSelectedTint, 3.0f);
            if (red) {
                painter.stroke_rect(rect, kAccentRed, 1.5f, foundation::StrokeSide::Inside, 3.0f);
            }
        } else if (ImGui::IsItemHovered()) {
            painter.fill_rect(rect, kHoverTint, 3.0f);
        }
        // Drawn after the fills, so the divider stays visible at the left edge of a selected or
        // hovered segment. The first segment has none, since the box outline is already there.
        if (!first) {
            painter.line(rect.min, ImVec2(rect.min.x, rect.max.y), kLightStroke, 1.0f);
        }
        const Rgba content = red ? kWhite : selected ? kAccentBlue : kDarkInk;
        if (labels) {
            const Galley pieces[] = {icon_galley(painter, info.glyph, 15.0f, content),
                                     text_galley(painter, mw::mode_label(m), 12.0f, content)};
            paint_pieces(painter, rect, pieces);
        } else {
            const Galley pieces[] = {icon_galley(painter, info.glyph, 15.0f, content)};
            paint_pieces(painter, rect, pieces);
        }
        foundation::show_hover_text(with_chord(info.tooltip, settings.keybinds, info.action));
        foundation::probe_item(info.probe);
        first = false;
    }
    ImGui::PopStyleVar();
    if (clicked) {
        switch_editor_mode(*clicked, mw::ModeSwitchSource::Selector);
    }
}

void VelmoraApp::show_plan_tools() {
    const float s = ui_scale();
    // SameLine without arguments takes its gap from ItemSpacing, so this push sets the distance
    // between the tool buttons.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(mw::kBarGroupSpacing * s, ImGui::GetStyle().ItemSpacing.y));
    bool first = true;
    for (const EditTool candidate : foundation::kEditTools) {
        if (!first) {
            ImGui::SameLine();
        }
        first = false;
        const foundation::Response res =
            foundation::icon_btn_selected(foundation::edit_tool_icon(candidate), tool == candidate,
                                          with_chord(foundation::tool_label(candidate),
                                                     settings.keybinds, tool_action(candidate)));
        foundation::probe_item(tool_probe("action_bar.tool.", candidate),
                               tool == candidate ? "selected" : "");
        if (res.clicked) {
            // Takes effect at once, so buttons later in this loop already compare against the new
            // tool while earlier ones were drawn with the old one.
            tool = candidate;
        }
    }
    ImGui::PopStyleVar();
}

void VelmoraApp::show_current_tool_button() {
    const float s = ui_scale();
    foundation::ToolkitContext& t = foundation::toolkit();
    const bool clicked = ImGui::InvisibleButton(
        "##action_bar_current_tool", ImVec2(mw::kCurrentToolWidth * s, mw::kBarHeight * s));
    const foundation::Rect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    // Asks about the last item, so it must come before another widget is submitted. Only the
    // rounding is used from the result, as this button keeps the selection colours in each state.
    const foundation::WidgetVisuals& visuals = item_visuals(t.theme);
    foundation::Painter painter(ImGui::GetWindowDrawList(), t);
    painter.fill_rect(rect, t.theme.selection_bg, visuals.rounding);
    painter.stroke_rect(rect, t.theme.selection_stroke, t.theme.stroke_width,
                        foundation::StrokeSide::Inside, visuals.rounding);
    const Galley pieces[] = {
        icon_galley(painter, foundation::edit_tool_icon(tool), 15.0f, t.theme.selection_stroke),
        text_galley(painter, foundation::tool_label(tool), 12.0f, t.theme.selection_stroke),
        icon_galley(painter, foundation::kIconCaretDown, 11.0f, t.theme.muted)};
    paint_pieces(painter, rect, pieces);
    foundation::show_hover_text(fmt::format("Current tool: {} ({})", foundation::tool_label(tool),
                                            settings.keybinds.label(tool_action(tool))));
    foundation::probe_item("action_bar.current_tool");
    // Runs outside the popup, while the button is still the last item; the helper tests whether
    // that item was just pressed.
    toggle_popup_on_click(clicked, action_bar.tool_popup_open_at_press, kToolPopupId);
    // Applies to the next window begun, which is the popup: it hangs from the button's lower left
    // corner. The height of 0 in the size below lets ImGui fit it to the content.
    ImGui::SetNextWindowPos(ImVec2(rect.min.x, rect.max.y));
    ImGui::SetNextWindowSize(ImVec2(mw::kToolPopupWidth * s, 0.0f));
    if (ImGui::BeginPopup(kToolPopupId)) {
        foundation::probe_window("action_bar.tool_popup");
        {
            // The inner braces end this style before EndPopup, so its changes are undone inside
            // the same window in which they were made.
            const foundation::ToolkitStyle style;
            show_selected_tool_popup();
        }
        ImGui::EndPopup();
    }
}

void VelmoraApp::show_selected_tool_popup() {
    for (const EditTool candidate : foundation::kEditTools) {
        const std::string chord = settings.keybinds.label(tool_action(candidate));
        // ImGui hides what follows "##" but includes it in the ID. The visible part is the label,
        // four spaces and the key.
        const std::string text = fmt::format("{}    {}##{}", foundation::tool_label(candidate),
                                             chord, foundation::name(candidate));
        if (ImGui::Selectable(text.c_str(), tool == candidate)) {
            tool = candidate;
            ImGui::CloseCurrentPopup();
        }
        foundation::show_hover_text(
            fmt::format("{} ({})", foundation::tool_label(candidate), chord));
        // The probe gets only the visible part, cut at "##": "Pencil    P##x" is reported as
        // "Pencil    P".
        foundation::probe_item(tool_probe("action_bar.tool_popup.", candidate),
                               std::string_view(text).substr(0, text.find("##")));
    }
    // Any other click inside the popup, on its padding too, closes it.
    if (ImGui::IsWindowHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
        !ImGui::IsAnyItemHovered()) {
        ImGui::CloseCurrentPopup();
    }
}

void VelmoraApp::show_apply_scope_selector() {
    const bool plan = editor_mode == EditorMode::Plan;
    // Any mode other than Plan reads the timing scope here, and the same test picks the ID and the
    // option list below, so the three stay in step.
    const scope::ApplyScope current = plan ? frame.plan_scope.scope : piano_roll.timing_scope.scope;
    const std::string preview = fmt::format("Apply: {}", scope::label(current));
    const ImGuiStyle& style = ImGui::GetStyle();
    // The width fits the text, padding on both sides and the square arrow button, whose side is
    // the frame height. A text of 90 pixels, a frame of 28 and padding of 8 give 90 + 28 + 16 =
    // 134.
    ImGui::SetNextItemWidth(ImGui::CalcTextSize(preview.c_str()).x + ImGui::GetFrameHeight() +
                            style.FramePadding.x * 2.0f);
    // Separate IDs keep the two combos apart, so a list opened in one mode is not taken over by
    // the other after a mode switch.
    const char* id = plan ? "###action_bar_plan_apply" : "###action_bar_timing_apply";
    // Tall enough for every option: a regular combo would scroll the last ones away.
    const bool open = ImGui::BeginCombo(id, preview.c_str(), ImGuiComboFlags_HeightLargest);
    foundation::probe_item("action_bar.apply");
    if (open) {
        {
            const foundation::ToolkitStyle style;
            if (plan) {
                show_plan_apply_options();
            } else {
                show_timing_apply_options();
            }
        }
        ImGui::EndCombo();
    }
}

namespace {

// "Focused" and "Same", the forced box, then the Same options, enabled only
// while the scope is Same.
void apply_options(scope::ApplyOptions& options, std::string_view forced) {
    for (const scope::ApplyScope choice : {scope::ApplyScope::Focused, scope::ApplyScope::Same}) {
        const std::string text(scope::label(choice));
        // DontClosePopups keeps the list open after a choice, so the scope and the boxes below can
        // be set in one visit.
        if (ImGui::Selectable(text.c_str(), options.scope == choice,
                              ImGuiSelectableFlags_DontClosePopups)) {
            options.scope = choice;
        }
        foundation::probe_item(choice == scope::ApplyScope::Focused ? "action_bar.apply.focused"
                                                                    : "action_bar.apply.same");
    }
    ImGui::Separator();
    ImGui::BeginDisabled();
    // A local that is true again on each frame, shown in a disabled box: it tells the user that
    // this part applies in any case and has no stored setting behind it.
    bool always = true;
    const std::string forced_text(forced);
    ImGui::Checkbox(forced_text.c_str(), &always);
    foundation::probe_item("action_bar.apply.forced");
    ImGui::EndDisabled();
    // Tested after the choices above, so picking Same enables the boxes in the same frame. The
    // disabled boxes keep their stored values and show them again when Same returns.
    ImGui::BeginDisabled(options.scope != scope::ApplyScope::Same);
    ImGui::Checkbox(scope::kLeftPhraseLabel.data(), &options.left_phrase);
    foundation::probe_item("action_bar.apply.left_phrase");
    ImGui::Checkbox(scope::kRightPhraseLabel.data(), &options.right_phrase);
    foundation::probe_item("action_bar.apply.right_phrase");
    ImGui::Checkbox(scope::kDurationLabel.data(), &options.duration);
    foundation::probe_item("action_bar.apply.duration");
    ImGui::EndDisabled();
}

}  // namespace

void VelmoraApp::show_plan_apply_options() {
    // Plan and timing options use the same labels, so each list gets its own ID scope to keep
    // ImGui from treating their widgets as one.
    ImGui::PushID("plan_apply");
    apply_options(frame.plan_scope, scope::kPlanForcedLabel);
    ImGui::PopID();
}

void VelmoraApp::show_timing_apply_options() {
    ImGui::PushID("timing_apply");
    apply_options(piano_roll.timing_scope, scope::kTimingForcedLabel);
    ImGui::Separator();
    // The module's texts are data: drawn as text, never read as a format.
    const surface::TimingUxToggle& toggle = timing_ux.phone_splits;
    // The app's flag is the one being edited; the piano roll's copy is written only when the box
    // is toggled, so other code that changes the flag must pass it on itself.
    if (ImGui::Checkbox("##phone_splits", &show_phone_splits)) {
        piano_roll.show_phone_splits = show_phone_splits;
    }
    foundation::show_hover_text(toggle.description);
    foundation::probe_item("action_bar.apply.phone_splits");
    ImGui::SameLine();
    // Passing both ends of the text means it need not end in a null character, which a string_view
    // does not promise.
    ImGui::TextUnformatted(toggle.label.data(), toggle.label.data() + toggle.label.size());
    // The box and its text are separate items, so the description is attached to each; otherwise
    // hovering the words would show nothing.
    foundation::show_hover_text(toggle.description);
    ImGui::PopID();
}

void VelmoraApp::show_timeline_controls() {
    const float s = ui_scale();
    foundation::ToolkitContext& t = foundation::toolkit();
    // In points, like the factors' other layout values; both zoom buttons pass it to zoom_step
    // along with the roll.
    const float width = ImGui::GetIO().DisplaySize.x / s;
    // The left cluster placed the first button.
    BarRow row(mw::kBarGroupSpacing, true);
    if (zoom_button("\u2212##zoom_out", "Zoom out timeline (Ctrl+scroll)", "action_bar.zoom_out")) {
        zoom_step(piano_roll, mw::kZoomOutFactor, width);
    }
    row.next(mw::kZoomButtonSize);
    if (zoom_button("+##zoom_in", "Zoom in timeline (Ctrl+scroll)", "action_bar.zoom_in")) {
        zoom_step(piano_roll, mw::kZoomInFactor, width);
    }
    // Read after the buttons: a click of this frame shows at once.
    const std::string pct = mw::zoom_percent_text(piano_roll.px_per_tick);
    {
        const foundation::Painter painter(ImGui::GetWindowDrawList(), t);
        row.next(painter.measure(pct, foundation::kMonospaceTextStyle).y / s);
    }
    slot_text("##action_bar_zoom_pct", pct, foundation::kMonospaceTextStyle, t.theme.muted,
              mw::kZoomPctSlot, "");
    foundation::probe_item("action_bar.zoom_pct");
    row.next(mw::kBarHeight);
    if (ImGui::Button("C4\u2013C5", ImVec2(mw::kC4C5Width * s, mw::kBarHeight * s))) {
        // Only clears the flag on the roll; no scroll position is changed here.
        piano_roll.centred = false;
    }
    foundation::show_hover_text("Focus pitch window on C4\u2013C5");
    foundation::probe_item("action_bar.c4c5");
    row.next(mw::kBarHeight);
    ImGui::SetNextItemWidth(mw::kQuantizeWidth * s);
    const std::string quantize(settings.quantize.menu_text());
    const bool open = ImGui::BeginCombo("###action_bar_quantize", quantize.c_str(),
                                        ImGuiComboFlags_NoArrowButton);
    foundation::probe_item("action_bar.quantize");
    if (open) {
        {
            const foundation::ToolkitStyle style;
            show_quantize_options();
        }
        ImGui::EndCombo();
    }
    row.next(mw::kBarHeight);
    // Snap and quantize live in the settings, not in the document, so changing them records no
    // undo step.
    ImGui::Checkbox("Snap", &settings.snap_notes);
    foundation::probe_item("action_bar.snap");
}

// Call it between BeginCombo and EndCombo; the bar and the overflow menu both do. A stored value
// other than these four leaves no entry highlighted.
void VelmoraApp::show_quantize_options() {
    for (const score::Quantize q : {score::Quantize::Quarter, score::Quantize::Eighth,
                                    score::Quantize::Sixteenth, score::Quantize::ThirtySecond}) {
        const std::string text(q.menu_text());
        if (ImGui::Selectable(text.c_str(), settings.quantize == q)) {
            settings.quantize = q;
        }
    }
}

// Offers the bar's zoom, pitch window and quantize controls in ordinary menu layout. They act on
// the same members but carry their own IDs and probe names, so the two sets can be told apart.
void VelmoraApp::show_overflow_timeline_controls() {
    const float width = ImGui::GetIO().DisplaySize.x / ui_scale();
    // Lowers the text to the baseline of the framed buttons that follow on the same line.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Zoom");
    ImGui::SameLine();
    if (zoom_button("\u2212##overflow_zoom_out", "Zoom out timeline (Ctrl+scroll)",
                    "action_bar.more.zoom_out")) {
        zoom_step(piano_roll, mw::kZoomOutFactor, width);
    }
    ImGui::SameLine();
    if (zoom_button("+##overflow_zoom_in", "Zoom in timeline (Ctrl+scroll)",
                    "action_bar.more.zoom_in")) {
        zoom_step(piano_roll, mw::kZoomInFactor, width);
    }
    ImGui::SameLine();
    // Formatted after both zoom buttons, so the percentage already includes a click made in this
    // frame.
    const std::string pct = mw::zoom_percent_text(piano_roll.px_per_tick);
    foundation::label(pct, foundation::kMonospaceTextStyle, foundation::TextTone::Weak);

    if (ImGui::Button("Focus pitch window on C4–C5")) {
        piano_roll.centred = false;
    }
    foundation::probe_item("action_bar.more.c4c5");

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Quantize");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(mw::kOverflowQuantizeWidth * ui_scale());
    const std::string quantize(settings.quantize.menu_text());
    if (ImGui::BeginCombo("###action_bar_overflow_quantize", quantize.c_str())) {
        {
            const foundation::ToolkitStyle style;
            show_quantize_options();
        }
        ImGui::EndCombo();
    }
}

void VelmoraApp::show_project_cluster(std::uint8_t tier) {
    const float s = ui_scale();
    foundation::ToolkitContext& t = foundation::toolkit();
    BarRow row(mw::kBarItemSpacing);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                        ImVec2(mw::kBarItemSpacing * s, ImGui::GetStyle().ItemSpacing.y));

    row.next(mw::kBarHeight);
    if (foundation::icon_btn_selected(foundation::kIconFloppyDisk, false, "Save (Ctrl+S)")
            .clicked) {
        (void)save_project(false);
    }
    foundation::probe_item("action_bar.save");

    row.next(mw::kBarHeight);
    // With no snapshots to return to, the button is greyed and cannot report a click.
    // BeginDisabled needs its EndDisabled in either case, so only its argument varies.
    ImGui::BeginDisabled(undo.undo_snapshots().empty());
    const bool undo_clicked = foundation::icon_btn_selected(foundation::kIconArrowCounterClockwise,
                                                            false, "Undo (Ctrl+Z)")
                                  .clicked;
    foundation::probe_item("action_bar.undo");
    ImGui::EndDisabled();

    row.next(mw::kBarHeight);
    ImGui::BeginDisabled(undo.redo_snapshots().empty());
    const bool redo_clicked =
        foundation::icon_btn_selected(foundation::kIconArrowClockwise, false, "Redo (Ctrl+Y)")
            .clicked;
    foundation::probe_item("action_bar.redo");
    ImGui::EndDisabled();

    row.next(mw::kBarHeight);
    const std::string bake_hover =
        with_chord("Bake voice stems", settings.keybinds, KeyAction::Bake);
    bool bake = false;
    // Tier 0 has room for an icon with a word, which is painted by hand over an invisible button
    // using the theme's visuals. Other tiers use the plain icon button, and both paths set the
    // same flag.
    if (tier == 0) {
        bake = ImGui::InvisibleButton("##action_bar_bake",
                                      ImVec2(mw::kBakeWideWidth * s, mw::kBarHeight * s));
        const foundation::Rect rect{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        const foundation::WidgetVisuals& visuals = item_visuals(t.theme);
        foundation::Painter painter(ImGui::GetWindowDrawList(), t);
        painter.fill_rect(rect, visuals.bg_fill, visuals.rounding);
        painter.stroke_rect(rect, visuals.bg_stroke, t.theme.stroke_width,
                            foundation::StrokeSide::Inside, visuals.rounding);
        const Galley pieces[] = {
            icon_galley(painter, foundation::kIconWaveform, 16.0f, visuals.fg_stroke),
            text_galley(painter, "Bake", 12.0f, visuals.fg_stroke)};
        paint_pieces(painter, rect, pieces);
        foundation::show_hover_text(bake_hover);
    } else {
        bake = foundation::icon_btn_selected(foundation::kIconWaveform, false, bake_hover).clicked;
    }
    foundation::probe_item("action_bar.bake");

    row.next(mw::kBarHeight);
    const foundation::Response more =
        foundation::icon_btn_selected(foundation::kIconDotsThree, false, "More actions");
    foundation::probe_item("action_bar.more");
    // Must follow the button before another widget is submitted, because the press is read from
    // the last item.
    toggle_popup_on_click(more.clicked, action_bar.more_open_at_press, kMorePopupId);
    // Popped before the popup begins, so the bar's spacing does not carry over into the menu.
    ImGui::PopStyleVar();

    // The pivot (1, 0) puts the popup's top right corner at the button's lower right, so it grows
    // to the left. With the button ending at pixel 1200, a menu 300 wide covers 900 to 1200.
    ImGui::SetNextWindowPos(ImVec2(more.rect.max.x, more.rect.max.y), ImGuiCond_Always,
                            ImVec2(1.0f, 0.0f));
    // Sets a least width only; FLT_MAX leaves the width and height otherwise free to follow the
    // content.
    ImGui::SetNextWindowSizeConstraints(ImVec2(mw::kMorePopupWidth * s, 0.0f),
                                        ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup(kMorePopupId)) {
        foundation::probe_window("action_bar.more_menu");
        {
            const foundation::ToolkitStyle style;
            show_more_actions(tier);
        }
        ImGui::EndPopup();
    }

    // Undo, redo and bake wait until the row and the popup are finished, so the document is not
    // swapped while the widgets that read it are still being built.
    if (undo_clicked) {
        do_undo();
    }
    if (redo_clicked) {
        do_redo();
    }
    if (bake) {
        render_mix();
    }
}

void VelmoraApp::show_more_actions(std::uint8_t tier) {
    const mw::OverflowSections sections = mw::overflow_sections(editor_mode, tier);
    // Any mode other than Timing takes the plan scope in this menu, and the same test chooses
    // which option list is shown below.
    const bool timing = editor_mode == EditorMode::Timing;
    if (sections.editing) {
        overflow_heading("Editing");
        if (sections.apply_options) {
            const scope::ApplyScope current =
                timing ? piano_roll.timing_scope.scope : frame.plan_scope.scope;
            foundation::strong_label(fmt::format("Apply: {}", scope::label(current)));
            if (timing) {
                show_timing_apply_options();
                ImGui::Separator();
            } else {
                show_plan_apply_options();
            }
        }
        if (sections.timing_actions) {
            show_timing_actions();
        }
        ImGui::Separator();
    }
    if (sections.timeline) {
        overflow_heading("Timeline");
        show_overflow_timeline_controls();
        ImGui::Checkbox("Snap notes to grid", &settings.snap_notes);
        foundation::probe_item("action_bar.more.snap");
        if (ImGui::Button("Application settings…")) {
            frame.show_settings = true;
            // A button does not close the popup by itself as a menu entry would, so the menu is
            // closed explicitly.
            ImGui::CloseCurrentPopup();
        }
        foundation::probe_item("action_bar.more.settings");
        ImGui::Separator();
    }
    overflow_heading("Project");
    if (ImGui::Button("Export Sinsy labels (Ctrl+E)…")) {
        export_labels();
        ImGui::CloseCurrentPopup();
    }
    foundation::probe_item("action_bar.more.export_labels");
}

// Must be called inside an open popup, since a successful reset closes the current one. Both
// buttons are drawn first and the document is changed only afterwards, so their enabled states
// come from the same document.
void VelmoraApp::show_timing_actions() {
    const std::optional<scope::PhoneTarget> node = piano_roll::focused_timing_node(piano_roll);
    const bool node_enabled = mw::can_reset_focused_node(*document, node);
    ImGui::BeginDisabled(!node_enabled);
    const bool reset_node = ImGui::Button("Reset focused timing node");
    // Ended before the tooltip, so the tooltip is not dimmed along with the button. The helper
    // still recognises the item as disabled and can explain why.
    ImGui::EndDisabled();
    foundation::probe_item("action_bar.more.reset_node");
    hover_text_even_disabled("action_bar.more.reset_node.tooltip",
                             node_enabled ? "Snap focused timing node back to sorvane"
                                          : "Focused timing node is already at sorvane");

    const bool all_enabled = mw::can_reset_all_timing(*document);
    ImGui::BeginDisabled(!all_enabled);
    const bool reset_all = ImGui::Button("Reset all timing");
    ImGui::EndDisabled();
    foundation::probe_item("action_bar.more.reset_all");
    hover_text_even_disabled(
        "action_bar.more.reset_all.tooltip",
        all_enabled ? "Clear every timing morph → pure sorvane" : "No timing morphs to clear");

    // The node is dereferenced below, which relies on can_reset_focused_node being false when
    // there is no focused node.
    if (reset_node && node_enabled) {
        // Taken before the document is made writable and changed. It is a named object, so it
        // lives until the end of the block and the edit falls within its lifetime.
        const Checkpoint step = checkpoint();
        (void)mw::reset_focused_node(make_document_unique(), *node);
        ImGui::CloseCurrentPopup();
    }
    if (reset_all && all_enabled) {
        // Clearing the timing is a single edit under its own checkpoint, however many morphs it
        // removes.
        const Checkpoint step = checkpoint();
        mw::reset_all_timing(make_document_unique());
        ImGui::CloseCurrentPopup();
    }
}

}  // namespace velmora::app
