// The request exchange against the scripted fake: deadlines, cancellation,
// restarts, foreign and malformed events.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/engine/engine_child.hpp"
#include "velmora/engine/testing/fake_engine.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
namespace vs = velmora::studio;
using diagnostics::ParsedLogLine;
using testing::FakeProjects;

const vs::RequestKind kStem = vs::RequestKind::EnsureStage{"voice-1", vs::Stage::Stem};
// The scripts below change only EnsureStage, so this request gets a normal answer and serves to
// show that the engine still works after a disturbed one.
const vs::RequestKind kKeepAlive = vs::RequestKind::ModelSectionsKeepAlive{};

CancelLevel no_cancel() {
    return CancelLevel::None;
}

// Request and job numbers count up from 1 through a test and go on across restarts. The handshake
// in start() takes request-1, so the first request() is request-2. That is what the expected ids
// below rest on.
class EngineExchange : public ::testing::Test {
  protected:
    // Starts the fake on a project with `script`, not yet handshaken.
    void launch(std::string_view script, ExchangeTimings timings = testing::test_timings()) {
        // project() writes the script while the arguments are evaluated, so it is on disk before
        // the fake starts.
        auto started =
            EngineChild::start(testing::launch_for(testing::fake_engine_program(), timings),
                               projects_.project("p.velmora", script), std::nullopt);
        ASSERT_TRUE(started.has_value()) << started.error().display();
        // When launch() is called twice in a test, the new fake is already running when emplace
        // destroys the old one.
        child_.emplace(std::move(*started));
    }
    void start(std::string_view script, ExchangeTimings timings = testing::test_timings()) {
        launch(script, timings);
        // Handshakes at revision 0, while request() uses 1. A handshake after a restart carries
        // the revision of the interrupted request, so the two can be told apart in the record.
        auto shaken = child_->handshake(0);
        ASSERT_TRUE(shaken.has_value()) << shaken.error().display();
    }

    std::expected<EventList, EngineError> request(const vs::RequestKind& kind,
                                                  const CancelProbe& cancel = no_cancel) {
        return child_->request_streaming(
            1, kind, cancel, [this](const vs::Event&) { ++callbacks_; },
            [this](ParsedLogLine line) { logs_.push_back(std::move(line)); });
    }

    // The client's lines at `level` seen by the sink so far.
    std::vector<std::string> client_lines(base::LogLevel level) const {
        std::vector<std::string> out;
        for (const ParsedLogLine& line : logs_) {
            // The target keeps out lines that did not come from the client itself, even at the
            // same level.
            if (line.level == level && line.target == std::string(kClientLogTarget)) {
                out.push_back(line.message);
            }
        }
        return out;
    }

    // Every request recorded by any fake of the test, "PID" left out.
    std::vector<std::string> requests() const {
        // The fakes of a test share one record file, so the list runs on across restarts. "812
        // request-2 job-2 1 EnsureStage" becomes "request-2 job-2 1 EnsureStage": request, job,
        // revision, kind. Records that are not requests are dropped.
        std::vector<std::string> out;
        for (const std::string& line : projects_.record()) {
            const std::string text = line.substr(line.find(' ') + 1);
            if (text.starts_with("request-")) {
                out.push_back(text);
            }
        }
        return out;
    }

    FakeProjects projects_;
    std::optional<EngineChild> child_;
    std::vector<ParsedLogLine> logs_;
    int callbacks_ = 0;
};

TEST_F(EngineExchange, AWrongOrMissingHandshakeIsAProtocolMismatch) {
    struct Case {
        std::string script;
        std::string message;
    };
    // The first fake reports another version, the second never acknowledges; both must give the
    // same failure code, told apart by the message.
    const std::vector<Case> cases = {
        {"version 0.1.0-beta.2\n",
         "incompatible Quorvantel engine 0.1.0-beta.2; Velmora 0.1.0-beta.1 requires the matching "
         "engine binary"},
        {"no-handshake-ready\n", "engine did not acknowledge the studio handshake"},
    };
    for (const Case& c : cases) {
        // Uses launch() because start() would treat the failed handshake as a failure of the test.
        launch(c.script);
        auto shaken = child_->handshake(0);
        ASSERT_FALSE(shaken.has_value());
        const auto* failed = shaken.error().get_if<EngineError::Failed>();
        ASSERT_NE(failed, nullptr) << shaken.error().display();
        EXPECT_EQ(failed->code, vs::FailureCode::ProtocolMismatch);
        EXPECT_EQ(failed->message, c.message);
        // A refused handshake must not leave engine information behind.
        EXPECT_FALSE(child_->info().has_value());
    }
}

