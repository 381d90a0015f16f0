#pragma once

#include "velmora/main_window/dialog_windows.hpp"

namespace velmora::shell {

// Begins the window of `spec` ("Title###id") with its sizes applied on first
// use and its size limits every frame, its close button bound to `open`.
// Answers ImGui::Begin's; ImGui::End must follow either way.
bool begin_dialog_window(const main_window::DialogWindowSpec& spec, bool& open, bool vietnamese);

}  // namespace velmora::shell
