/*
 * Computes what the wizard shows in one frame from the state and the frame's inputs, changing
 * neither. wizard_view joins the header, the body of the current step and the navigation buttons.
 * The forward button goes by the readiness gathered with the frame, whereas the Voices rows
 * inspect the model folders while the view is built. Event handling builds the same view to decide
 * what a click may do, so a changed enable flag here changes behaviour as well as looks.
 */
#include "velmora/setup/wizard_view.hpp"

#include <filesystem>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "velmora/base/fs.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/models/model_folder.hpp"

namespace velmora::setup {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBytesPerGb = 1'000'000'000;

std::array<HeaderEntry, setup_step_count> header(SetupStep current) {
    std::array<HeaderEntry, setup_step_count> entries;
    for (std::size_t i = 0; i < setup_step_count; ++i) {
        const auto step = static_cast<SetupStep>(i);
        // The numbers shown start at 1 while the enum starts at 0, so Onnx (2) reads "3  ONNX".
        entries[i] = HeaderEntry{fmt::format("{}  {}", i + 1, step_title(step)), step == current};
    }
    return entries;
}

WelcomeView welcome_view(const SetupFrame& frame) {
    if (frame.paths.is_portable) {
        return {"Downloads will stay in the portable Velmora data folder."};
    }
    return {fmt::format("Downloads stay in the Velmora data folder ({}).",
                        base::path_text(frame.paths.data_dir))};
}

std::optional<std::string> runtime_hint(std::string_view component) {
    if (component == "openvino") {
        return "OpenVINO requires Intel CPU/GPU/NPU or OpenVINO-compatible hardware.";
    }
    if (component == "cuda") {
        return "CUDA requires a matching CUDA/cuDNN installation on your system.";
    }
    return std::nullopt;
}

OnnxView onnx_view(const SetupState& state, const SetupFrame& frame) {
    OnnxView view;
    view.install_folder = frame.settings.runtime_directory;
    if (frame.readiness.runtime_library) {
        view.active_runtime = fmt::format("Active runtime ready · {}",
                                          base::path_text(*frame.readiness.runtime_library));
    }
    const auto& host = frame.host_runtimes;
    if (host.empty()) {
        return view;
    }
    // The state is const here and cannot be corrected, so an index out of range is treated as 0
    // for this view alone. With two runtimes and index 5, the first is shown as chosen.
    const std::size_t index = state.runtime_index < host.size() ? state.runtime_index : 0;
    const runtime::catalog::RuntimeMetadata& chosen = *host[index];
    RuntimeChooser chooser;
    chooser.face = fmt::format("{} ({})", chosen.component, chosen.version);
    chooser.items.reserve(host.size());
    for (std::size_t i = 0; i < host.size(); ++i) {
        // The item text names the system and the face names the version, so the two differ for the
        // same runtime.
        chooser.items.push_back(
            RuntimeItem{fmt::format("{} ({})", host[i]->component, host[i]->os), i == index});
    }
    chooser.details = fmt::format("Version {} · {} · {}", chosen.version, chosen.archive,
                                  size_text(chosen.expected_size));
    chooser.hint = runtime_hint(chosen.component);
    chooser.download_label = fmt::format("Download {} ONNX Runtime", chosen.component);
    // Only the button depends on busy; the chooser itself is still built, so its entries stay
    // visible during a download.
    chooser.download_enabled = !frame.busy && !base::is_blank(frame.settings.runtime_directory);
    view.chooser = std::move(chooser);
    return view;
}

VoicesView voices_view(const SetupState& state, const SetupFrame& frame) {
    VoicesView view;
    view.install_folder = frame.settings.models_directory;
    const std::string_view models_text = base::trim(frame.settings.models_directory);
    // Trimmed as in download_voices, so the rows inspect the same folder that an install request
    // would name.
    const fs::path models_dir(models_text);
    const bool localized = frame.settings.model_name_mode == settings::ModelNameMode::Localized;
    // A set, so a licence shared by two ticked voices is listed once and the links keep a fixed
    // order.
    std::set<VoiceTerm> terms;
    view.rows.reserve(frame.catalog.models.size());
    for (const models::ModelMetadata& model : frame.catalog.models) {
        VoiceRow row;
        row.id = model.id;
        row.name = localized && model.display_name ? *model.display_name : model.name;
        row.version = fmt::format("v{}", model.version);
        row.ticked = state.selected_models.contains(model.id);
        row.installed = models::model_path(models_dir, model).has_value();
        // Both the size and the checksum must be known before a voice can be offered for download.
        const bool downloadable = model.expected_size && model.sha256;
        // An installed voice stays enabled even without download data, so it can still be ticked
        // or unticked.
        row.enabled = !frame.busy && (row.installed || downloadable);
        // With A and B ticked and A installed, only B is pending, so the label counts one voice.
        row.pending = row.ticked && !row.installed && downloadable;
        if (row.installed) {
            row.status = "Installed";
        } else if (model.expected_size) {
            row.status = size_text(model.expected_size);
        } else {
            row.status = "Download metadata pending";
        }
        // Ticked voices that are already installed add their licences too, although they are not
        // downloaded again.
        if (row.ticked) {
            for (const std::string& id : model.licenses) {
                for (const models::ModelLicense& license : frame.catalog.licenses) {
                    // A licence id that the catalogue does not list is passed over and adds no
                    // link.
                    if (license.id == id) {
                        terms.insert(VoiceTerm{license.name, license.url});
                        break;
                    }
                }
            }
        }
        view.pending += row.pending ? 1 : 0;
        // The row is moved away here, so the pending count above has to read it first.
        view.rows.push_back(std::move(row));
    }
    // Once the ticked voices are all installed the terms row disappears, whatever the state says
    // about acceptance.
    if (view.pending > 0 && !terms.empty()) {
        view.terms = VoiceTerms{{terms.begin(), terms.end()}, state.voice_terms_accepted};
    }
    view.download_label = fmt::format("Download {} selected voice(s)", view.pending);
    view.download_enabled =
        !frame.busy && view.pending > 0 && state.voice_terms_accepted && !models_text.empty();
    return view;
}

ReadyView ready_view(const SetupFrame& frame) {
    ReadyView view;
    if (frame.readiness.runtime_library) {
        view.runtime =
            fmt::format("Runtime · {}", base::path_text(*frame.readiness.runtime_library));
    }
    if (frame.readiness.model_folder) {
        view.voice = fmt::format("Voice · {}", base::path_text(*frame.readiness.model_folder));
    }
    view.library = fmt::format("Voice library: {}", base::trim(frame.settings.models_directory));
    return view;
}

// The alternatives of StepView stand in step order, and event handling finds the current step by
// asking which alternative is held. Each case must therefore return the view type of its own step.
StepView body(const SetupState& state, const SetupFrame& frame) {
    switch (state.step) {
        case SetupStep::Welcome:
            return welcome_view(frame);
        case SetupStep::Eula:
            return EulaView{state.eula_accepted};
        case SetupStep::Onnx:
            return onnx_view(state, frame);
        case SetupStep::Voices:
            return voices_view(state, frame);
        case SetupStep::Ready:
            // Ready leaves the switch so that the function ends in a return for each path.
            break;
    }
    return ready_view(frame);
}

Navigation navigation(const SetupState& state, const SetupFrame& frame) {
    Navigation nav;
    const SetupReadiness& ready = frame.readiness;
    bool forward = false;
    switch (state.step) {
        case SetupStep::Welcome:
            nav.back_label = "Set up later";
            nav.back_enabled = true;
            nav.forward_label = "Get started";
            forward = true;
            break;
        case SetupStep::Eula:
            nav.forward_label = "Continue";
            forward = state.eula_accepted;
            break;
        case SetupStep::Onnx:
            nav.forward_label = "Continue";
            forward = ready.runtime_library.has_value();
            break;
        case SetupStep::Voices:
            nav.forward_label = "Continue";
            // Any complete voice opens this step, not only the ticked ones, so a user with one
            // installed voice can go on without a download.
            forward = ready.model_folder.has_value();
            break;
        case SetupStep::Ready:
            nav.forward_label = "Run first inference";
            forward = ready.is_ready();
            break;
    }
    if (state.step != SetupStep::Welcome) {
        nav.back_label = "Back";
        nav.back_enabled = !frame.busy;
    }
    // Busy overrides the step's own condition: an accepted licence does not enable Continue while
    // a job runs.
    nav.forward_enabled = forward && !frame.busy;
    return nav;
}

}  // namespace

std::string size_text(std::optional<std::uint64_t> bytes) {
    const std::uint64_t size = bytes.value_or(0);
    // The unit is picked before rounding: 999,999,999 bytes read "1000.0 MB", and one byte more
    // reads "1.0 GB".
    if (size >= kBytesPerGb) {
        return fmt::format("{:.1f} GB", static_cast<double>(size) / 1e9);
    }
    return fmt::format("{:.1f} MB", static_cast<double>(size) / 1e6);
}

WizardView wizard_view(const SetupState& state, const SetupFrame& frame) {
    WizardView view{
        .header = header(state.step),
        .body = body(state, frame),
        .error = state.error,
        .busy_status = std::nullopt,
        .navigation = navigation(state, frame),
    };
    // A busy frame with an empty status gets no status line at all, not an empty one.
    if (frame.busy && !frame.status.empty()) {
        view.busy_status = frame.status;
    }
    return view;
}

}  // namespace velmora::setup
