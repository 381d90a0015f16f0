// The client driving the real engine program in studio mode on a fixture
// project of the test voice.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/engine/engine_child.hpp"
#include "velmora/engine/testing/fake_engine.hpp"

namespace velmora::engine {
namespace {

namespace vs = velmora::studio;
using diagnostics::ParsedLogLine;
using quorvantel::studio::testing::FixtureProject;

constexpr std::uint64_t kRevision = 1;  // the fixture's committed revision
// Shared by the stem, cancel and kill tests, so they differ only in what happens while the request
// runs.
const vs::RequestKind kStem = vs::RequestKind::EnsureStage{"voice-1", vs::Stage::Stem};

// Accepts exactly 64 lower-case hex digits, the text of 32 bytes; upper-case letters fail.
bool is_hex_id(const std::string& text) {
    return text.size() == 64 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// GoogleTest builds a new object for each test, so projects, engines and collected log lines are
// not shared between tests.
class EngineRealChild : public ::testing::Test {
  protected:
    void SetUp() override {
        auto fixture = FixtureProject::create();
        ASSERT_TRUE(fixture.has_value()) << fixture.error().display();
        fixture_.emplace(std::move(*fixture));
    }

    // Returns void because the ASSERT macros leave a function with a bare return. It must run
    // before request(), which uses `child_`.
    void start(ExchangeTimings timings = real_timings()) {
        const char* runtime = std::getenv("QUORVANTEL_ORT_LIB");
        ASSERT_NE(runtime, nullptr);
        // launch_for drops QUORVANTEL_ORT_LIB from the child's environment, so the runtime path
        // read above is handed over as an argument instead.
        auto child = EngineChild::start(testing::launch_for(QUORVANTEL_PROGRAM, timings),
                                        fixture_->project_path(), std::filesystem::path(runtime));
        ASSERT_TRUE(child.has_value()) << child.error().display();
        child_.emplace(std::move(*child));
        auto shaken = child_->handshake(kRevision);
        ASSERT_TRUE(shaken.has_value()) << shaken.error().display();
    }

    // Renders under the sanitisers are slow; the shutdown wait is the real one.
    static ExchangeTimings real_timings() {
        ExchangeTimings timings = testing::test_timings();
        // Raises the 10 s deadlines of test_timings(); its 10 ms slice and 5 ms exit poll stay as
        // they are.
        timings.deadlines.fill(std::chrono::seconds(120));
        timings.shutdown_wait = std::chrono::seconds(2);
        return timings;
    }

    // By default nothing cancels and events are ignored, but log lines are collected in `logs_`
    // whatever the caller passes.
    std::expected<EventList, EngineError> request(
        const vs::RequestKind& kind, const CancelProbe& cancel = [] { return CancelLevel::None; },
        const EventCallback& on_event = [](const vs::Event&) {}) {
        return child_->request_streaming(
            kRevision, kind, cancel, on_event,
            [this](const ParsedLogLine& line) { logs_.push_back(line); });
    }

    // Declared before `child_` and therefore destroyed after it: the engine is ended while its
    // project still exists.
    std::optional<FixtureProject> fixture_;
    std::optional<EngineChild> child_;
    std::vector<ParsedLogLine> logs_;
};

TEST_F(EngineRealChild, HandshakeNamesElevenCapabilities) {
    start();
    const std::optional<EngineInfo> info = child_->info();
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->engine_version, "0.1.0-beta.1");
    // Pins the exact number, so an engine that gains or loses a capability fails here until the
    // test follows.
    EXPECT_EQ(info->capabilities.size(), 11u);
}

TEST_F(EngineRealChild, KeepAliveCompletesWithoutAModelKeepAliveEvent) {
    start();
    const vs::RequestKind keep_alive = vs::RequestKind::ModelSectionsKeepAlive{
        {{"voice-1",
          std::nullopt,
          {vs::ModelSection::Timing, vs::ModelSection::Pitch, vs::ModelSection::Acoustic,
           vs::ModelSection::Vocoder}}}};
    auto events = request(keep_alive);
    ASSERT_TRUE(events.has_value()) << events.error().display();
    // The finished list ends with the event that closed the request, so back() is the one to
    // inspect.
    EXPECT_TRUE(events->back().kind.holds<vs::EventKind::Completed>());
    EXPECT_TRUE(std::ranges::none_of(
        *events, [](const vs::Event& e) { return e.kind.holds<vs::EventKind::ModelKeepAlive>(); }));
}

TEST_F(EngineRealChild, AStemGivesOneArtifactReadyAndItsAudioId) {
    start();
    auto events = request(kStem);
    ASSERT_TRUE(events.has_value()) << events.error().display();
    // Collecting the stages checks number and kind together: a second Stem or another stage would
    // both make the vector differ from {Stem}.
    std::vector<vs::Stage> ready;
    for (const vs::Event& event : *events) {
        if (const auto* artifact = event.kind.get_if<vs::EventKind::ArtifactReady>()) {
            ready.push_back(artifact->stage);
        }
    }
    EXPECT_EQ(ready, (std::vector<vs::Stage>{vs::Stage::Stem}));
    const auto* completed = events->back().kind.get_if<vs::EventKind::Completed>();
    ASSERT_NE(completed, nullptr);
    ASSERT_TRUE(completed->artifact_id.has_value());
    EXPECT_TRUE(is_hex_id(*completed->artifact_id)) << *completed->artifact_id;
}

TEST_F(EngineRealChild, ASoftCancelKeepsTheEngineAHardOneReplacesIt) {
    start();
    // The process id tells the two outcomes apart: it stays after a soft cancel and changes after
    // a hard one.
    const pid_t first = child_->pid();
    // The cancel may come too late for a short render: either way the engine
    // stays.
    auto soft = request(kStem, [] { return CancelLevel::Soft; });
    // error() is read only when there is no value: `||` stops at a success, and the streamed text
    // is evaluated only when the check fails.
    EXPECT_TRUE(soft.has_value() || soft.error().is<EngineError::Cancelled>())
        << soft.error().display();
    EXPECT_EQ(child_->pid(), first);

    auto hard = request(kStem, [] { return CancelLevel::Hard; });
    ASSERT_FALSE(hard.has_value());
    EXPECT_TRUE(hard.error().is<EngineError::Cancelled>()) << hard.error().display();
    EXPECT_NE(child_->pid(), first);
    // The replacement has already completed its handshake when the cancelled request returns.
    EXPECT_TRUE(child_->info().has_value());
}

TEST_F(EngineRealChild, AnEngineKilledMidRequestIsRestartedOnce) {
    start();
    const pid_t first = child_->pid();
    bool killed = false;
    auto events = request(
        kStem, [] { return CancelLevel::None; },
        [&](const vs::Event&) {
            // Strikes on the first event only. The callback runs again for later events, and by
            // then `first` may no longer name the engine.
            if (!killed) {
                killed = true;
                ::kill(first, SIGKILL);
            }
        });
    ASSERT_TRUE(events.has_value()) << events.error().display();
    EXPECT_TRUE(killed);
    EXPECT_NE(child_->pid(), first);
    // One line comes from the handshake in start(), which has no sink and whose line arrives with
    // the next request; the other comes from the restarted engine. A third would mean a second
    // restart.
    EXPECT_EQ(std::ranges::count_if(logs_,
                                    [](const ParsedLogLine& line) {
                                        return line.message.starts_with(
                                            "engine 0.1.0-beta.1; capabilities: ");
                                    }),
              2);
}

TEST_F(EngineRealChild, ReleaseEndsTheEngineWithoutAKill) {
    // A kill would only come after ten seconds.
    ExchangeTimings timings = real_timings();
    // Far above the 2 s limit checked below, so an engine that had to be killed would take about
    // 10 s and fail the test.
    timings.shutdown_wait = std::chrono::seconds(10);
    start(timings);
    const pid_t pid = child_->pid();
    const auto released = std::chrono::steady_clock::now();
    // Destroying the child ends the engine and waits for it, so the time measured covers the whole
    // shutdown.
    child_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - released, std::chrono::seconds(2));
    // Signal 0 delivers nothing and only asks whether the process exists. An exited child that
    // nobody has waited for still exists, so a failure here also shows that it was reaped.
    EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace velmora::engine
