#include <cfloat>
#include <string>

#include <imgui.h>

#include "velmora/foundation/toolkit.hpp"
#include "velmora/shell/dialog_window.hpp"

namespace velmora::shell {

bool begin_dialog_window(const main_window::DialogWindowSpec& spec, bool& open, bool vietnamese) {
    const float scale = foundation::toolkit().scale;
    if (spec.default_size) {
        ImGui::SetNextWindowSize(
            ImVec2(spec.default_size->width * scale, spec.default_size->height * scale),
            ImGuiCond_FirstUseEver);
    }
    if (spec.min_size || spec.max_size) {
        const ImVec2 min = spec.min_size
                               ? ImVec2(spec.min_size->width * scale, spec.min_size->height * scale)
                               : ImVec2(0.0f, 0.0f);
        const ImVec2 max = spec.max_size
                               ? ImVec2(spec.max_size->width * scale, spec.max_size->height * scale)
                               : ImVec2(FLT_MAX, FLT_MAX);
        ImGui::SetNextWindowSizeConstraints(min, max);
    }
    ImGuiWindowFlags flags = ImGuiWindowFlags_None;
    if (!spec.resizable) {
        flags |= ImGuiWindowFlags_NoResize;
    }
    if (!spec.collapsible) {
        flags |= ImGuiWindowFlags_NoCollapse;
    }
    const std::string label = main_window::dialog_window_label(spec, vietnamese);
    return ImGui::Begin(label.c_str(), &open, flags);
}

}  // namespace velmora::shell
