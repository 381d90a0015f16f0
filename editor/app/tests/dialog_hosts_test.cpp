#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "app_fixture.hpp"
#include "velmora/app/dialog_hosts.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/discord_presence/transport.hpp"
#include "velmora/workers/task_coordinator.hpp"

namespace velmora::app {
namespace {

using testing::AppFixture;

// One job running behind the gate and the lane's 64 waiting: the next
// submission to the lane is refused.
void fill_lane(VelmoraApp& app, testing::LaneGate& gate, const workers::IoJob& job) {
    ASSERT_TRUE(app.jobs.io.submit_job(job));
    ASSERT_TRUE(gate.wait_started(1));
    for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
        ASSERT_TRUE(app.jobs.io.submit_job(job)) << i;
    }
}

const workers::IoJob kInstallJob = workers::InstallRuntime{"onnxruntime", "/nonexistent"};

using DialogHosts = AppFixture;

TEST_F(DialogHosts, CastsAnswers) {
    const auto app = start();
    app->panels.show_casts = true;
    app->settings.onboarding_seen = false;
    app_state::ModelDialogAnswer install;
    install.action = app_state::ModelDialogAction{
        app_state::ModelDialogAction::Install{models::ModelInstallRequest{"alto", data / "m", {}}}};
    handle_model_dialog_answer(*app, install);
    EXPECT_EQ(app->status, kReadingModelMetadata);
    EXPECT_TRUE(app->panels.show_casts);
    EXPECT_FALSE(app->settings.onboarding_seen);

    ASSERT_TRUE(gate->wait_started(1));
    for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
        ASSERT_TRUE(app->jobs.io.submit_job(kInstallJob)) << i;
    }
    handle_model_dialog_answer(*app, install);
    EXPECT_EQ(app->status, kBusyWait);
    EXPECT_TRUE(app->panels.show_casts);

    app_state::ModelDialogAnswer use;
    use.action = app_state::ModelDialogAction{app_state::ModelDialogAction::UseInstalled{
        "alto", "Alto", data / "models" / "alto", score::MidiChannel{2}}};
    handle_model_dialog_answer(*app, use);
    EXPECT_EQ(app->status, "Using Alto for V3");
    EXPECT_FALSE(app->panels.show_casts);
    EXPECT_TRUE(app->settings.onboarding_seen);
    EXPECT_EQ(app->settings.default_model_path, (data / "models" / "alto").string());

    // A close request, and the window's own close button, set it too.
    for (const bool close_request : {true, false}) {
        app->settings.onboarding_seen = false;
        app->panels.show_casts = close_request;  // the button has cleared it already
        app_state::ModelDialogAnswer closed;
        closed.close = close_request;
        handle_model_dialog_answer(*app, closed);
        EXPECT_FALSE(app->panels.show_casts);
        EXPECT_TRUE(app->settings.onboarding_seen) << close_request;
    }
    EXPECT_EQ(clamp_model_selection(5, 3), 2u);
    EXPECT_EQ(clamp_model_selection(1, 3), 1u);
    EXPECT_EQ(clamp_model_selection(4, 0), 0u);
}

// A refused runtime install used to leave the status line as it was.
TEST_F(DialogHosts, RefusedRuntimeInstallsAreReported) {
    const auto app = start();
    fill_lane(*app, *gate, kInstallJob);
    const std::string full = "Install task queue is full (capacity 64)";

    app->status = "before";
    handle_runtime_answer(*app, app_state::RuntimeAnswer{runtime::install::RuntimeInstallRequest{
                                                             "onnxruntime", data.path()},
                                                         std::nullopt});
    EXPECT_EQ(app->status, full);

    // The wizard's download changes active_runtime first; the refusal puts
    // it back and says why.
    app->settings.active_runtime = "onnxruntime";
    app->panels.show_setup = true;
    app->status = "before";
    app_state::SetupAnswer answer;
    answer.action = setup::SetupAction{setup::InstallRuntime{
        runtime::install::RuntimeInstallRequest{"onnxruntime-gpu", data.path()}}};
    handle_setup_answer(*app, answer);
    EXPECT_EQ(app->settings.active_runtime, "onnxruntime");
    EXPECT_EQ(app->status, full);
    EXPECT_TRUE(app->panels.show_setup);

    app_state::SetupAnswer close;
    close.close = true;
    handle_setup_answer(*app, close);
    EXPECT_FALSE(app->panels.show_setup);
}

