// The one file of the shell that reads the toolkit's internals: the window
// list and the navigation focus.

#include <string>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "dev_tools_memory.hpp"
#include "velmora/foundation/label.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/foundation/window_room.hpp"
#include "velmora/shell/dev_tools.hpp"

namespace velmora::shell::dev_tools {

void show_memory_window(bool& open, std::size_t memory_entries) {
    const float s = foundation::toolkit().scale > 0.0f ? foundation::toolkit().scale : 1.0f;
    // ImGui takes the window's id from the "###" part on, so the visible title can change while
    // the window keeps its identity.
    constexpr const char* kTitle = "Memory###velmora_dev_memory";
    foundation::keep_in_viewport(foundation::FloatingWindow{
        .name = kTitle, .first_size = ImVec2(kMemoryWidth * s, kMemoryHeight * s)});
    if (ImGui::Begin(kTitle, &open)) {
        foundation::probe_window("dev_tools.memory_window");
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        const std::string widgets = fmt::format("widgets · {}", memory_entries);
        ImGui::TextUnformatted(widgets.c_str());
        // Counts the windows ImGui knows of, child windows and ones not drawn this frame included.
        ImGui::TextUnformatted(fmt::format("layers · {}", g.Windows.Size).c_str());
        // Between Begin and End the current window is this one, so an id appears only while this
        // window itself has the navigation focus. It must be read before BeginChild, which makes
        // the child current.
        const bool focused = g.NavWindow != nullptr && g.NavWindow == g.CurrentWindow;
        const std::string focus =
            focus_text(focused ? std::optional<std::uint32_t>(g.NavId) : std::nullopt);
        ImGui::TextUnformatted(fmt::format("focus · {}", focus).c_str());
        ImGui::Separator();
        ImGui::BeginChild("velmora_dev_memory_layers");
        // ImGui keeps this list in display order from back to front, so the topmost window comes
        // last.
        for (const ImGuiWindow* w : g.Windows) {
            foundation::label(w->Name, foundation::kMonospaceTextStyle,
                              foundation::toolkit().theme.text);
        }
        ImGui::EndChild();
    }
    // Needed even when Begin returned false, as for a collapsed window.
    ImGui::End();
}

}  // namespace velmora::shell::dev_tools