TEST_F(EngineExchange, EveryAnswerRestartsTheDeadline) {
    ExchangeTimings timings = testing::test_timings();
    // The 20 progress events come 50 ms apart and take about a second in all, five times this
    // deadline. The request can succeed only if each event starts the 200 ms anew.
    timings.deadline_of<vs::RequestKind::EnsureStage>() = std::chrono::milliseconds(200);
    start("on EnsureStage progress 20 50\n", timings);

    // Calls the client directly because request() always sends revision 1; the 7 must show up as
    // "rev=7" in the log.
    auto events = child_->request_streaming(
        7, kStem, no_cancel, [this](const vs::Event&) { ++callbacks_; },
        [this](ParsedLogLine line) { logs_.push_back(std::move(line)); });
    ASSERT_TRUE(events.has_value()) << events.error().display();
    EXPECT_EQ(events->size(), 22u);  // Accepted, 20 progress events, Completed
    EXPECT_EQ(callbacks_, 22);
    EXPECT_TRUE(events->back().kind.holds<vs::EventKind::Completed>());

    const std::vector<std::string> debug = client_lines(base::LogLevel::Debug);
    EXPECT_TRUE(std::ranges::any_of(
        debug, [](const std::string& l) { return l.starts_with("send request-2 rev=7 "); }));
    // One received line for each of the 22 events, so none is logged twice or left out.
    EXPECT_EQ(std::ranges::count_if(
                  debug, [](const std::string& l) { return l.starts_with("recv request-2 "); }),
              22);
    // The handshake in start() logged this line without a sink, and it is handed to the first
    // request that has one. The fake names no capabilities, so the text ends after the colon.
    EXPECT_TRUE(std::ranges::any_of(client_lines(base::LogLevel::Info), [](const std::string& l) {
        return l == "engine 0.1.0-beta.1; capabilities: ";
    }));
}

TEST_F(EngineExchange, ASilentEngineTimesOutAndIsRestarted) {
    ExchangeTimings timings = testing::test_timings();
    timings.deadline_of<vs::RequestKind::EnsureStage>() = std::chrono::milliseconds(200);
    start("on EnsureStage silent\n", timings);
    const pid_t first = child_->pid();

    auto events = request(kStem);
    ASSERT_FALSE(events.has_value());
    EXPECT_TRUE(events.error().is<EngineError::TimedOut>()) << events.error().display();
    EXPECT_NE(child_->pid(), first);
    ASSERT_TRUE(child_->info().has_value());

    // A normal request on the replacement shows that it is usable and that nothing from the silent
    // request is left over to be warned about.
    ASSERT_TRUE(request(kKeepAlive).has_value());
    EXPECT_TRUE(client_lines(base::LogLevel::Warn).empty());
    // Unlike after a crash, the timed-out EnsureStage is not sent again: request-3 is the new
    // engine's handshake and request-4 is already the keep-alive.
    EXPECT_EQ(requests(),
              (std::vector<std::string>{
                  "request-1 job-1 0 Handshake { client_name: \"velmora\", "
                  "client_version: \"0.1.0-beta.1\" }",
                  "request-2 job-2 1 EnsureStage { track_id: \"voice-1\", stage: Stem }",
                  "request-3 job-3 1 Handshake { client_name: \"velmora\", "
                  "client_version: \"0.1.0-beta.1\" }",
                  "request-4 job-4 1 ModelSectionsKeepAlive { models: [] }",
              }));
}

TEST_F(EngineExchange, LateEventsAreCountedByTheNextRequest) {
    ExchangeTimings timings = testing::test_timings();
    // Ends before the 400 ms after which the fake answers. Only EnsureStage is shortened, so the
    // keep-alive keeps its 10 s and is still waiting when the late events arrive.
    timings.deadline_of<vs::RequestKind::EnsureStage>() = std::chrono::milliseconds(150);
    start("on EnsureStage late 400\n", timings);
    const auto sink = [this](ParsedLogLine line) { logs_.push_back(std::move(line)); };
    const auto ignore = [](const vs::Event&) {};

    // request_once() leaves the engine running after a timeout, where request_streaming() would
    // replace it and the late events would be lost with the old process.
    auto late = child_->request_once(child_->next_request(1, kStem), 1, no_cancel, ignore, sink);
    ASSERT_FALSE(late.has_value());
    EXPECT_TRUE(late.error().is<EngineError::TimedOut>());

    auto next =
        child_->request_once(child_->next_request(1, kKeepAlive), 1, no_cancel, ignore, sink);
    ASSERT_TRUE(next.has_value()) << next.error().display();
    EXPECT_EQ(client_lines(base::LogLevel::Warn),
              (std::vector<std::string>{"ignored 2 event(s) belonging to an earlier request"}));
}

TEST_F(EngineExchange, ACrashedEngineIsRestartedAndTheRequestRepeatedOnce) {
    start("on EnsureStage crash-once\n");
    auto events = request(kStem);
    ASSERT_TRUE(events.has_value()) << events.error().display();
    // The events returned are those of the repeated request, which got a new id: 1 is the
    // handshake, 2 the crashed request, 3 the new handshake, 4 the repeat.
    EXPECT_EQ(events->back().request_id, "request-4");
    const std::vector<std::string> sent = requests();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(sent[1].starts_with("request-2 job-2 1 EnsureStage"));
    EXPECT_TRUE(sent[2].starts_with("request-3 job-3 1 Handshake"));
    EXPECT_TRUE(sent[3].starts_with("request-4 job-4 1 EnsureStage"));
}

