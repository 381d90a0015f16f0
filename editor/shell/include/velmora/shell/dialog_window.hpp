#pragma once

#include <imgui.h>

#include "velmora/main_window/dialog_windows.hpp"

namespace velmora::shell {

// Begins the window of `spec` ("Title###id"), its close button bound to
// `open`, kept inside the main window (foundation::keep_in_viewport): placed
// there with its default size at first use, its size limits lowered only as
// far as the main window requires, moved back in when a drag or a smaller
// main window leaves it partly outside. A window that is not resizable keeps
// its default size, or the main window's where that is smaller, and fits an
// axis its default size leaves at 0 to its content. `flags` are added to
// those of the spec. Answers ImGui::Begin's; ImGui::End must follow either
// way.
bool begin_dialog_window(const main_window::DialogWindowSpec& spec, bool& open, bool vietnamese,
                         ImGuiWindowFlags flags = ImGuiWindowFlags_None);

}  // namespace velmora::shell
