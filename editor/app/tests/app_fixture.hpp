#pragma once

// What every test of the application object runs over: VELMORA_PORTABLE_DIR
// names a scratch data folder with lang.vi.test under "plugins"; the window's
// services are ui_testing's fakes, the audio backend plays into a scripted
// stream, the lanes run every job through a gate the test opens, and the
// presence spawner only records the mode it was asked for.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "job_limit.hpp"
#include "velmora/app/app_services.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/playback/testing/fake_backend.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/testlang/test_language.hpp"
#include "velmora/ui_testing/fake_platform.hpp"

namespace velmora::app::testing {

// Holds every job the lanes run until opened; keeps the jobs that began.
class LaneGate {
  public:
    workers::IoResult run(const workers::IoJob& job) {
        std::unique_lock lock(mutex_);
        ++started_;
        started_jobs_.push_back(job);
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        return answer_ ? answer_(job) : workers::IoResult{workers::Cancelled{}};
    }
    void open() {
        const std::scoped_lock lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Opens the gate with every job from now on answered by `answer`
    // (called on the lane's thread), instead of cancelled.
    void open_with(std::function<workers::IoResult(const workers::IoJob&)> answer) {
        const std::scoped_lock lock(mutex_);
        answer_ = std::move(answer);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until `count` jobs began; false past the job limit.
    bool wait_started(int count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kJobLimit, [&] { return started_ >= count; });
    }

    // The jobs that began, in order.
    std::vector<workers::IoJob> started_jobs() {
        const std::scoped_lock lock(mutex_);
        return started_jobs_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    std::vector<workers::IoJob> started_jobs_;
    std::function<workers::IoResult(const workers::IoJob&)> answer_;
    bool open_ = false;
};

// Holds the preview worker's phone plans until opened, so that no answer
// comes while a test counts the frames asked for; the program's planner
// then plans. Opens when dropped. A plan still held when the application
// drops (a test that ended early) goes on past the job limit, since the
// drop waits for the plan under way.
class PlanHold {
  public:
    explicit PlanHold(std::optional<workers::preview::PreviewPlanner>& planner) {
        planner = [state = state_](const score::ScoreDocument& doc, score::MidiChannel channel,
                                   const project::VocalRenderSettings& settings) {
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait_for(lock, kJobLimit, [&] { return state->open; });
            }
            return project::vocal_render_source_with_settings(doc, channel, settings);
        };
    }
    PlanHold(const PlanHold&) = delete;
    PlanHold& operator=(const PlanHold&) = delete;
    ~PlanHold() { open(); }

    void open() {
        const std::scoped_lock lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A note of key 60 on a channel.
inline score::Note note_on(std::uint8_t channel, std::uint64_t id, std::uint32_t start,
                           std::uint32_t end) {
    score::Note n;
    n.id = score::NoteId{id};
    n.channel = score::MidiChannel{channel};
    n.start_tick = start;
    n.end_tick = end;
    n.midi = 60;
    return n;
}

// An edit as an action makes one: `change` on the document made unique,
// within the action's undo step, which the document's new values complete.
template <class Change>
void edit_step(VelmoraApp& app, Change&& change) {
    const VelmoraApp::Checkpoint step = app.checkpoint();
    std::forward<Change>(change)(app.make_document_unique());
}

// Whether no lane of the application's job worker runs or holds a job.
inline bool all_lanes_idle(const VelmoraApp& app) {
    for (const workers::TaskLane lane :
         {workers::TaskLane::Filesystem, workers::TaskLane::Engine, workers::TaskLane::Install}) {
        if (!app.jobs.io.lane_of(lane).idle()) {
            return false;
        }
    }
    return true;
}

class AppFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* before = std::getenv(paths::portable_variable.data())) {
            saved_portable_ = before;
        }
        ASSERT_EQ(::setenv(paths::portable_variable.data(), data.path().c_str(), 1), 0);
        auto installed = testlang::install(data / "plugins");
        ASSERT_TRUE(installed) << installed.error().message();
    }

    void TearDown() override {
        if (gate) {
            gate->open();
        }
        if (saved_portable_) {
            ::setenv(paths::portable_variable.data(), saved_portable_->c_str(), 1);
        } else {
            ::unsetenv(paths::portable_variable.data());
        }
    }

    // The defaults of this data folder, on one processor.
    static settings::AppSettings settings() {
        return settings::defaults_for(paths::AppPaths::discover(), 1);
    }

    AppServices services() {
        std::shared_ptr<LaneGate> lanes = gate;
        return AppServices{
            platform.services(),
            backend,
            [lanes](const workers::IoJob& job, workers::IoJobContext&) { return lanes->run(job); },
            [this](discord_presence::PresenceMode mode) {
                presence_modes.push_back(mode);
                return std::optional<discord_presence::DiscordPresence>();
            },
            demo_midi,
            preview_planner,
        };
    }

    std::unique_ptr<VelmoraApp> start(
        const settings::AppSettings& s = settings(),
        const std::optional<std::filesystem::path>& document = std::nullopt) {
        return VelmoraApp::with_settings(s, document, services());
    }

    static playback::testing::FakeScript speakers() {
        playback::testing::FakeScript script;
        script.devices = {playback::AudioDevice{"Speakers", true, false}};
        script.default_device = 0;
        return script;
    }

    test_support::ScratchFolder data;
    ui_testing::FakePlatform platform;
    std::shared_ptr<playback::testing::FakeBackend> backend =
        std::make_shared<playback::testing::FakeBackend>(speakers());
    std::shared_ptr<LaneGate> gate = std::make_shared<LaneGate>();
    std::vector<discord_presence::PresenceMode> presence_modes;
    std::span<const std::uint8_t> demo_midi = embedded_demo_midi();
    // The preview worker's planner; the program's when absent.
    std::optional<workers::preview::PreviewPlanner> preview_planner;

  private:
    std::optional<std::string> saved_portable_;
};

}  // namespace velmora::app::testing