TEST_F(EngineExchange, ASecondCrashIsExited) {
    start("on EnsureStage crash\n");
    auto events = request(kStem);
    ASSERT_FALSE(events.has_value());
    EXPECT_TRUE(events.error().is<EngineError::Exited>()) << events.error().display();
    // Handshake, request, handshake, repeat. A fifth entry would mean that the client had
    // restarted again after the second crash.
    EXPECT_EQ(requests().size(), 4u);
}

TEST_F(EngineExchange, ACrashWhileCancellingIsCancelledWithoutARestart) {
    // The 100 ms before the crash give the client time to probe and see the cancel first.
    start("on EnsureStage crash-after 100\n");
    const pid_t pid = child_->pid();
    auto events = request(kStem, [] { return CancelLevel::Soft; });
    ASSERT_FALSE(events.has_value());
    EXPECT_TRUE(events.error().is<EngineError::Cancelled>()) << events.error().display();
    // The same id here means that no replacement was started; the single handshake counted below
    // confirms it.
    EXPECT_EQ(child_->pid(), pid);
    const std::vector<std::string> sent = requests();
    EXPECT_EQ(std::ranges::count_if(
                  sent, [](const std::string& l) { return l.find("Handshake") != l.npos; }),
              1);
}

TEST_F(EngineExchange, ASoftCancelSendsOneCancelJob) {
    start("on EnsureStage wait-cancel\n");
    int probes = 0;
    auto events = request(kStem, [&] {
        ++probes;
        return CancelLevel::Soft;
    });
    ASSERT_FALSE(events.has_value());
    EXPECT_TRUE(events.error().is<EngineError::Cancelled>()) << events.error().display();
    // The probe is asked repeatedly and answers Soft every time, yet only one CancelJob may be
    // sent.
    EXPECT_GT(probes, 1);
    const std::vector<std::string> sent = requests();
    EXPECT_EQ(std::ranges::count_if(
                  sent, [](const std::string& l) { return l.find("CancelJob") != l.npos; }),
              1);
    // The cancel is a request with its own ids; its target is job-2, the job of the EnsureStage
    // request.
    EXPECT_EQ(sent.back(), "request-3 job-3 1 CancelJob { target_job_id: \"job-2\" }");

    // Its answers, Accepted and "not active", come after the job ended.
    ASSERT_TRUE(request(kKeepAlive).has_value());
    EXPECT_EQ(client_lines(base::LogLevel::Warn),
              (std::vector<std::string>{"ignored 2 event(s) belonging to an earlier request"}));
}

TEST_F(EngineExchange, AHardCancelKillsAndRestartsTheEngine) {
    start("on EnsureStage ignore-cancel\n");
    const pid_t pid = child_->pid();
    int probes = 0;
    // Probes one to four ask softly and the fifth asks for a hard cancel. The soft stage sends a
    // CancelJob, which the fake ignores, so only the kill can end the request.
    auto events =
        request(kStem, [&] { return ++probes < 5 ? CancelLevel::Soft : CancelLevel::Hard; });
    ASSERT_FALSE(events.has_value());
    EXPECT_TRUE(events.error().is<EngineError::Cancelled>()) << events.error().display();
    EXPECT_NE(child_->pid(), pid);
    EXPECT_TRUE(child_->info().has_value());
    const std::vector<std::string> sent = requests();
    // Handshake, EnsureStage, CancelJob, then the new engine's handshake. The cancelled request is
    // not repeated.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_TRUE(sent[2].starts_with("request-3 job-3 1 CancelJob"));
    EXPECT_TRUE(sent[3].starts_with("request-4 job-4 1 Handshake"));
}

TEST_F(EngineExchange, AnEngineFailureKeepsItsCodeAndMessage) {
    start("on EnsureStage fail StaleRevision m\n");
    auto events = request(kStem);
    ASSERT_FALSE(events.has_value());
    EXPECT_EQ(events.error().display(), "engine failed (StaleRevision): m");
    // A failure reported by the engine is an answer, not a crash: there is no restart and no
    // repeat after the handshake and the request.
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(EngineExchange, MalformedFramesAreWarnedAndSkipped) {
    start("on EnsureStage malformed 3\n");
    // Bad frames cost a warning each but do not end the request, which still completes on the same
    // engine.
    ASSERT_TRUE(request(kStem).has_value());
    const std::vector<std::string> warnings = client_lines(base::LogLevel::Warn);
    ASSERT_EQ(warnings.size(), 3u);
    for (const std::string& warning : warnings) {
        EXPECT_TRUE(warning.starts_with("ignored malformed child stdout line: malformed binary "))
            << warning;
    }
}

TEST_F(EngineExchange, AnEngineDyingMidFrameIsRestartedOnce) {
    start("on EnsureStage truncate-once\n");
    auto events = request(kStem);
    ASSERT_TRUE(events.has_value()) << events.error().display();
    // The same course as after a crash between frames: the repeat is request-4. The cut-off frame
    // adds exactly one warning.
    EXPECT_EQ(events->back().request_id, "request-4");
    EXPECT_EQ(
        client_lines(base::LogLevel::Warn),
        (std::vector<std::string>{"ignored malformed child stdout line: truncated binary frame"}));
}

}  // namespace
}  // namespace velmora::engine
