#pragma once

// The setup wizard's view model: every text and flag of one frame that
// depends on the wizard's state or the frame's inputs. The views draw it
// (static headings, labels and the two documents are theirs) and turn
// clicks into events (setup_event.hpp), which obey the same enable rules.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/setup/setup_frame.hpp"
#include "velmora/setup/setup_state.hpp"
#include "velmora/setup/setup_step.hpp"

namespace velmora::setup {

// The page behind "View ONNX Runtime license".
inline constexpr std::string_view onnx_runtime_license_url =
    "https://github.com/microsoft/onnxruntime/blob/main/LICENSE";

// A download's size: "{:.1f} GB" of bytes / 1e9 from 1,000,000,000 bytes up,
// else "{:.1f} MB" of bytes / 1e6; no size reads "0.0 MB".
std::string size_text(std::optional<std::uint64_t> bytes);

// One entry of the step header: "{number}  {title}", the current one strong.
struct HeaderEntry {
    std::string text;
    bool current = false;

    friend bool operator==(const HeaderEntry&, const HeaderEntry&) = default;
};

struct WelcomeView {
    // "Downloads will stay in the portable Velmora data folder." or
    // "Downloads stay in the Velmora data folder ({data_dir})."
    std::string notice;

    friend bool operator==(const WelcomeView&, const WelcomeView&) = default;
};

struct EulaView {
    bool accepted = false;  // the licence checkbox

    friend bool operator==(const EulaView&, const EulaView&) = default;
};

struct RuntimeItem {
    std::string text;  // "{component} ({os})"
    bool selected = false;

    friend bool operator==(const RuntimeItem&, const RuntimeItem&) = default;
};

// The runtime chooser, shown when the host list is not empty.
struct RuntimeChooser {
    std::string face;  // the chosen entry: "{component} ({version})"
    std::vector<RuntimeItem> items;
    std::string details;              // "Version {} · {} · {}": version, archive, size
    std::optional<std::string> hint;  // for the components "openvino" and "cuda"
    std::string download_label;       // "Download {component} ONNX Runtime"
    bool download_enabled = false;    // not busy, runtime_directory not blank

    friend bool operator==(const RuntimeChooser&, const RuntimeChooser&) = default;
};

struct OnnxView {
    std::string install_folder;                 // runtime_directory as stored
    std::optional<std::string> active_runtime;  // "Active runtime ready · {library}"
    // None: the host list is empty, and only the notice "This platform is
    // not available in the runtime catalog." is shown.
    std::optional<RuntimeChooser> chooser;

    friend bool operator==(const OnnxView&, const OnnxView&) = default;
};

// One catalogue voice.
struct VoiceRow {
    std::string id;
    std::string name;     // display_name when Localized and present, else name
    std::string version;  // "v{version}"
    bool ticked = false;
    bool enabled = false;    // not busy, and installed or downloadable
    bool installed = false;  // complete in the models folder
    bool pending = false;    // ticked, not installed, downloadable
    std::string status;      // "Installed", the size text, or "Download metadata pending"

    friend bool operator==(const VoiceRow&, const VoiceRow&) = default;
};

// A licence of the selected voices: its title and its page.
struct VoiceTerm {
    std::string name;
    std::string url;

    auto operator<=>(const VoiceTerm&) const = default;
};

// The terms row: shown with at least one pending voice and one term.
struct VoiceTerms {
    std::vector<VoiceTerm> links;  // ordered by name, then address, each once
    bool accepted = false;         // "I accept the linked terms for the selected voices"

    friend bool operator==(const VoiceTerms&, const VoiceTerms&) = default;
};

struct VoicesView {
    std::string install_folder;  // models_directory as stored
    std::vector<VoiceRow> rows;  // catalogue order
    std::size_t pending = 0;
    std::optional<VoiceTerms> terms;
    std::string download_label;  // "Download {pending} selected voice(s)"
    // Not busy, something pending, the terms accepted, models_directory not
    // empty once trimmed.
    bool download_enabled = false;

    friend bool operator==(const VoicesView&, const VoicesView&) = default;
};

struct ReadyView {
    std::optional<std::string> runtime;  // "Runtime · {library}"
    std::optional<std::string> voice;    // "Voice · {folder}"
    std::string library;                 // "Voice library: {models_directory trimmed}"

    friend bool operator==(const ReadyView&, const ReadyView&) = default;
};

// The body of the current step; its alternative index is the step's value.
using StepView = std::variant<WelcomeView, EulaView, OnnxView, VoicesView, ReadyView>;

struct Navigation {
    // "Set up later" on Welcome (never disabled), "Back" elsewhere.
    std::string back_label;
    bool back_enabled = false;
    // "Get started", "Continue" or "Run first inference"; never while busy.
    std::string forward_label;
    bool forward_enabled = false;

    friend bool operator==(const Navigation&, const Navigation&) = default;
};

struct WizardView {
    std::array<HeaderEntry, setup_step_count> header;
    StepView body;
    std::optional<std::string> error;        // shown above the retry advice
    std::optional<std::string> busy_status;  // the status line beside a spinner while busy
    Navigation navigation;

    friend bool operator==(const WizardView&, const WizardView&) = default;
};

// The view of `state` in `frame`; run after begin_frame. The Voices step
// inspects every catalogue voice's folder; nothing is cached.
WizardView wizard_view(const SetupState& state, const SetupFrame& frame);

}  // namespace velmora::setup