using SettingsEffectsHost = AppFixture;

TEST_F(SettingsEffectsHost, TemplateRenderSettingsPresenceAndAudio) {
    const auto app = start();
    const std::string doc_template = app->document->meta.stem_export_template;

    // The template edit: one undo entry, unsaved, the status, no refresh marks.
    app->edit = {};
    const std::size_t depth = app->undo.undo_snapshots().size();
    main_window::SettingsSnapshot before = settings_snapshot(*app);
    apply_settings_effects(*app, main_window::settings_effects(
                                     before, settings_snapshot(*app),
                                     {false, false, std::string("{{channel}}.wav")}, doc_template));
    EXPECT_EQ(app->undo.undo_snapshots().size(), depth + 1);
    EXPECT_EQ(app->document->meta.stem_export_template, "{{channel}}.wav");
    EXPECT_EQ(app->edit, (app_state::EditFlags{.unsaved = true}));
    EXPECT_EQ(app->status, main_window::kTemplateUpdated);

    // Only snap_notes: nothing. One provider, or only the runtime: unsaved,
    // the sound stale and the next preview generation.
    struct Case {
        const char* what;
        void (*change)(settings::AppSettings&);
        bool render;
    };
    const Case cases[] = {
        {"snap_notes", [](settings::AppSettings& s) { s.snap_notes = !s.snap_notes; }, false},
        {"one provider",
         [](settings::AppSettings& s) { s.pitch_provider = settings::InferenceProvider::Cuda; },
         true},
        {"active_runtime alone",
         [](settings::AppSettings& s) { s.active_runtime = "onnxruntime-gpu"; }, true},
    };
    for (const Case& c : cases) {
        app->settings = settings();
        app->edit = {};
        const std::uint64_t generation = app->previews.preview_generation;
        before = settings_snapshot(*app);
        c.change(app->settings);
        apply_settings_effects(
            *app, main_window::settings_effects(before, settings_snapshot(*app), {}, doc_template));
        EXPECT_EQ(app->edit.unsaved, c.render) << c.what;
        EXPECT_EQ(app->edit.sound_stale, c.render) << c.what;
        EXPECT_EQ(app->previews.preview_generation, generation + (c.render ? 1 : 0)) << c.what;
        EXPECT_EQ(app->previews.timing_deadline.has_value(), c.render) << c.what;
    }

    // Presence on → silent without a worker: one is started in that mode;
    // the same mode again is not sent.
    presence_modes.clear();
    apply_presence(*app, settings::PresenceMode::Silent);
    apply_presence(*app, settings::PresenceMode::Silent);
    EXPECT_EQ(presence_modes, std::vector{discord_presence::PresenceMode::Silent});

    // Device "X" corrected to "": the output reopens on the default.
    app->settings = settings();
    app->settings.audio_device = "X";
    before = settings_snapshot(*app);
    app->settings.audio_device.clear();
    app->transport.playing = true;
    app->transport.playhead_tick = 480.0;
    apply_settings_effects(
        *app, main_window::settings_effects(before, settings_snapshot(*app), {}, doc_template));
    EXPECT_FALSE(app->transport.playing);
    EXPECT_EQ(app->transport.playhead_tick, 0.0);
    EXPECT_TRUE(app->transport.player.has_value());
    EXPECT_EQ(app->status, "Audio output: default / System default");

    // A device the backend lacks: no player.
    before = settings_snapshot(*app);
    app->settings.audio_device = "Nope";
    apply_settings_effects(
        *app, main_window::settings_effects(before, settings_snapshot(*app), {}, doc_template));
    EXPECT_FALSE(app->transport.player.has_value());
    EXPECT_TRUE(app->status.starts_with("Audio output unavailable: ")) << app->status;
}

