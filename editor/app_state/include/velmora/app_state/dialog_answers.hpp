#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "velmora/models/model_install.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/score/note.hpp"
#include "velmora/setup/setup_action.hpp"

namespace velmora::app_state {

// The voice-model window's answers: download and install a catalogue model,
// or cast an installed one on a channel.
struct ModelDialogAction {
    struct Install {
        models::ModelInstallRequest request;
        friend bool operator==(const Install&, const Install&) = default;
    };
    struct UseInstalled {
        std::string model_id;
        std::string name;
        std::filesystem::path path;
        score::MidiChannel channel;
        friend bool operator==(const UseInstalled&, const UseInstalled&) = default;
    };
    std::variant<Install, UseInstalled> value;
    friend bool operator==(const ModelDialogAction&, const ModelDialogAction&) = default;
};

// What each floating window's body answers in one frame. Every answer may
// carry the launcher's refusal of a link, which the host puts on the status
// line.
struct SetupAnswer {
    bool close = false;
    std::optional<setup::SetupAction> action;
    std::optional<std::string> link_error;
};

struct ModelDialogAnswer {
    bool close = false;
    std::optional<ModelDialogAction> action;
    std::optional<std::string> link_error;
};

struct RuntimeAnswer {
    std::optional<runtime::install::RuntimeInstallRequest> request;
    std::optional<std::string> link_error;
};

struct PluginsAnswer {
    bool changed = false;
    bool rescan = false;
    std::optional<std::string> link_error;
};

}  // namespace velmora::app_state
