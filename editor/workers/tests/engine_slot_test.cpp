/*
 * Runs an engine slot against the scripted fake engine and observes it through child PIDs and the
 * lines the fakes record. ensure_engine keeps the child when project and runtime library match the
 * current ones; otherwise it starts another and gives up the old one only after the new handshake
 * succeeded. A child that died in the slot is replaced by the next request, not by ensure_engine.
 * The remaining tests cover the path comparison behind the reuse and the wording of failures.
 */
#include "velmora/workers/engine_slot.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/engine/testing/fake_engine.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
namespace vs = velmora::studio;
using engine::EngineError;
using engine::testing::FakeProjects;

engine::CancelLevel no_cancel() {
    return engine::CancelLevel::None;
}

// The slot is declared after the projects and therefore destroyed before them, so the child is let
// go while its project folder and record still exist.
class EngineSlotTest : public ::testing::Test {
  protected:
    const engine::EngineLaunch launch_ =
        engine::testing::launch_for(engine::testing::fake_engine_program());
    FakeProjects projects_;
    EngineSlot slot_;

    void ensure(const fs::path& project, const std::optional<fs::path>& runtime = std::nullopt) {
        auto ensured = ensure_engine(slot_, launch_, project, 1, runtime);
        ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
        ASSERT_TRUE(slot_.has_value());
        ASSERT_TRUE(slot_->info().has_value());
    }

    // An empty keep-alive serves as a cheap request that proves the child in the slot answers.
    // Events and log lines are dropped.
    std::expected<engine::EventList, EngineError> keep_alive() {
        return slot_->request_streaming(
            1, vs::RequestKind::ModelSectionsKeepAlive{}, no_cancel, [](const vs::Event&) {},
            [](const diagnostics::ParsedLogLine&) {});
    }

    // The record lines mentioning `text`, in order, as "PID TEXT...".
    std::vector<std::string> lines_with(std::string_view text) const {
        std::vector<std::string> out;
        for (const std::string& line : projects_.record()) {
            if (line.find(text) != std::string::npos) {
                out.push_back(line);
            }
        }
        return out;
    }
};

// The comparison works on the spelling alone: repeated slashes, "." parts and a trailing slash do
// not count, while case and a leading slash do. A ".." is not resolved, so /p/a/../b differs from
// /p/b.
TEST(EngineSlotPaths, ComponentsWithoutEmptyAndDotParts) {
    struct Case {
        fs::path a;
        fs::path b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"/p//a/./b/", "/p/a/b", true},
        {"/t/p.velmora", "/t//p.velmora/", true},
        {"./a", "a", true},
        {"/p/a/../b", "/p/b", false},
        {"/p/a", "p/a", false},
        {"/p/a", "/p/A", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " " << c.b;
    }
}

// The PID could only show that the child is the same; the single recorded handshake also shows
// that no second one was started and dropped.
TEST_F(EngineSlotTest, TwoSpellingsOfOneProjectShareOneChild) {
    const fs::path project = projects_.project("p.velmora");
    ensure(project);
    const pid_t pid = slot_->pid();
    ensure(projects_.folder().string() + "//./p.velmora/");
    EXPECT_EQ(slot_->pid(), pid);
    EXPECT_EQ(lines_with("Handshake").size(), 1u);
}

// The library path is part of the identity of a child, and having none counts as a value of its
// own. It is compared like a project path, so /rt//a.so keeps the child of /rt/a.so.
TEST_F(EngineSlotTest, AnotherRuntimeLibraryStartsANewChild) {
    const fs::path project = projects_.project("p.velmora");
    ensure(project);
    const pid_t none = slot_->pid();
    ensure(project, fs::path("/rt/a.so"));
    const pid_t first = slot_->pid();
    EXPECT_NE(first, none);
    ensure(project, fs::path("/rt//a.so"));
    EXPECT_EQ(slot_->pid(), first);
    ensure(project, fs::path("/rt/b.so"));
    EXPECT_NE(slot_->pid(), first);
}

