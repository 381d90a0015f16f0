#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/setup/setup_action.hpp"
#include "velmora/setup/wizard_view.hpp"
#include "velmora/setup_ui/setup_wizard.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace velmora::setup_ui {
namespace {

namespace fs = std::filesystem;
using ui_testing::HeadlessUi;

// The built-in catalogues' default voice and a voice listed before it.
constexpr std::string_view kDefaultVoice = "PLACEHOLDER10";
constexpr std::string_view kFirstVoice = "PLACEHOLDER01";

// The wizard's window as the application hosts it, over scratch folders:
// "Set up later" closes it, and every action is kept.
struct Wizard {
    test_support::ScratchFolder dir;
    settings::AppSettings settings;
    setup::SetupState state = setup::initial_state();
    bool show = true;
    bool busy = false;
    std::string status;
    ui_testing::FakeLauncher launcher;
    ui_testing::FakeRepaint repaint;
    std::vector<setup::SetupAction> actions;

    Wizard() {
        settings.models_directory = (dir / "models").string();
        settings.runtime_directory = (dir / "runtimes").string();
    }

    void draw() {
        const app_state::SetupAnswer answer = show_setup_window(
            show, state, SetupWindowInputs{settings, busy, status, launcher, repaint});
        if (answer.action) {
            actions.push_back(*answer.action);
        }
        if (answer.close) {
            show = false;
        }
    }

    void place_runtime() const {
        dir.file(fs::path("runtimes") / "onnxruntime" / runtime::HOST_ENTRY_LIBRARY, "library");
    }
    void install_voice(std::string_view id) const {
        const fs::path folder = fs::path("models") / id;
        dir.file(folder / models::kInfoFile, "version = \"0.0.0\"\n");
        for (const models::ModelPart part : models::kModelParts) {
            dir.file(folder / models::part_file(part), "weights");
        }
    }
};

const foundation::ProbedItem& probe(const HeadlessUi& ui, std::string_view name) {
    const foundation::ProbedItem* item = ui.probe(name);
    EXPECT_NE(item, nullptr) << name;
    static const foundation::ProbedItem none;
    return item != nullptr ? *item : none;
}

// A click, and the frames that draw what it changed: a child that fits its
// content settles in the second.
void click(HeadlessUi& ui, ImVec2 at) {
    ui.click(at);
    ui.frame();
    ui.frame();
}

void click(HeadlessUi& ui, std::string_view name) {
    click(ui, probe(ui, name).rect.centre());
}

std::optional<foundation::Text> text_op(const HeadlessUi& ui, std::string_view text) {
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        if (t.text == text) {
            return t;
        }
    }
    return std::nullopt;
}

