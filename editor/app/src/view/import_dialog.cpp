// The "Import score" dialog: the window, its body and what its two buttons
// do.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>  // BeginComboPreview

#include "velmora/app/velmora_app.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/score/voices.hpp"
#include "velmora/voice_rail/portrait_asset.hpp"
#include "velmora/voice_rail/portrait_image.hpp"

namespace velmora::app {

namespace {

constexpr const char* kDialogTitle = "Import score";
constexpr float kDialogWidth = 460.0f;
constexpr float kPortraitSide = 28.0f;

// The portrait's placeholder colour: each channel of the accent × 0.8 + 0.5,
// clamped and truncated.
foundation::Rgba dimmed(foundation::Rgba accent) {
    const auto scale = [](std::uint8_t c) {
        const float v = std::clamp(static_cast<float>(c) * 0.8f + 0.5f, 0.0f, 255.0f);
        return static_cast<std::uint8_t>(v);
    };
    return foundation::Rgba{scale(accent.r), scale(accent.g), scale(accent.b), scale(accent.a)};
}

// A selectable whose text is drawn over it, so that a name from a catalogue
// never becomes part of a widget label.
bool text_selectable(std::string_view text, bool selected) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    const bool clicked = ImGui::Selectable("##name", selected, ImGuiSelectableFlags_None,
                                           ImVec2(std::max(size.x, 1.0f), 0.0f));
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.data(),
                                        text.data() + text.size());
    return clicked;
}

void hover_text(std::string_view text) {
    if (ImGui::IsItemHovered() && ImGui::BeginTooltip()) {
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
}

void source_channel_combo(app_state::ImportDialogState& state) {
    const std::string closed =
        state.source_channel ? state.source_channel->label() : std::string("All channels");
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##import-source-channel", closed.c_str())) {
        if (ImGui::Selectable("All channels", !state.source_channel.has_value())) {
            state.source_channel.reset();
        }
        foundation::probe_item("import.source.all");
        for (std::size_t i = 0; i < state.pitched_channels.size(); ++i) {
            const score::MidiChannel channel = state.pitched_channels[i];
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(channel.label().c_str(), state.source_channel == channel)) {
                state.source_channel = channel;
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    foundation::probe_item("import.source");
}

void destination_channel_combo(app_state::ImportDialogState& state) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Map to voice");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##import-destination-channel",
                          state.destination_channel.label().c_str())) {
        for (std::uint8_t c = 0; c < 16; ++c) {
            const score::MidiChannel channel{c};
            if (ImGui::Selectable(channel.label().c_str(), state.destination_channel == channel)) {
                state.destination_channel = channel;
            }
        }
        ImGui::EndCombo();
    }
    foundation::probe_item("import.destination");
}

}  // namespace

void VelmoraApp::import_dialog_frame() {
    if (!panels.import_dialog) {
        return;
    }
    std::optional<main_window::ImportDialogAction> action;
    const bool musicxml =
        std::holds_alternative<im_export::FormatHint::MusicXml>(panels.import_dialog->format);
    const float scale = foundation::toolkit().scale > 0.0f ? foundation::toolkit().scale : 1.0f;
    // Its fixed width, or the main window's when that is narrower; its height
    // from its content, or the main window's, when the body scrolls.
    foundation::keep_in_viewport(foundation::FloatingWindow{
        .name = kDialogTitle,
        .first_pos = std::nullopt,
        .first_size = ImVec2(kDialogWidth * scale, 0.0f),
        .min_size = ImVec2(kDialogWidth * scale, 0.0f),
        .max_size = ImVec2(kDialogWidth * scale, FLT_MAX),
        .height_below_pos = false,
    });
    constexpr ImGuiWindowFlags kFlags =
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin(kDialogTitle, nullptr, kFlags)) {
        foundation::probe_window("import.window");
        show_import_dialog(*panels.import_dialog, musicxml, settings.model_name_mode, action);
    }
    ImGui::End();

    if (!action) {
        return;
    }
    if (std::holds_alternative<main_window::ImportCancelled>(*action)) {
        panels.import_dialog.reset();
        status = "Import cancelled";
        return;
    }
    workers::ImportScore job = std::get<workers::ImportScore>(std::move(*action));
    job.formats = plugin_io_formats;
    panels.import_dialog.reset();
    (void)submit_io(std::move(job), "Importing score\u2026");
}

