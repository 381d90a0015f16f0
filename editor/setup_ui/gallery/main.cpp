// The setup views' gallery: the three windows drawn in a real window for the
// end-to-end tests (run_gallery's options). The wizard's scenes draw over
// frames made here, so they read no disk; the Casts scenes read a voice
// folder the program writes into a scratch folder of its own.
//   setup.welcome           the wizard's first step
//   setup.onnx_ready        the ONNX step with a runtime found
//   setup.onnx_no_platform  the ONNX step without host runtimes
//   setup.onnx_cuda         the ONNX step with the CUDA build chosen
//   setup.voices_failed     the Voices step after a failed download
//   setup.onnx_download_failed  the ONNX step after a runtime download that
//                           could not reach its server, a long error
//   casts.en, casts.vi      the voice-model dialog, its default voice installed
//   runtime.cuda            the runtime dialog with the CUDA build chosen

#include <chrono>
#include <expected>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "velmora/gallery/run_gallery.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/platform/repaint.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/setup/setup_frame.hpp"
#include "velmora/setup/setup_state.hpp"
#include "velmora/setup_ui/model_dialog.hpp"
#include "velmora/setup_ui/runtime_dialog.hpp"
#include "velmora/setup_ui/setup_wizard.hpp"

namespace {

namespace fs = std::filesystem;
namespace setup = velmora::setup;
namespace setup_dialogs = velmora::setup_dialogs;
namespace setup_ui = velmora::setup_ui;

// The scenes are only looked at: nothing is opened.
class NoLauncher final : public velmora::platform::Launcher {
  public:
    std::expected<void, std::string> open_web_page(std::string_view) override {
        return std::unexpected(std::string("the gallery opens no pages"));
    }
    std::expected<void, std::string> open_folder(const fs::path&) override {
        return std::unexpected(std::string("the gallery opens no folders"));
    }
};

// The gallery draws every frame anyway.
class NoRepaint final : public velmora::platform::Repaint {
  public:
    void request_repaint() override {}
    void request_repaint_after(std::chrono::nanoseconds) override {}
};

// A scratch folder removed when the program ends.
struct Scratch {
    fs::path path =
        fs::temp_directory_path() / ("velmora_setup_ui_gallery." + std::to_string(::getpid()));
    Scratch() { fs::create_directories(path); }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

void write(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The catalogue's default voice, complete in MODELS.
void install_default_voice(const fs::path& models) {
    const velmora::models::ModelCatalog& catalog = velmora::models::catalog();
    const auto& model = catalog.models.at(setup_dialogs::initial_model_selection(catalog));
    const fs::path folder = models / model.id;
    write(folder / velmora::models::kInfoFile, "version = \"" + model.version + "\"\n");
    for (const velmora::models::ModelPart part : velmora::models::kModelParts) {
        write(folder / velmora::models::part_file(part), "weights");
    }
}

// One wizard scene: its state and the frame it is drawn over.
struct WizardScene {
    setup::SetupState state = setup::initial_state();
    bool show = true;
    setup::SetupFrame frame;

    void draw(NoLauncher& launcher, NoRepaint& repaint) {
        (void)setup_ui::show_setup_window(show, state, frame, launcher, repaint);
    }
};

setup::SetupFrame wizard_frame(const velmora::settings::AppSettings& settings,
                               const fs::path& data) {
    return setup::SetupFrame{
        .settings = settings,
        .busy = false,
        .readiness = {},
        .status = {},
        .host_runtimes = velmora::runtime::catalog::host_runtimes(),
        .catalog = velmora::models::catalog(),
        .paths = velmora::paths::AppPaths::portable(data, data),
    };
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    NoLauncher launcher;
    NoRepaint repaint;
    Scratch scratch;
    velmora::settings::AppSettings settings;
    settings.models_directory = (scratch.path / "models").string();
    settings.runtime_directory = (scratch.path / "runtimes").string();
    velmora::settings::AppSettings vietnamese = settings;
    vietnamese.language = velmora::settings::UiLanguage::Vietnamese;
    install_default_voice(scratch.path / "models");

    WizardScene welcome{.frame = wizard_frame(settings, scratch.path)};
    WizardScene onnx_ready{.frame = wizard_frame(settings, scratch.path)};
    onnx_ready.state.step = setup::SetupStep::Onnx;
    onnx_ready.frame.readiness.runtime_library =
        scratch.path / "runtimes" / "onnxruntime" / "libonnxruntime.so";
    WizardScene no_platform{.frame = wizard_frame(settings, scratch.path)};
    no_platform.state.step = setup::SetupStep::Onnx;
    no_platform.frame.host_runtimes.clear();
    WizardScene onnx_cuda{.frame = wizard_frame(settings, scratch.path)};
    onnx_cuda.state.step = setup::SetupStep::Onnx;
    onnx_cuda.state.runtime_index = 1;
    WizardScene voices_failed{.frame = wizard_frame(settings, scratch.path)};
    voices_failed.state.step = setup::SetupStep::Voices;
    voices_failed.state.error = "Install cast: download: SHA-256 mismatch";
    WizardScene onnx_failed{.frame = wizard_frame(settings, scratch.path)};
    onnx_failed.state.step = setup::SetupStep::Onnx;
    onnx_failed.state.error =
        "Install ONNX Runtime: download runtime: request " +
        (onnx_failed.frame.host_runtimes.empty() ? std::string("https://example.invalid/ort.tgz")
                                                 : onnx_failed.frame.host_runtimes.front()->url) +
        ": Could not resolve host name: the network is unreachable, so check the connection";

    bool casts_open = true;
    std::size_t model_selection =
        setup_dialogs::initial_model_selection(velmora::models::catalog());
    bool terms_accepted = false;
    bool use_for_active_voice = true;
    const setup_dialogs::ModelDialogFields fields{model_selection, terms_accepted,
                                                  use_for_active_voice};
    const auto casts = [&](const velmora::settings::AppSettings& s) {
        (void)setup_ui::show_model_dialog(
            casts_open, fields,
            setup_dialogs::ModelDialogInputs{velmora::models::catalog(), s, {}, false}, launcher,
            repaint);
    };

    bool runtime_open = true;
    std::size_t runtime_selection = 1;
    std::string runtime_directory = settings.runtime_directory;
    const auto host = velmora::runtime::catalog::host_runtimes();

    const velmora::gallery::Scenes scenes{
        {"setup.welcome", [&](const auto&) { welcome.draw(launcher, repaint); }},
        {"setup.onnx_ready", [&](const auto&) { onnx_ready.draw(launcher, repaint); }},
        {"setup.onnx_no_platform", [&](const auto&) { no_platform.draw(launcher, repaint); }},
        {"setup.onnx_cuda", [&](const auto&) { onnx_cuda.draw(launcher, repaint); }},
        {"setup.voices_failed", [&](const auto&) { voices_failed.draw(launcher, repaint); }},
        {"setup.onnx_download_failed", [&](const auto&) { onnx_failed.draw(launcher, repaint); }},
        {"casts.en", [&](const auto&) { casts(settings); }},
        {"casts.vi", [&](const auto&) { casts(vietnamese); }},
        {"runtime.cuda",
         [&](const auto&) {
             (void)setup_ui::show_runtime_dialog(runtime_open, runtime_selection, runtime_directory,
                                                 false, host);
         }},
    };
    return velmora::gallery::run_gallery(args, scenes);
}
