#pragma once

#include <cstddef>
#include <string>

#include "velmora/app_state/dialog_answers.hpp"
#include "velmora/setup_dialogs/runtime_dialog_model.hpp"

namespace velmora::setup_ui {

// The runtime dialog, drawn while `open` is set ("ONNX Runtime", not
// collapsible, its close button bound to `open`, fitted to its content). It
// edits `runtime_directory` in place and never closes itself; "Install
// selected" answers the request.
app_state::RuntimeAnswer show_runtime_dialog(bool& open, std::size_t& selection,
                                             std::string& runtime_directory, bool busy,
                                             setup_dialogs::HostRuntimes host);

}  // namespace velmora::setup_ui
