// The "Tempo anchor" dialog: the window, its body and what its buttons do.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <imgui.h>

#include "velmora/app/velmora_app.hpp"
#include "velmora/foundation/number_field.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"

namespace velmora::app {

namespace {

namespace pr = piano_roll;

// Drag speed per point. Dividing it by the scale turns it into a speed per pixel: at scale 2 it is
// 0.25, so two pixels, which are one point, still change the tempo by 0.5.
constexpr float kBpmPerPoint = 0.5f;

}  // namespace

// The dialog is open as long as tempo_anchor_request holds a value. Each frame takes the request
// out, draws the body on a local bpm, and stores whatever request tempo_dialog_effects returns. An
// edited tempo outlives the frame only through that returned request.
void VelmoraApp::tempo_dialog_frame() {
    if (!tempo_anchor_request) {
        return;
    }
    const pr::TempoAnchorRequest request = *std::exchange(tempo_anchor_request, std::nullopt);
    pr::TempoDialogAction action = pr::TempoDialogAction::None;
    const std::optional<std::uint64_t> per_bar =
        pr::ticks_per_bar(document->ppq, document->time_beats);
    double bpm = request.bpm;

    const ImGuiIO& io = ImGui::GetIO();
    // The pivot of 0.5 puts the window's own centre on the display's centre, on each frame, so it
    // stays centred when its size changes.
    ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f),
                            ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                        ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("Tempo anchor", nullptr, kFlags)) {
        foundation::probe_window("tempo_dialog");
        show_tempo_edit_dialog(bpm, request.tick, per_bar, action);
    }
    // ImGui needs End after each Begin, even one that returned false.
    ImGui::End();

    const pr::TempoDialogEffects effects = pr::tempo_dialog_effects(action, request.tick, bpm);
    if (effects.edit != pr::TempoDialogEffects::Edit::Nothing) {
        // Taken before the document is touched, so that step.changed() can tell below whether the
        // edit altered anything.
        const Checkpoint step = checkpoint();
        score::ScoreDocument& doc = make_document_unique();
        if (effects.edit == pr::TempoDialogEffects::Edit::SetPoint) {
            doc.set_tempo_point_preserving_wall(request.tick, bpm);
        } else {
            doc.remove_tempo_point_preserving_wall(request.tick);
        }
        // An anchor set to the tempo it has, or removed where none is,
        // leaves the previews, which still belong to the document.
        if (step.changed()) {
            reset_engine_previews();
        }
    }
    if (effects.status) {
        status = *effects.status;
    }
    // An empty request closes the dialog; a filled one shows it again next frame.
    tempo_anchor_request = effects.request;
}

void VelmoraApp::show_tempo_edit_dialog(double& bpm, std::uint32_t tick,
                                        std::optional<std::uint64_t> ticks_per_bar,
                                        pr::TempoDialogAction& action) {
    const std::string label = pr::tempo_dialog_label(tick, ticks_per_bar);
    ImGui::TextUnformatted(label.c_str());
    // Written back to the caller before the field is drawn, so Apply without a drag uses this
    // value and not the raw request.
    bpm = pr::dialog_bpm(bpm);
    const float scale = foundation::toolkit().scale > 0.0f ? foundation::toolkit().scale : 1.0f;
    // Named constants because the field takes its bounds by pointer. AlwaysClamp holds typed
    // values to them too, and NoRoundToFormat keeps the precision the display drops: 120.37 stays
    // so while the field shows 120.4.
    constexpr double kMin = pr::kDialogMinBpm;
    constexpr double kMax = pr::kDialogMaxBpm;
    (void)foundation::drag_number("##bpm", ImGuiDataType_Double, &bpm, kBpmPerPoint / scale, &kMin,
                                  &kMax, "%.1f BPM",
                                  ImGuiSliderFlags_AlwaysClamp | ImGuiSliderFlags_NoRoundToFormat);
    foundation::probe_item("tempo_dialog.bpm");
    ImGui::Separator();
    if (ImGui::Button("Apply")) {
        action = pr::TempoDialogAction::Apply;
    }
    foundation::probe_item("tempo_dialog.apply");
    // The point at tick 0 gets no Remove button.
    if (tick != 0) {
        ImGui::SameLine();
        if (ImGui::Button("Remove")) {
            action = pr::TempoDialogAction::Remove;
        }
        foundation::probe_item("tempo_dialog.remove");
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel")) {
        action = pr::TempoDialogAction::Cancel;
    }
    foundation::probe_item("tempo_dialog.cancel");
}

}  // namespace velmora::app