// A Discord that is not there (the worker keeps running and retrying), or a
// transport that throws (the worker ends).
class NoDiscord final : public discord_presence::Transport {
  public:
    explicit NoDiscord(bool throws) : throws_(throws) {}
    std::expected<void, discord_presence::PresenceError> connect() override {
        if (throws_) {
            throw std::runtime_error("transport broke");
        }
        return std::unexpected(discord_presence::PresenceError::no_endpoint());
    }
    std::expected<void, discord_presence::PresenceError> write_frame(std::uint32_t,
                                                                     std::string_view) override {
        return {};
    }
    std::expected<discord_presence::Frame, discord_presence::PresenceError> read_frame() override {
        return discord_presence::Frame{};
    }
    std::expected<void, discord_presence::PresenceError> drop_pending_frames() override {
        return {};
    }
    void close() override {}

  private:
    bool throws_;
};

TEST_F(SettingsEffectsHost, PresenceSendsToALiveWorkerAndReplacesAnEndedOne) {
    diagnostics::set_panic_data_dir(data.path());
    const auto app = start();
    using discord_presence::PresenceMode;
    // A live worker is sent the mode; nothing is started.
    app->presence =
        discord_presence::spawn_worker_with(std::make_unique<NoDiscord>(false), PresenceMode::On);
    ASSERT_TRUE(app->presence);
    presence_modes.clear();
    apply_presence(*app, settings::PresenceMode::Silent);
    EXPECT_TRUE(presence_modes.empty());
    EXPECT_EQ(app->presence_mode, PresenceMode::Silent);
    EXPECT_TRUE(app->presence.has_value());

    // An ended worker (it throws on its first connection): send fails, so a
    // new one is started in the mode.
    app->presence =
        discord_presence::spawn_worker_with(std::make_unique<NoDiscord>(true), PresenceMode::On);
    ASSERT_TRUE(app->presence);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (app->presence->send(PresenceMode::On) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    apply_presence(*app, settings::PresenceMode::On);
    EXPECT_EQ(presence_modes, std::vector{PresenceMode::On});
    EXPECT_EQ(app->presence_mode, PresenceMode::On);
}

using SettingsAutosave = AppFixture;

TEST_F(SettingsAutosave, DecideSubmitAndRefusal) {
    const auto app = start();
    const auto now = std::chrono::steady_clock::now();
    const auto save_tasks = [&] {
        std::size_t n = 0;
        for (const auto& [id, record] : app->jobs.io.tasks().records()) {
            n += record.label == "Save settings" ? 1 : 0;
        }
        return n;
    };

    // Equal: the request is cleared, nothing submitted.
    app->settings_save.request_save();
    autosave_settings(*app, now);
    EXPECT_FALSE(app->settings_save.requested());
    EXPECT_EQ(save_tasks(), 0u);

    // Changed with autosave on: one job, and none more while it carries an
    // equal copy.
    app->settings.snap_notes = !app->settings.snap_notes;
    autosave_settings(*app, now);
    EXPECT_EQ(save_tasks(), 1u);
    ASSERT_TRUE(app->settings_save.pending());
    EXPECT_EQ(app->settings_save.pending()->copy, app->settings);
    autosave_settings(*app, now);
    EXPECT_EQ(save_tasks(), 1u);

    // Refused: the lane's error, tried again next frame.
    ASSERT_TRUE(gate->wait_started(1));
    for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
        ASSERT_TRUE(app->jobs.io.submit_job(workers::OpenProject{})) << i;
    }
    app->settings.autosave = false;
    app->settings_save.request_save();
    autosave_settings(*app, now);
    EXPECT_EQ(app->status, "Filesystem task queue is full (capacity 64)");
    EXPECT_TRUE(app->settings_save.requested());
    app->status.clear();
    autosave_settings(*app, now);
    EXPECT_EQ(app->status, "Filesystem task queue is full (capacity 64)");
}

}  // namespace
}  // namespace velmora::app