bool has_text_starting(const HeadlessUi& ui, std::string_view prefix) {
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        if (t.text.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

void open(HeadlessUi& ui, Wizard& w) {
    ui.set_host_window(false);
    ui.set_body([&w] { w.draw(); });
    // A new window is hidden in its first frame, and the documents fit
    // their height in the next ones.
    for (int i = 0; i < 3; ++i) {
        ui.frame();
    }
}

TEST(SetupWizard, StepsFromWelcomeToReady) {
    HeadlessUi ui;
    Wizard w;
    open(ui, w);

    // Welcome: 680 × 540, the first header entry strong, "Set up later".
    const foundation::Rect window = probe(ui, "setup.window").rect;
    EXPECT_FLOAT_EQ(window.width(), kSetupWindowWidth);
    EXPECT_FLOAT_EQ(window.height(), kSetupWindowHeight);
    EXPECT_EQ(text_op(ui, "1  Welcome")->colour, ui.toolkit().theme.text);
    EXPECT_EQ(text_op(ui, "2  EULA")->colour, ui.toolkit().theme.muted);
    EXPECT_NE(ui.probe("setup.later"), nullptr);
    EXPECT_EQ(ui.probe("setup.back"), nullptr);

    // EULA: "Continue" waits for the check box.
    click(ui, "setup.forward");
    EXPECT_EQ(w.state.step, setup::SetupStep::Eula);
    EXPECT_NE(ui.probe("setup.eula_check"), nullptr);
    click(ui, "setup.forward");
    EXPECT_EQ(w.state.step, setup::SetupStep::Eula);
    click(ui, "setup.eula_check");
    EXPECT_TRUE(w.state.eula_accepted);
    click(ui, "setup.forward");
    EXPECT_EQ(w.state.step, setup::SetupStep::Onnx);

    // ONNX: the chooser, the licence link and the download.
    EXPECT_TRUE(text_op(ui, "cpu (1.24.1)"));
    EXPECT_TRUE(has_text_starting(ui, "Version 1.24.1 · tar_gz · "));
    click(ui, "setup.runtime_combo");
    EXPECT_TRUE(text_op(ui, "cpu (linux)"));
    click(ui, text_op(ui, "cuda (linux)")->rect.centre());
    EXPECT_EQ(w.state.runtime_index, 1u);
    EXPECT_TRUE(text_op(ui, "CUDA requires a matching CUDA/cuDNN installation on your system."));
    click(ui, "setup.runtime_combo");
    click(ui, text_op(ui, "cpu (linux)")->rect.centre());
    EXPECT_EQ(w.state.runtime_index, 0u);
    click(ui, "setup.runtime_license");
    EXPECT_EQ(w.launcher.opened,
              std::vector<std::string>{std::string(setup::onnx_runtime_license_url)});
    click(ui, "setup.download_runtime");
    ASSERT_EQ(w.actions.size(), 1u);
    const auto* install = std::get_if<setup::InstallRuntime>(&w.actions[0]);
    ASSERT_NE(install, nullptr);
    EXPECT_EQ(install->request.id, "onnxruntime");
    EXPECT_EQ(install->request.runtimes_dir, w.dir / "runtimes");

    // While a job runs: the spinner and the status, and its repaints.
    w.busy = true;
    w.status = "Downloading and verifying ONNX Runtime…";
    ui.frame();
    EXPECT_NE(ui.probe("setup.status"), nullptr);
    EXPECT_FALSE(w.repaint.after_requests.empty());
    for (const char* name : {"setup.download_runtime", "setup.back", "setup.forward"}) {
        click(ui, name);
    }
    EXPECT_EQ(w.actions.size(), 1u);
    EXPECT_EQ(w.state.step, setup::SetupStep::Onnx);
    w.busy = false;
    w.status.clear();

    // The runtime lands: "Active runtime ready" in green, and on to Voices.
    w.place_runtime();
    ui.frame();
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        if (t.text.starts_with("Active runtime ready · ")) {
            EXPECT_EQ(t.colour, kReadyColour);
        }
    }
    EXPECT_TRUE(has_text_starting(ui, "Active runtime ready · "));
    ui.click(probe(ui, "setup.forward").rect.centre());
    ui.frame();
    EXPECT_EQ(w.state.step, setup::SetupStep::Voices);
    // The voice list holds its rows in the step's first frame: as high as
    // its most, its first row inside it.
    const foundation::Rect list = probe(ui, "setup.voices").rect;
    EXPECT_EQ(list.height(), kVoicesMaxHeight);
    const foundation::Rect first = probe(ui, "setup.voice." + std::string(kFirstVoice)).rect;
    EXPECT_GE(first.min.y, list.min.y);
    EXPECT_LE(first.max.y, list.max.y);
    ui.frame();

    // Voices: the default voice ticked; another tick clears the terms.
    EXPECT_EQ(w.state.selected_models, std::set<std::string>{std::string(kDefaultVoice)});
    click(ui, "setup.terms_check");
    EXPECT_TRUE(w.state.voice_terms_accepted);
    click(ui, "setup.voice." + std::string(kFirstVoice));
    EXPECT_TRUE(w.state.selected_models.contains(std::string(kFirstVoice)));
    EXPECT_FALSE(w.state.voice_terms_accepted);
    click(ui, "setup.download_voices");
    EXPECT_EQ(w.actions.size(), 1u);
    click(ui, "setup.terms_check");
    click(ui, "setup.download_voices");
    ASSERT_EQ(w.actions.size(), 2u);
    const auto* voices = std::get_if<setup::InstallModels>(&w.actions[1]);
    ASSERT_NE(voices, nullptr);
    ASSERT_EQ(voices->requests.size(), 2u);
    EXPECT_EQ(voices->requests[0].model_id, kFirstVoice);
    EXPECT_EQ(voices->requests[0].assign_channel, score::MidiChannel{0});
    EXPECT_EQ(voices->requests[1].assign_channel, std::nullopt);

    // A voice lands: Ready with the two green lines.
    w.install_voice(kDefaultVoice);
    ui.frame();
    click(ui, "setup.forward");
    EXPECT_EQ(w.state.step, setup::SetupStep::Ready);
    bool runtime_line = false;
    bool voice_line = false;
    for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
        if (t.text.starts_with("Runtime · ") || t.text.starts_with("Voice · ")) {
            EXPECT_EQ(t.colour, kReadyColour) << t.text;
            (t.text.starts_with("Runtime") ? runtime_line : voice_line) = true;
        }
    }
    EXPECT_TRUE(runtime_line);
    EXPECT_TRUE(voice_line);
    click(ui, "setup.forward");
    ASSERT_EQ(w.actions.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<setup::RunFirstInference>(w.actions[2]));
}

