// The "Profile" row and the Pitch FX layer stack of Pitch mode.

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>
// For BeginDragDropTargetCustom: the row's own group carries the dragged
// handle's id while the drag lasts, and an item may not take its own payload.
#include <imgui_internal.h>

#include "panel_rows.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/ph_icon.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/inspector/panel_content.hpp"
#include "velmora/inspector/pitch_fx_stack.hpp"
#include "velmora/inspector/plugin_sections.hpp"

namespace velmora::inspector {

namespace {

// kMenuMinWidth and kRowMargin are multiplied by the toolkit's scale where they are used; the icon
// sizes and the line width are passed on as they stand.
constexpr float kMenuIconSize = 15.0f;
constexpr float kMenuMinWidth = 180.0f;
constexpr float kHandleIconSize = 16.0f;
constexpr float kRowMargin = 4.0f;
constexpr float kDropLineWidth = 1.5f;

// The probe name of one part of a layer row, formatted only with a probe.
void probe_layer(std::string_view package_id, std::string_view part) {
    if (foundation::toolkit().probe != nullptr) {
        foundation::probe_item(fmt::format("pfx.layer.{}.{}", package_id, part));
    }
}

// A hover text that shows over a disabled item too (show_hover_text's
// probe record included).
void hover_text_when_disabled(std::string_view text) {
    // ImGui reports a disabled item as not hovered unless asked otherwise, and ForTooltip applies
    // the usual tooltip behaviour.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip | ImGuiHoveredFlags_AllowWhenDisabled)) {
        return;
    }
    // The length is passed along because a string_view need not be terminated, and the fixed
    // format keeps a percent sign in the text from being read as a format.
    ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
    foundation::ToolkitContext& t = foundation::toolkit();
    if (t.probe != nullptr) {
        t.hover_item = ImGui::GetItemID();
        t.hover_text = std::string(text);
    }
}

// Text at the right end of the current row, in the monospace style and the
// muted colour, with its hover text over it.
void right_time(float right, std::string_view text, std::string_view hover) {
    // Takes its height from the last submitted item, so it must be called while an item of the
    // wanted row is still the last one.
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    foundation::Painter painter(ImGui::GetWindowDrawList());
    const foundation::Rect r =
        painter.text(ImVec2(right, (min.y + max.y) * 0.5f), foundation::TextAnchor::RightCentre,
                     text, foundation::kMonospaceTextStyle, foundation::toolkit().theme.muted);
    // The cursor is saved and put back around the Dummy that makes the painted text hoverable, so
    // the layout goes on as if the time were not there.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(r.min);
    ImGui::Dummy(ImVec2(r.width(), r.height()));
    foundation::show_hover_text(hover);
    ImGui::SetCursorScreenPos(after);
}

struct MenuEntry {
    const char* label;
    const char* hover;
    F0FxPresetAction action;
    const char* probe;
};

constexpr MenuEntry kMenuEntries[] = {
    {"Load", "Replace this voice's Pitch FX stack from a preset", F0FxPresetAction::Load,
     "pfx.load"},
    {"Save as", "Save this voice's Pitch FX stack as a preset", F0FxPresetAction::SaveAs,
     "pfx.save_as"},
    {"Set as default", "Use this Pitch FX stack for new and imported voices",
     F0FxPresetAction::SetAsDefault, "pfx.set_default"},
};

// A drop remembered in this frame.
struct Drop {
    // `source` is an index into the stack, while `slot` counts the gaps between rows: 0 lies above
    // the first row, and 3 lies below the last of three.
    std::size_t source = 0;
    std::string package_id;
    std::size_t slot = 0;
};

// The layer that the payload of this frame's drag stands for, when it is ours.
const app_state::LayerLocation* payload_layer(const app_state::InspectorState& state,
                                              const ImGuiPayload& payload) {
    // The size is tested before the copy so that memcpy never reads past the payload. The returned
    // pointer refers to state.dragged_layer and is good only until that is reset or replaced.
    if (payload.DataSize != sizeof(std::uint64_t) || !state.dragged_layer) {
        return nullptr;
    }
    std::uint64_t serial = 0;
    std::memcpy(&serial, payload.Data, sizeof serial);
    // The payload carries only a number. If it differs from the current serial, it belongs to
    // another drag than the one remembered in the state.
    return serial == state.dragged_layer_serial ? &*state.dragged_layer : nullptr;
}

// Draws the grip of a layer row and, while it is dragged, keeps the state's record of the dragged
// layer and ImGui's payload in step. payload_layer later matches the two by serial.
void drag_handle(app_state::InspectorState& state, const track::PluginLayer& layer,
                 std::size_t index) {
    const foundation::ToolkitContext& t = foundation::toolkit();
    const foundation::StyledText glyph =
        foundation::kIconDotsSixVertical.icon_size(kHandleIconSize);
    foundation::Painter painter(ImGui::GetWindowDrawList());
    const ImVec2 size = painter.measure(glyph.text, glyph.style);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float height = ImGui::GetFrameHeight();
    // InvisibleButton does not accept a zero size, so the width is at least 1 even if the glyph
    // measures as nothing. The glyph is painted over it afterwards, as the button draws nothing.
    ImGui::InvisibleButton("##handle", ImVec2(std::max(size.x, 1.0f), height));
    const foundation::Rgba colour = layer.enabled ? t.theme.text : t.theme.muted;
    (void)painter.text(ImVec2(at.x, at.y + height * 0.5f), foundation::TextAnchor::LeftCentre,
                       glyph, colour);
    if (ImGui::IsItemHovered() || ImGui::IsItemActive()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    foundation::show_hover_text("Drag to reorder");
    probe_layer(layer.package_id, "handle");
    // True in every frame of the drag, not just the first, so the record and the payload below are
    // renewed each time.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_None)) {
        const ImGuiPayload* current = ImGui::GetDragDropPayload();
        // No payload of this type exists yet in a drag's first frame, so the serial rises once per
        // drag: from 4 to 5 at the start, then 5 until the drag ends.
        if (current == nullptr || !current->IsDataType(kLayerPayload)) {
            ++state.dragged_layer_serial;  // a new drag
        }
        state.dragged_layer = app_state::LayerLocation{layer.package_id, index};
        // ImGui copies the bytes, so a local variable is enough. Sending a serial keeps the
        // payload at a fixed size, whatever the length of the package id.
        const std::uint64_t serial = state.dragged_layer_serial;
        ImGui::SetDragDropPayload(kLayerPayload, &serial, sizeof serial);
        foundation::label(glyph.text, glyph.style, colour);  // the preview
        ImGui::EndDragDropSource();
    }
}

// The header line of a layer row; whether the enable switch changed a flag.
bool layer_header(InspectorContext& ctx, const track::PluginLayer& layer, std::size_t index,
                  std::string_view label, bool available, float right) {
    // The row is laid out from the copied `layer`, so a switch made here shows in the label's tone
    // and the handle's colour only when the stack is next copied.
    const foundation::Theme& theme = foundation::toolkit().theme;
    drag_handle(ctx.state, layer, index);
    ImGui::SameLine();
    bool enabled = layer.enabled;
    bool changed = false;
    // A layer whose package has no rows cannot be switched, though it stays in the list and can
    // still be dragged.
    ImGui::BeginDisabled(!available);
    if (ImGui::Checkbox("##on", &enabled)) {
        changed = ctx.document.cast_mut(ctx.document.active_channel)
                      .set_plugin_layer_enabled(layer.package_id, enabled);
    }
    ImGui::EndDisabled();
    // Asks about the last item, so it must come before the label takes the checkbox's place.
    if (!available) {
        hover_text_when_disabled("Unavailable: install and globally enable this FX package");
    }
    probe_layer(layer.package_id, "check");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    foundation::label(label, foundation::kBodyTextStyle,
                      layer.enabled ? foundation::TextTone::Strong : foundation::TextTone::Weak);
    if (!available) {
        ImGui::SameLine();
        foundation::label("Unavailable", foundation::kSmallTextStyle, theme.muted);
    }
    if (layer.enabled) {
        // A time is shown only for an enabled layer that has one recorded under its package id. It
        // lines up with the last text of the row, be that the label or "Unavailable".
        if (const auto it = ctx.hook_timings.find(layer.package_id); it != ctx.hook_timings.end()) {
            right_time(right, fmt::format("{:.1f}ms", it->second),
                       fmt::format("Pitch hook execution: {:.2f}ms", it->second));
        }
    }
    return changed;
}

// The layer's parameters: with more than one group, an open header each.
bool layer_parameters(InspectorContext& ctx, const track::PluginLayer& layer,
                      std::span<const app_state::PluginAttributeRow* const> rows) {
    // Grouping leaves out hidden rows and those not meant for Pitch mode; if nothing remains, the
    // layer is just its header line.
    const LayerGroups groups = layer_groups(rows);
    if (groups.empty()) {
        return false;
    }
    const std::uint8_t channel = ctx.document.active_channel.value;
    bool changed = false;
    // The parameters of a layer that is switched off stay visible but cannot be edited.
    ImGui::BeginDisabled(!layer.enabled);
    for (const auto& [key, group] : groups) {
        // Stays true for a single group, which is drawn without a header and so cannot be
        // collapsed.
        bool open = true;
        if (groups.size() > 1) {
            // The header's identity is built from the package, the group's index and its text, so
            // equal titles in two layers open and close separately. The four pops match these
            // pushes and come before the parameters, whose ids therefore do not depend on the
            // header.
            ImGui::PushID("insp_pitch_g");
            ImGui::PushID(layer.package_id.data(),
                          layer.package_id.data() + layer.package_id.size());
            ImGui::PushID(static_cast<int>(key.group_index));
            ImGui::PushID(key.text.data(), key.text.data() + key.text.size());
            open = header_with_title(key.text, ImGuiTreeNodeFlags_DefaultOpen);
            ImGui::PopID();
            ImGui::PopID();
            ImGui::PopID();
            ImGui::PopID();
        }
        if (open) {
            for (const app_state::PluginAttributeRow* row : group) {
                // The result is gathered with |= so that an edit in one row does not stop the
                // later rows from being drawn.
                changed |= draw_plugin_parameter(ctx.document, channel, *row, nullptr);
            }
        }
    }
    ImGui::EndDisabled();
    return changed;
}

}  // namespace