void VelmoraApp::show_import_dialog(app_state::ImportDialogState& state, bool musicxml,
                                    settings::ModelNameMode name_mode,
                                    std::optional<main_window::ImportDialogAction>& action) {
    const models::ModelCatalog& catalog = models::catalog();
    // The body scrolls where the main window leaves the dialog less room
    // than it takes; the two buttons stay in sight under it. What the dialog
    // takes around its body (its title bar, margins and buttons) is measured
    // as the toolkit fits the dialog to its content, from last frame's
    // content; on the dialog's first frame, which the toolkit measures
    // unseen, the body takes the whole room.
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID body_key = ImGui::GetID("import_body_height");
    const float last_body = storage.GetFloat(body_key, -1.0f);
    const ImGuiWindow& dialog = *ImGui::GetCurrentWindow();
    const float around = last_body < 0.0f ? 0.0f
                                          : dialog.ContentSizeIdeal.y - last_body +
                                                (2.0f * dialog.WindowPadding.y) +
                                                dialog.DecoOuterSizeY1 + dialog.DecoOuterSizeY2;
    // The toolkit fits a window to its content within the viewport less its
    // safe-area padding.
    const float room =
        foundation::viewport_room().height() - (2.0f * ImGui::GetStyle().DisplaySafeAreaPadding.y);
    ImGui::SetNextWindowSizeConstraints(
        ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, std::max(room - around, ImGui::GetFrameHeight())));
    ImGui::BeginChild("import_body", ImVec2(-FLT_MIN, 0.0f),
                      ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_AlwaysAutoResize);
    // A long path wraps after its slashes, within the dialog's width.
    foundation::wrapped_text(base::path_text(state.path));
    ImGui::Separator();
    ImGui::TextUnformatted("Source channel");
    source_channel_combo(state);
    destination_channel_combo(state);

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Cast");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    const std::string closed = main_window::cast_closed_text(state.cast_id, catalog, name_mode);
    // The closed text is drawn as text: a name or id holding "##" shows whole.
    if (ImGui::BeginCombo("##import-cast", nullptr, ImGuiComboFlags_CustomPreview)) {
        if (ImGui::Selectable("(unassigned)", state.cast_id.empty())) {
            state.cast_id.clear();
        }
        foundation::probe_item("import.cast.unassigned");
        for (const models::ModelMetadata& model : catalog.models) {
            const std::string cast_id = score::voices::cast_id_from_model_id(model.id);
            ImGui::PushID(model.id.data(), model.id.data() + model.id.size());
            voice_rail::PortraitAsset asset = voice_rail::portrait_asset(cast_id, "");
            const foundation::Rgba colour = dimmed(asset.accent);
            const foundation::PointerResponse portrait = voice_rail::portrait_image(
                "portrait", asset, kPortraitSide, false, colour, portrait_textures());
            ImGui::SameLine();
            ImGui::BeginGroup();
            const bool named = text_selectable(models::model_display_text(model, name_mode),
                                               cast_id == state.cast_id);
            hover_text(model.id);
            foundation::probe_item(fmt::format("import.cast.{}", model.id));
            foundation::small_weak_label(fmt::format("{} \u00b7 v{}", model.name, model.version));
            ImGui::EndGroup();
            if (portrait.clicked || named) {
                state.cast_id = cast_id;
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    } else {
        foundation::probe_item("import.cast");
    }
    if (ImGui::BeginComboPreview()) {
        // Drawn, not laid out: a text item here would leave its line height
        // to the row after the combo, which then stands lower whenever the
        // preview is in view.
        ImGui::GetWindowDrawList()->AddText(ImGui::GetCursorScreenPos(),
                                            ImGui::GetColorU32(ImGuiCol_Text), closed.data(),
                                            closed.data() + closed.size());
        ImGui::EndComboPreview();
    }

    ImGui::Separator();
    (void)ImGui::Checkbox("Auto slur melisma", &state.auto_slur);
    if (musicxml) {
        (void)ImGui::Checkbox("Filter unvoiced notes", &state.filter_unvoiced);
        foundation::probe_item("import.filter_unvoiced");
        (void)ImGui::Checkbox("Unroll lyrics", &state.unroll_lyrics);
        foundation::probe_item("import.unroll_lyrics");
    }
    if (state.pitched_channels.empty()) {
        foundation::warning_label(
            "No pitched channels were found; import will produce an empty score.");
        foundation::probe_item("import.warning");
    }
    foundation::probe_window("import.body");
    ImGui::EndChild();
    storage.SetFloat(body_key, ImGui::GetItemRectSize().y);
    ImGui::Separator();
    if (ImGui::Button("Cancel")) {
        action = main_window::ImportCancelled{};
    }
    foundation::probe_dialog_button("import.cancel");
    ImGui::SameLine();
    if (ImGui::Button("Import")) {
        action = main_window::build_import_request(state, catalog, name_mode);
    }
    foundation::probe_dialog_button("import.import");
}

}  // namespace velmora::app
