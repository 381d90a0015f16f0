// The setup wizard, the runtime dialog and the cast window in the real frame
// over the fakes, one button change per frame. The lanes hold every job until
// the test answers it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "../app_fixture.hpp"
#include "../app_frame.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/runtime/host.hpp"
#include "velmora/setup/wizard_view.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace velmora::app {
namespace {

using testing::AppFrame;

namespace fs = std::filesystem;
using testing::note_on;

// The built-in catalogues' default voice, and a voice listed before it.
constexpr std::string_view kDefaultVoice = "PLACEHOLDER10";
// The name shown to the user; the cast and the status line carry this one, while folders and jobs
// go by the identifier.
constexpr std::string_view kDefaultVoiceName = "Placeholder Ten";
constexpr std::string_view kFirstVoice = "PLACEHOLDER01";

// Puts a voice on disk as an installed one: the info file first, then a small dummy file for each
// model part. A failed ASSERT leaves only this function, so the caller carries on after it.
void install_voice(const fs::path& models, std::string_view id) {
    const fs::path folder = models / id;
    fs::create_directories(folder);
    ASSERT_TRUE(base::write_file(folder / models::kInfoFile, "version = \"0.0.0\"\n"));
    for (const models::ModelPart part : models::kModelParts) {
        ASSERT_TRUE(base::write_file(folder / models::part_file(part), "weights"));
    }
}

// Drives the application through the window loop, where ui.frame() draws one whole application
// frame. Jobs stop at the gate until answer_installs() or TearDown() opens it, so a test can look
// at the state while a job is held. Tests click by probe name, wait with frames_until() for what
// the lanes bring about, and then check panels, settings and jobs.
class SetupWindows : public testing::AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        app = start();
        score::ScoreDocument& doc = app->make_document_unique();
        doc.notes = {note_on(0, 1, 0, 480), note_on(0, 2, 480, 960)};
        // The two notes above use 1 and 2, so the next free identifier is 3.
        doc.next_id = 3;
        // The active channel is the one the first voice download is later expected to be assigned
        // to.
        doc.active_channel = score::MidiChannel{0};
        app->undo.clear();
        app->edit = {};
        window = std::make_unique<AppFrame>(*app);
        loop = std::make_unique<ui_testing::HeadlessWindowLoop>(ui, platform, *window);
        // A new window is hidden in its first frame; documents fit their
        // height in the next ones.
        settle();
    }

    // The gate opens first, so a job still held there can end before the application goes. The
    // check allows for a SetUp that failed before the gate existed, since GoogleTest runs TearDown
    // even then.
    void TearDown() override {
        if (gate) {
            gate->open();
        }
        // Taken down in the reverse of the order they were built, as the loop refers to the window
        // and the window to the application. This is done by hand because the members themselves
        // would be destroyed only after AppFixture::TearDown has run.
        loop.reset();
        window.reset();
        app.reset();
        AppFixture::TearDown();
    }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            ui.frame();
        }
    }

    const foundation::ProbedItem* probe(std::string_view name) const { return ui.probe(name); }

    // A click at the centre of the item probed in the last frame, and the
    // frame that draws what it changed.
    void click(std::string_view name) {
        const foundation::ProbedItem* item = ui.probe(name);
        // A failure here returns from click() only; the test itself continues, and its next check
        // shows the step that did not happen.
        ASSERT_NE(item, nullptr) << name;
        ui.click(item->rect.centre());
        ui.frame();
        ui.frame();
    }

    // The wizard's view model of this state, its buttons' labels among it.
    [[nodiscard]] setup::WizardView view() const {
        // Computed afresh from the panel's state and the settings, not read from the screen, so it
        // also reflects a change that has not been drawn yet.
        const setup::SetupFrame frame =
            setup::SetupFrame::gather(app->settings, false, app->status);
        return setup::wizard_view(app->panels.setup, frame);
    }

    // Compares whole recorded texts, so a string that is only part of a longer line is not found.
    [[nodiscard]] bool drawn(std::string_view text) const {
        for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
            if (t.text == text) {
                return true;
            }
        }
        return false;
    }
    // For lines whose tail the test does not fix. Returns the first match itself, not just a yes,
    // so a caller can check its colour as well.
    [[nodiscard]] std::optional<foundation::Text> drawn_starting(std::string_view prefix) const {
        for (const foundation::Text& t : ui.recorder().all<foundation::Text>()) {
            if (t.text.starts_with(prefix)) {
                return t;
            }
        }
        return std::nullopt;
    }

    // Runs frames until `done` holds; false after twenty seconds.
    template <typename Done>
    bool frames_until(Done done) {
        // Measured on the real clock and not on the platform's test clock, because the jobs waited
        // for run on the lanes in real time.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            ui.frame();
        }
        // One more frame, so that what is probed or recorded afterwards shows the state in which
        // the condition came true.
        ui.frame();
        return true;
    }

    template <typename Job>
    [[nodiscard]] std::vector<Job> started() const {
        // Picks the jobs of one kind, in starting order, from those that have reached the gate.
        // Started does not mean finished: the runtime install is found here while the gate still
        // holds it.
        std::vector<Job> jobs;
        for (const workers::IoJob& job : gate->started_jobs()) {
            if (const auto* j = std::get_if<Job>(&job)) {
                jobs.push_back(*j);
            }
        }
        return jobs;
    }

    // No lane runs a job.
    [[nodiscard]] bool idle() const { return testing::all_lanes_idle(*app); }

    // Counts records whether or not the job has started. A duplicate waiting behind a held job
    // would show up here but not in started(), which is why the checks for a second click use this
    // one.
    [[nodiscard]] std::size_t labelled(std::string_view label) const {
        std::size_t n = 0;
        for (const auto& [id, record] : app->jobs.io.tasks().records()) {
            n += record.label == label ? 1 : 0;
        }
        return n;
    }

    // The lanes from now on: a runtime install puts the library in place, a
    // model install the voice's four parts, everything else is cancelled.
    void answer_installs() {
        gate->open_with([](const workers::IoJob& job) -> workers::IoResult {
            if (const auto* r = std::get_if<workers::InstallRuntime>(&job)) {
                // The library's place is built from the job's own folder and runtime identifier,
                // so a wrong value in the job would leave the runtime missing where the
                // application looks for it.
                const fs::path library =
                    r->runtimes_dir / r->runtime_id / runtime::HOST_ENTRY_LIBRARY;
                // Creates the parent of the library and not just the runtime's folder, so this
                // also works if the library's constant includes a subfolder.
                fs::create_directories(library.parent_path());
                (void)base::write_file(library, "library");
                return workers::RuntimeInstalled{{r->runtime_id, "1.24.1", library}};
            }
            if (const auto* m = std::get_if<workers::InstallModel>(&job)) {
                install_voice(m->models_dir, m->model_id);
                models::ModelInstallOutcome outcome;
                outcome.model_id = m->model_id;
                outcome.name = m->model_id;
                outcome.installed_path = m->models_dir / m->model_id;
                outcome.installed_parts.assign(models::kModelParts.begin(),
                                               models::kModelParts.end());
                // Hands back the channel the job came with, so the result still says which
                // channel, if any, is to get the voice.
                outcome.assign_channel = m->assign_channel;
                return workers::ModelInstalled{std::move(outcome)};
            }
            return workers::Cancelled{};
        });
    }

    // The title bar's close button, bound to the open flag.
    void close_wizard() {
        const foundation::ProbedItem* window = probe("setup.window");
        ASSERT_NE(window, nullptr);
        const ImGuiStyle& style = ImGui::GetStyle();
        const float bar = ImGui::GetFontSize() + (style.FramePadding.y * 2.0f);
        // With a font size of 13, padding of 4 by 3, a right edge at 700 and a top at 100, the
        // click goes to 689.5, 109.5.
        ui.click(ImVec2(window->rect.max.x - style.FramePadding.x - (ImGui::GetFontSize() * 0.5f),
                        window->rect.min.y + (bar * 0.5f)));
        ui.frame();
        EXPECT_EQ(probe("setup.window"), nullptr);
    }

    // Settings → Synthesis → "Setup…", then the settings window closed.
    void reopen_through_settings() {
        app->frame.show_settings = true;
        settle();
        click("settings.nav.synthesis");
        click("settings.page.synthesis.runtime_setup");
        EXPECT_TRUE(app->panels.show_setup);
        // Closed again because it could otherwise lie over the wizard and take the clicks meant
        // for it.
        app->frame.show_settings = false;
        settle();
        EXPECT_NE(probe("setup.window"), nullptr);
    }

    [[nodiscard]] fs::path models_dir() const { return app->settings.models_directory; }

    ui_testing::HeadlessUi ui;
    std::unique_ptr<VelmoraApp> app;
    std::unique_ptr<AppFrame> window;
    std::unique_ptr<ui_testing::HeadlessWindowLoop> loop;
};