TEST(SetupWizard, ClosingKeepsTheStateAndErrorsShowInTheFooter) {
    HeadlessUi ui;
    Wizard w;
    open(ui, w);

    // "Set up later" stays enabled while busy and closes the window.
    w.busy = true;
    w.status = "Working…";
    ui.frame();
    click(ui, "setup.later");
    EXPECT_FALSE(w.show);
    ui.frame();
    EXPECT_EQ(ui.probe("setup.window"), nullptr);

    // Reopened on the same step with the same ticks.
    w.busy = false;
    w.state.step = setup::SetupStep::Eula;
    w.state.eula_accepted = true;
    w.show = true;
    ui.frame();
    EXPECT_NE(ui.probe("setup.eula_check"), nullptr);
    EXPECT_TRUE(w.state.eula_accepted);

    // The footer: the error in the error colour, then the retry advice.
    w.state.error = "Install cast: download: SHA-256 mismatch";
    ui.frame();
    const std::optional<foundation::Text> error = text_op(ui, *w.state.error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->colour, ui.toolkit().theme.error);
    EXPECT_NE(ui.probe("setup.error"), nullptr);
    const std::optional<foundation::Text> retry =
        text_op(ui, "Retry after fixing the folder, network, or disk-space issue.");
    ASSERT_TRUE(retry);
    EXPECT_GT(retry->rect.min.y, error->rect.min.y);

    // The title bar's close button clears the flag.
    const foundation::Rect window = probe(ui, "setup.window").rect;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float bar = ImGui::GetFontSize() + (style.FramePadding.y * 2.0f);
    ui.click(ImVec2(window.max.x - style.FramePadding.x - (ImGui::GetFontSize() * 0.5f),
                    window.min.y + (bar * 0.5f)));
    EXPECT_FALSE(w.show);

    // A catalogue without voices: the Voices step draws an empty list, and
    // its download does nothing.
    const models::ModelCatalog empty;
    const std::vector<const runtime::catalog::RuntimeMetadata*> no_runtimes;
    const setup::SetupFrame frame{
        .settings = w.settings,
        .busy = false,
        .readiness = {},
        .status = {},
        .host_runtimes = no_runtimes,
        .catalog = empty,
        .paths = paths::AppPaths::portable(w.dir.path(), w.dir.path()),
    };
    setup::SetupState state = setup::initial_state(empty);
    state.step = setup::SetupStep::Voices;
    bool shown = true;
    std::optional<setup::SetupAction> action;
    ui.set_body([&] {
        if (auto answer = show_setup_window(shown, state, frame, w.launcher, w.repaint);
            answer.action) {
            action = answer.action;
        }
    });
    ui.frame();
    ui.frame();
    EXPECT_NE(ui.probe("setup.download_voices"), nullptr);
    for (const auto& [name, item] : ui.probes().items()) {
        EXPECT_FALSE(name.starts_with("setup.voice.")) << name;
    }
    click(ui, "setup.download_voices");
    EXPECT_FALSE(action);
}

}  // namespace
}  // namespace velmora::setup_ui