// Returns the action picked in this frame and None in all others; carrying it out is left to the
// caller.
F0FxPresetAction show_profile_row() {
    const foundation::ToolkitContext& t = foundation::toolkit();
    const float left = ImGui::GetCursorScreenPos().x;
    // The right edge comes from the current item width, so the caller's PushItemWidth decides
    // where the menu button sits.
    const float right = left + ImGui::CalcItemWidth();
    ImGui::AlignTextToFramePadding();
    foundation::strong_label("Profile");
    ImGui::SameLine();

    const foundation::StyledText glyph =
        foundation::kIconDotsThreeVertical.icon_size(kMenuIconSize);
    foundation::Painter painter(ImGui::GetWindowDrawList());
    const ImVec2 glyph_size = painter.measure(glyph.text, glyph.style);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The button is as wide as the glyph plus padding on both sides. Its label is hidden, and the
    // glyph is painted over its middle once its rectangle is known.
    const ImVec2 size(glyph_size.x + style.FramePadding.x * 2.0f, ImGui::GetFrameHeight());
    ImGui::SetCursorScreenPos(ImVec2(right - size.x, ImGui::GetCursorScreenPos().y));
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Press and release fall in different frames, so what was seen at the press is kept in the
    // window's storage under this id.
    const ImGuiID open_at_press = ImGui::GetID("pfx_menu_open_at_press");
    const bool clicked = ImGui::Button("##pfx_menu", size);
    if (ImGui::IsItemActivated()) {
        // The press outside an open menu closes it; its release must not
        // open it again.
        storage->SetBool(open_at_press, ImGui::IsPopupOpen("pfx_menu"));
    }
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    (void)painter.text(ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f),
                       foundation::TextAnchor::Centre, glyph, t.theme.text);
    foundation::show_hover_text("F0 FX preset actions");
    foundation::probe_item("pfx.profile_menu");
    // With the menu open, the press stores true and the release opens nothing, so the click just
    // closes it. The next press finds the menu closed and stores false, and its release opens the
    // menu.
    if (clicked && !storage->GetBool(open_at_press)) {
        ImGui::OpenPopup("pfx_menu");
    }

    F0FxPresetAction action = F0FxPresetAction::None;
    // Applies to the next window, so it must come right before BeginPopup. Only the width has a
    // lower limit; FLT_MAX leaves the size open upwards.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMenuMinWidth * t.scale, 0.0f),
                                        ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("pfx_menu")) {
        for (const MenuEntry& entry : kMenuEntries) {
            // A width of -FLT_MIN stretches the button to the right edge of the content, which
            // makes all entries equally wide.
            if (ImGui::Button(entry.label, ImVec2(-FLT_MIN, 0.0f))) {
                action = entry.action;
                // A plain Button does not close the popup it is in, so this is done by hand.
                ImGui::CloseCurrentPopup();
            }
            foundation::show_hover_text(entry.hover);
            foundation::probe_item(entry.probe);
        }
        ImGui::EndPopup();
    }
    return action;
}