// One continuous session: each block starts from the wizard step, ticks and jobs the block before
// it left, so the blocks cannot be reordered or run alone.
TEST_F(SetupWindows, TheWizardFromWelcomeToReadyAndBackThroughSettings) {
    ASSERT_TRUE(app->panels.show_setup);
    ASSERT_NE(probe("setup.window"), nullptr);
    {
        SCOPED_TRACE("Set up later closes the wizard; Settings → Setup… reopens it");
        EXPECT_EQ(view().navigation.back_label, "Set up later");
        click("setup.later");
        EXPECT_FALSE(app->panels.show_setup);
        EXPECT_EQ(probe("setup.window"), nullptr);
        reopen_through_settings();
        EXPECT_EQ(app->panels.setup.step, setup::SetupStep::Welcome);
    }
    {
        SCOPED_TRACE("Get started leads to EULA, whose Continue waits for the tick");
        EXPECT_EQ(view().navigation.forward_label, "Get started");
        click("setup.forward");
        EXPECT_EQ(app->panels.setup.step, setup::SetupStep::Eula);
        EXPECT_EQ(view().navigation.forward_label, "Continue");
        // Clicked before the tick on purpose: the step must stay at Eula. The same click after the
        // tick moves on to Onnx.
        click("setup.forward");
        EXPECT_EQ(app->panels.setup.step, setup::SetupStep::Eula);
        click("setup.eula_check");
        click("setup.forward");
        EXPECT_EQ(app->panels.setup.step, setup::SetupStep::Onnx);
    }
    {
        SCOPED_TRACE("ONNX: the chooser, the version line and the licence link");
        EXPECT_TRUE(drawn("cpu (1.24.1)"));
        EXPECT_TRUE(drawn_starting("Version 1.24.1 · tar_gz · "));
        click("setup.runtime_license");
        EXPECT_EQ(platform.launcher.opened,
                  std::vector<std::string>{std::string(setup::onnx_runtime_license_url)});
    }
    {
        SCOPED_TRACE("Download: one Install runtime job, the status with the spinner");
        // Emptied so that a request found below was made after this point. The spinner needs such
        // requests to keep turning while no input arrives.
        platform.repaint.after_requests.clear();
        click("setup.download_runtime");
        ASSERT_TRUE(gate->wait_started(1));
        // The wait above is met by a job of any kind; this one insists on the runtime install
        // itself.
        ASSERT_TRUE(frames_until([&] { return !started<workers::InstallRuntime>().empty(); }));
        EXPECT_EQ(started<workers::InstallRuntime>().size(), 1U);
        EXPECT_EQ(labelled("Install runtime"), 1U);
        EXPECT_EQ(app->status, "Downloading and verifying ONNX Runtime…");
        EXPECT_NE(probe("setup.status"), nullptr);
        EXPECT_FALSE(platform.repaint.after_requests.empty());
    }
    {
        SCOPED_TRACE("While busy no button works");
        for (const char* name : {"setup.download_runtime", "setup.back", "setup.forward"}) {
            // A button that is not drawn while busy passes as well; click() would report it as
            // missing.
            if (probe(name) != nullptr) {
                click(name);
            }
        }
        EXPECT_EQ(app->panels.setup.step, setup::SetupStep::Onnx);
        EXPECT_EQ(labelled("Install runtime"), 1U);
    }
    // From here the held install is answered too, which lets the wizard reach its ready line.
    answer_installs();
    ASSERT_TRUE(
        frames_until([&] { return drawn_starting("Active runtime ready · ").has_value(); }));
    {
        SCOPED_TRACE("Voices: the default ticked, another tick clears the terms, download");
        // The ready line can appear while a lane is still working, and the wizard's buttons do
        // nothing while it is busy, so the test waits for the lanes before clicking on.
        ASSERT_TRUE(frames_until([&] { return idle(); }));
        click("setup.forward");
        ASSERT_EQ(app->panels.setup.step, setup::SetupStep::Voices);
        EXPECT_EQ(app->panels.setup.selected_models,
                  std::set<std::string>{std::string(kDefaultVoice)});
        click("setup.terms_check");
        EXPECT_TRUE(app->panels.setup.voice_terms_accepted);
        // The terms were accepted for one voice only. A changed selection takes the acceptance
        // back, so the box has to be ticked again before the download.
        click("setup.voice." + std::string(kFirstVoice));
        EXPECT_FALSE(app->panels.setup.voice_terms_accepted);
        click("setup.terms_check");
        const setup::WizardView voices = view();
        ASSERT_TRUE(std::holds_alternative<setup::VoicesView>(voices.body));
        EXPECT_EQ(std::get<setup::VoicesView>(voices.body).download_label,
                  "Download 2 selected voice(s)");
        click("setup.download_voices");
        ASSERT_TRUE(frames_until([&] { return !started<workers::InstallModel>().empty(); }));
        const workers::InstallModel first = started<workers::InstallModel>().front();
        // The default voice was ticked first, yet the other one is installed first, so the order
        // of ticking does not decide. Only this first job carries a channel; the second has none
        // and so does not ask to replace the voice just assigned.
        EXPECT_EQ(first.model_id, kFirstVoice);
        EXPECT_EQ(first.assign_channel, score::MidiChannel{0});
        ASSERT_TRUE(frames_until([&] { return started<workers::InstallModel>().size() == 2; }));
        EXPECT_EQ(started<workers::InstallModel>()[1].assign_channel, std::nullopt);
        ASSERT_TRUE(frames_until([&] {
            // Both conditions are needed. The info file is written before the parts, so its
            // presence alone does not show that the install is complete, and an idle lane alone
            // does not show that the files are there.
            return app->jobs.io.lane_of(workers::TaskLane::Install).idle() &&
                   fs::exists(models_dir() / kDefaultVoice / models::kInfoFile);
        }));
    }
    {
        SCOPED_TRACE("Ready: the green runtime and voice lines");
        // The install's result, which names the voice in the settings,
        // comes on a later frame; a loaded machine draws several first, and
        // a click may land on the frame the result changes the step's page.
        ASSERT_TRUE(frames_until([&] {
            if (app->panels.setup.step != setup::SetupStep::Ready &&
                view().navigation.forward_enabled) {
                click("setup.forward");
            }
            // Read again after the click, which draws frames of its own and may already have
            // reached Ready. No click is sent once the step is Ready.
            return app->panels.setup.step == setup::SetupStep::Ready;
        }));
        for (const std::string_view prefix : {"Runtime · ", "Voice · "}) {
            const std::optional<foundation::Text> line = drawn_starting(prefix);
            ASSERT_TRUE(line) << prefix;
            EXPECT_EQ(line->colour, (foundation::Rgba{52, 211, 153})) << prefix;
        }
    }
    {
        SCOPED_TRACE("The close button closes; Settings → Setup… reopens the same step");
        // A copy, because the panel's own set is compared with it after the window has been closed
        // and reopened.
        const std::set<std::string> ticks = app->panels.setup.selected_models;
        close_wizard();
        EXPECT_FALSE(app->panels.show_setup);
        reopen_through_settings();
        EXPECT_EQ(app->panels.setup.step, setup::SetupStep::Ready);
        EXPECT_EQ(app->panels.setup.selected_models, ticks);
    }
}