TEST_F(EngineSlotTest, ANewProjectHandshakesBeforeTheOldChildShutsDown) {
    ensure(projects_.project("a.velmora"));
    const pid_t old_pid = slot_->pid();
    ensure(projects_.project("b.velmora"));
    const pid_t new_pid = slot_->pid();
    ASSERT_NE(new_pid, old_pid);

    const std::vector<std::string> record = projects_.record();
    // The space after the PID keeps 12 from matching a line of 123. The first matching line is
    // taken, so the iterators can be compared as positions in time.
    const auto at = [&](pid_t pid, std::string_view kind) {
        const std::string prefix = std::to_string(pid) + " ";
        return std::ranges::find_if(record, [&](const std::string& line) {
            return line.starts_with(prefix) && line.find(kind) != std::string::npos;
        });
    };
    const auto handshake = at(new_pid, "Handshake");
    const auto shutdown = at(old_pid, "Shutdown");
    ASSERT_NE(handshake, record.end());
    ASSERT_NE(shutdown, record.end());
    EXPECT_LT(handshake, shutdown);
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended
    // but was not waited for would still be found, so this also shows that it was reaped.
    EXPECT_NE(::kill(old_pid, 0), 0);
}

TEST_F(EngineSlotTest, AFailedHandshakeKeepsTheOldChild) {
    ensure(projects_.project("a.velmora"));
    const pid_t old_pid = slot_->pid();
    // The script makes the fake write a line to stderr and report a version that does not match,
    // so the handshake is refused and the message has to quote both.
    const fs::path bad =
        projects_.project("b.velmora", "stderr the wrong engine\nversion 0.1.0-beta.2\n");

    auto ensured = ensure_engine(slot_, launch_, bad, 1, std::nullopt);
    ASSERT_FALSE(ensured.has_value());
    EXPECT_TRUE(ensured.error().message.starts_with(
        "Launch Quorvantel: engine startup failed: engine failed (ProtocolMismatch): incompatible "
        "Quorvantel engine 0.1.0-beta.2; Velmora 0.1.0-beta.1 requires the matching engine "
        "binary; child stderr: "))
        << ensured.error().message;
    EXPECT_NE(ensured.error().message.find("the wrong engine"), std::string::npos)
        << ensured.error().message;
    // The code is empty because the start itself failed; it is set only when the engine answers a
    // request with a failure.
    EXPECT_FALSE(ensured.error().code.has_value());

    ASSERT_TRUE(slot_.has_value());
    EXPECT_EQ(slot_->pid(), old_pid);
    EXPECT_TRUE(same_path(slot_->project_path(), projects_.folder() / "a.velmora"));
    EXPECT_TRUE(keep_alive().has_value());
}

// The binary variable is pointed at a file that does not exist, so no child comes up and the slot
// stays empty.
TEST_F(EngineSlotTest, AnUnstartableEngineIsALaunchFailure) {
    engine::EngineLaunch missing = launch_;
    missing.environment.insert_or_assign(std::string(engine::kEngineBinVariable),
                                         (projects_.folder() / "none").string());
    auto ensured = ensure_engine(slot_, missing, projects_.project("p.velmora"), 1, std::nullopt);
    ASSERT_FALSE(ensured.has_value());
    EXPECT_EQ(ensured.error().message,
              "Launch Quorvantel: engine I/O failed: No such file or directory");
    EXPECT_FALSE(slot_.has_value());
}

TEST_F(EngineSlotTest, AChildKilledInTheSlotIsRestartedByTheNextRequest) {
    const fs::path project = projects_.project("p.velmora");
    ensure(project);
    const pid_t pid = slot_->pid();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // ensure_engine does not notice the death: the slot still matches the project, so the old PID
    // stays until the request below has to use the child.
    ensure(project);
    EXPECT_EQ(slot_->pid(), pid);
    auto events = keep_alive();
    ASSERT_TRUE(events.has_value()) << events.error().display();
    EXPECT_NE(slot_->pid(), pid);
}

// Just the Failed kind has a code to pass on, and its text is used without the wording around it.
// Cancellation and exit are described by the slot's side and carry no code.
TEST(EngineSlotFailure, TheEngineMessageAloneKeepsItsCode) {
    EXPECT_EQ(
        engine_failure("Render voice stem", EngineError::Failed{vs::FailureCode::Engine, "m"}),
        (JobFailure{"Render voice stem: m", vs::FailureCode::Engine}));
    EXPECT_EQ(engine_failure("Render voice stem", EngineError::Cancelled{}),
              (JobFailure{"Render voice stem: engine request was cancelled", std::nullopt}));
    EXPECT_EQ(engine_failure("Keep bake singers hot", EngineError::Exited{}),
              (JobFailure{"Keep bake singers hot: engine exited before completing the request",
                          std::nullopt}));
}

}  // namespace
}  // namespace velmora::workers