// Seeds the stack if needed, draws one framed row per layer, and applies at most one reorder at
// the end. True means that seeding, a switch, a parameter or a drop changed the document.
bool pitch_component_stack(InspectorContext& ctx) {
    // Comes before the cast is read, so layers added now are drawn in this same frame. Its result
    // also survives the early return below.
    bool changed = seed_layers(ctx.document, ctx.rows);
    const score::VocalCast* cast = active_cast(ctx.document);
    if (cast == nullptr || cast->plugin_layers.empty()) {
        return changed;
    }
    const foundation::ToolkitContext& t = foundation::toolkit();
    // The rows draw from this copy; a drop moves a layer after the last row.
    const std::vector<track::PluginLayer> layers = cast->plugin_layers;
    // Must outlive the loop, since the `rows` spans in it view these packages.
    const std::vector<PostPitchPackage> packages = post_pitch_packages(ctx.rows);
    const float width = ImGui::CalcItemWidth();
    const float margin = kRowMargin * t.scale;
    std::optional<Drop> drop;

    for (std::size_t i = 0; i < layers.size(); ++i) {
        const track::PluginLayer& layer = layers[i];
        const auto rows = package_rows(packages, layer.package_id);
        add_space(2.0f);
        // The id comes from the package and not from the row's index, so the state of a layer's
        // widgets goes with it when the stack is reordered.
        ImGui::PushID("insp_pitch_layer");
        ImGui::PushID(layer.package_id.data(), layer.package_id.data() + layer.package_id.size());

        ImDrawList* list = ImGui::GetWindowDrawList();
        // The background's height is known only after the contents are laid out. The contents
        // therefore go to channel 1 first and the fill to channel 0 later, and the merge puts
        // channel 0 underneath. Without the split the fill would cover the widgets.
        list->ChannelsSplit(2);
        list->ChannelsSetCurrent(1);
        const ImVec2 top_left = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        // This strip and its twin at the end form the vertical margins, and their full width makes
        // the group span the row even when its contents are narrow.
        ImGui::Dummy(ImVec2(width, margin));
        ImGui::Indent(margin);
        // Takes the margin off both sides: a width of 300 with a margin of 4 leaves 292 for the
        // widgets.
        ImGui::PushItemWidth(width - margin * 2.0f);
        // A package with no post-pitch rows counts as unavailable.
        changed |= layer_header(ctx, layer, i, layer_label(layer.package_id, rows), !rows.empty(),
                                top_left.x + width - margin);
        changed |= layer_parameters(ctx, layer, rows);
        ImGui::PopItemWidth();
        ImGui::Unindent(margin);
        ImGui::Dummy(ImVec2(width, margin));
        ImGui::EndGroup();
        // The group is the last item here, so this rectangle encloses everything in the row.
        const foundation::Rect frame{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
        list->ChannelsSetCurrent(0);
        foundation::Painter painter(list);
        painter.fill_rect(frame, t.theme.window_fill);
        painter.stroke_rect(frame, t.theme.window_stroke, t.theme.stroke_width,
                            foundation::StrokeSide::Inside);
        // Merged before the drop handling, so the drop line below is drawn on top of the row's
        // contents.
        list->ChannelsMerge();
        probe_layer(layer.package_id, "row");

        if (ImGui::BeginDragDropTargetCustom(ImRect(frame.min, frame.max),
                                             ImGui::GetID("##drop"))) {
            // AcceptBeforeDelivery hands over the payload while the pointer only hovers, which is
            // what lets the line be drawn before the release. The other flag turns off ImGui's own
            // highlight in favour of that line.
            const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(
                kLayerPayload, ImGuiDragDropFlags_AcceptBeforeDelivery |
                                   ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
            const app_state::LayerLocation* dragged =
                payload != nullptr ? payload_layer(ctx.state, *payload) : nullptr;
            if (dragged != nullptr) {
                // Over its own row the dragged layer gets the Middle mark, which leads to no move.
                const bool itself = dragged->index == i && dragged->package_id == layer.package_id;
                const DropMark mark =
                    drop_mark(itself, ImGui::GetMousePos().y, frame.min.y, frame.max.y);
                // The line shows where the layer would go: on the upper or lower edge of this row,
                // or through its centre when it would stay.
                const float y = mark == DropMark::Middle ? frame.centre().y
                                : mark == DropMark::Top  ? frame.min.y
                                                         : frame.max.y;
                painter.line(ImVec2(frame.min.x, y), ImVec2(frame.max.x, y),
                             t.theme.selection_stroke, kDropLineWidth);
                // IsDelivery is true in the frame of the release. The drop is only noted here,
                // because the rows still to come use the indices of the order being drawn.
                if (payload->IsDelivery() && !drop) {
                    drop = Drop{dragged->index, dragged->package_id, drop_slot(mark, i)};
                }
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::PopID();
        ImGui::PopID();
    }

    if (drop) {
        // Dragging the first of three layers onto the lower half of the last gives slot 3 and
        // target 2, so it becomes the last. A drop that would change nothing has no target and
        // leaves the document alone.
        if (const auto target = drop_target(drop->source, drop->slot, layers.size())) {
            changed |= ctx.document.cast_mut(ctx.document.active_channel)
                           .reorder_plugin_layer(drop->package_id, *target);
        }
        // The drag is over once delivered, whether or not the layer moved, so its record is
        // cleared.
        ctx.state.dragged_layer.reset();
    }
    return changed;
}

}  // namespace velmora::inspector