// The gate stays shut throughout this test, so the dialog is checked while its install job is
// still held.
TEST_F(SetupWindows, TheRuntimeDialogStaysOpenAfterInstall) {
    app->panels.show_setup = false;
    app->frame.show_runtime = true;
    settle();
    ASSERT_NE(probe("runtime.window"), nullptr);
    click("runtime.install");
    ASSERT_TRUE(frames_until([&] { return !started<workers::InstallRuntime>().empty(); }));
    const workers::InstallRuntime job = started<workers::InstallRuntime>().front();
    EXPECT_EQ(job.runtime_id, "onnxruntime");
    EXPECT_EQ(job.runtimes_dir, fs::path(app->settings.runtime_directory));
    EXPECT_TRUE(app->frame.show_runtime);
    EXPECT_NE(probe("runtime.window"), nullptr);
    // Busy: a second click queues nothing.
    click("runtime.install");
    EXPECT_EQ(labelled("Install runtime"), 1U);
}

TEST_F(SetupWindows, UseInstalledCastsTheVoiceAndClosesTheWindow) {
    // The voice is on disk before the cast window is first drawn, so the button has an installed
    // voice to use and no download is involved.
    install_voice(models_dir(), kDefaultVoice);
    app->panels.show_setup = false;
    app->panels.show_casts = true;
    // Set to false so that the last check proves that using the voice turns it on.
    app->settings.onboarding_seen = false;
    settle();
    ASSERT_NE(probe("casts.window"), nullptr);
    ASSERT_EQ(app->document->casts[0].name, "Cast 1");
    click("casts.use_installed");
    EXPECT_FALSE(app->panels.show_casts);
    EXPECT_EQ(probe("casts.window"), nullptr);
    EXPECT_EQ(app->status, "Using " + std::string(kDefaultVoiceName) + " for V1");
    EXPECT_EQ(app->document->casts[0].name, kDefaultVoiceName);
    EXPECT_TRUE(app->settings.onboarding_seen);
}

