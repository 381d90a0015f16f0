#include <string>

#include <imgui.h>

#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/shell/dialog_window.hpp"

namespace velmora::shell {

namespace {

ImVec2 pixels(const main_window::DialogSize& size, float scale) {
    return ImVec2(size.width * scale, size.height * scale);
}

}  // namespace

bool begin_dialog_window(const main_window::DialogWindowSpec& spec, bool& open, bool vietnamese,
                         ImGuiWindowFlags flags) {
    const float scale = foundation::toolkit().scale > 0.0f ? foundation::toolkit().scale : 1.0f;
    const std::string label = main_window::dialog_window_label(spec, vietnamese);
    foundation::FloatingWindow placement{.name = label.c_str()};
    if (spec.default_size) {
        placement.first_size = pixels(*spec.default_size, scale);
    }
    if (spec.min_size) {
        placement.min_size = pixels(*spec.min_size, scale);
    }
    if (spec.max_size) {
        placement.max_size = pixels(*spec.max_size, scale);
    }
    if (!spec.resizable) {
        // Its own size on each axis its default size gives, or the main
        // window's where that is smaller; an axis it leaves at 0 follows its
        // content, as far as the main window allows.
        placement.fixed_size = true;
        flags |= ImGuiWindowFlags_NoResize;
        if (placement.first_size.x <= 0.0f || placement.first_size.y <= 0.0f) {
            flags |= ImGuiWindowFlags_AlwaysAutoResize;
        }
    }
    if (!spec.collapsible) {
        flags |= ImGuiWindowFlags_NoCollapse;
    }
    foundation::keep_in_viewport(placement);
    return ImGui::Begin(label.c_str(), &open, flags);
}

}  // namespace velmora::shell