// Each block closes its window before the next one opens its own, so every result belongs to a
// single window. Space is pressed twice where it plays, which leaves the transport stopped for the
// checks that follow.
TEST_F(SetupWindows, TheShortcutGateFollowsTheWindows) {
    {
        SCOPED_TRACE("The wizard open: Space plays");
        ASSERT_TRUE(app->panels.show_setup);
        ui.key(ImGuiKey_Space);
        EXPECT_TRUE(app->transport.playing);
        ui.key(ImGuiKey_Space);
        EXPECT_FALSE(app->transport.playing);
        app->panels.show_setup = false;
    }
    {
        SCOPED_TRACE("The runtime dialog open: Space plays; typing in Directory fires nothing");
        app->frame.show_runtime = true;
        settle();
        ui.key(ImGuiKey_Space);
        EXPECT_TRUE(app->transport.playing);
        ui.key(ImGuiKey_Space);
        EXPECT_FALSE(app->transport.playing);
        const std::string before = app->settings.runtime_directory;
        click("runtime.directory");
        // A click in the middle of the field may put the cursor inside the path; End moves it
        // behind the last character, so the typed text is appended.
        ui.key(ImGuiKey_End);
        ui.text(" b");
        // Sent as a key without text: it must neither start playback nor change the field, so the
        // directory still ends in exactly " b".
        ui.key(ImGuiKey_Space);
        ui.frame();
        EXPECT_FALSE(app->transport.playing);
        EXPECT_EQ(app->settings.runtime_directory, before + " b");
        // Gives up the field's keyboard focus before the next block. The directory is compared
        // before this, since Escape makes an ImGui text field go back to its earlier text.
        ui.key(ImGuiKey_Escape);
        app->frame.show_runtime = false;
        ui.frame();
    }
    {
        SCOPED_TRACE("Casts open: Space does nothing");
        app->panels.show_casts = true;
        settle();
        ui.key(ImGuiKey_Space);
        // Unlike the wizard and the runtime dialog, the cast window keeps Space from reaching the
        // transport.
        EXPECT_FALSE(app->transport.playing);
    }
}

}  // namespace
}  // namespace velmora::app
