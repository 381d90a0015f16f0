// Starting, talking to and releasing an engine child, on the scripted fake.

#include "velmora/engine/engine_child.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velmora/base/version.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/constants.hpp"
#include "velmora/studio/frame.hpp"

namespace velmora::engine {
namespace {

namespace fs = std::filesystem;
namespace vs = velmora::studio;
using testing::fake_engine_program;
using testing::FakeProjects;
using testing::launch_for;

// Two lower-case digits per byte, high half first, so 0x1f becomes "1f". The result is compared as
// text with the fake's record, so case and order matter.
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t byte : bytes) {
        out.push_back(kDigits[byte >> 4]);
        out.push_back(kDigits[byte & 15]);
    }
    return out;
}

// The variable wins whenever it is set, even to an empty string; next comes a "quorvantel" file
// beside the editor; the bare name is what remains.
TEST(EngineChildLaunch, TheExecutableIsFoundInOrder) {
    FakeProjects projects;
    const fs::path with_engine = projects.folder() / "with";
    const fs::path with_folder = projects.folder() / "folder";
    fs::create_directories(with_engine);
    std::ofstream(with_engine / "quorvantel") << "#!/bin/sh\n";
    // A folder with the engine's name, which must not be taken for the engine: its case expects
    // the bare name.
    fs::create_directories(with_folder / "quorvantel");

    struct Case {
        std::optional<std::string> bin;
        fs::path exe_dir;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"/opt/q/quorvantel", with_engine, "/opt/q/quorvantel"},
        {"", with_engine, ""},
        {std::nullopt, with_engine, with_engine / "quorvantel"},
        {std::nullopt, projects.folder(), "quorvantel"},
        {std::nullopt, with_folder, "quorvantel"},
        {std::nullopt, fs::path(), "quorvantel"},
    };
    for (const Case& c : cases) {
        EngineLaunch launch;
        // An unset variable and an empty one are different cases. For nullopt nothing is added;
        // for "" the empty path is expected back although with_engine holds an engine.
        if (c.bin.has_value()) {
            launch.environment.emplace(std::string(kEngineBinVariable), *c.bin);
        }
        launch.exe_dir = c.exe_dir;
        EXPECT_EQ(launch.executable(), c.expected) << c.exe_dir;
    }
}

// A folder holding "quorvantel", the fake under the engine's name.
fs::path folder_with_engine(const FakeProjects& projects) {
    fs::path folder = projects.folder() / "bin";
    fs::create_directories(folder);
    fs::create_symlink(fake_engine_program(), folder / "quorvantel");
    return folder;
}

TEST(EngineChildLaunch, TheEngineBesideTheEditorIsStarted) {
    FakeProjects projects;
    EngineLaunch beside = launch_for("");
    // An empty value would still count as set and be used as the path, so the variable has to go
    // before the folder beside the editor is looked at.
    beside.environment.erase(std::string(kEngineBinVariable));
    beside.exe_dir = folder_with_engine(projects);
    auto child = EngineChild::start(beside, projects.project("p.velmora"), std::nullopt);
    ASSERT_TRUE(child.has_value()) << child.error().display();
    // The path of the link itself is expected, not the fake program it points to.
    EXPECT_EQ(child->executable(), beside.exe_dir / "quorvantel");
    EXPECT_TRUE(child->handshake(0).has_value());
}

TEST(EngineChildLaunch, AnEmptyOrMissingEngineIsIo) {
    FakeProjects projects;
    // An empty QUORVANTEL_BIN is used as it is, with an engine beside us.
    EngineLaunch empty = launch_for("");
    empty.exe_dir = folder_with_engine(projects);
    auto started = EngineChild::start(empty, projects.project("p.velmora"), std::nullopt);
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().is<EngineError::Io>()) << started.error().display();

    EngineLaunch nowhere = launch_for("");
    // With the variable gone and no engine in exe_dir, the bare name is what gets started, and the
    // system's own error text comes through in the message.
    nowhere.environment.erase(std::string(kEngineBinVariable));
    nowhere.exe_dir = projects.folder();
    auto missing = EngineChild::start(nowhere, projects.project("p.velmora"), std::nullopt);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "engine I/O failed: No such file or directory");
}

TEST(EngineChildLaunch, TheFirstBytesAreTheHandshakeFrame) {
    FakeProjects projects;
    // The project's text is the script the fake follows; this line makes it record the first frame
    // it receives as hex.
    const fs::path project = projects.project("p.velmora", "dump-first-frame\n");
    auto child = EngineChild::start(launch_for(fake_engine_program()), project, std::nullopt);
    ASSERT_TRUE(child.has_value()) << child.error().display();
    ASSERT_TRUE(child->handshake(0).has_value());

    // The handshake is built by hand here and encoded with the same codec, so a change in its ids,
    // revision or version shows up as a different payload.
    const vs::Request handshake{"quorvantel.studio/v1", "request-1", "job-1", 0,
                                vs::RequestKind::Handshake{"velmora", "0.1.0-beta.1"}};
    const std::string payload = hex(vs::encode(handshake));
    const std::vector<std::string> record = projects.record_of(child->pid());
    ASSERT_FALSE(record.empty());
    // The four length bytes come first, highest byte first: 00000069 is 0x69, or 105 payload
    // bytes. A handshake of another length needs this number changed too.
    EXPECT_EQ(record.front(), "frame 00000069" + payload);
    EXPECT_EQ(child->info(), (EngineInfo{"0.1.0-beta.1", {}}));
    // The handshake went out as request-1, so the counter already stands at the number for the
    // next request.
    EXPECT_EQ(child->request_counter(), 2u);
}

// One launch and the four lines the child should report. The order of expected must follow the
// names in the echo-env script below, since the two lists are compared position by position.
struct EnvironmentCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> user;
    bool plugins_folder = false;
    std::optional<fs::path> runtime_library;
    std::vector<std::string> expected;  // NO_COLOR, QUORVANTEL_LOG, plugin folder, runtime
};

// The cases fix who wins for each variable. NO_COLOR is 1 even if the user set 0. The user's log
// filter replaces the default, even when empty. The plugin folder is passed only if it exists and
// neither plugin variable is set; the engine's own variable goes through unchanged. A runtime
// library given to start replaces the user's QUORVANTEL_ORT_LIB.
TEST(EngineChildLaunch, TheEnvironmentReachesTheChild) {
    // Stands in the table for a path that isn't known yet: the real folder belongs to the
    // FakeProjects made afresh for each case in the loop.
    const std::string kPluginsMarker = "<plugins>";
    const std::vector<EnvironmentCase> cases = {
        {"default",
         {},
         false,
         std::nullopt,
         {"NO_COLOR=1", "QUORVANTEL_LOG=quorvantel=debug,ort=warn", "QUORVANTEL_PLUGIN_DIR unset",
          "QUORVANTEL_ORT_LIB unset"}},
        {"user filter and colour",
         {{"QUORVANTEL_LOG", "warn"}, {"NO_COLOR", "0"}},
         false,
         std::nullopt,
         {"NO_COLOR=1", "QUORVANTEL_LOG=warn", "QUORVANTEL_PLUGIN_DIR unset",
          "QUORVANTEL_ORT_LIB unset"}},
        {"empty user filter",
         {{"QUORVANTEL_LOG", ""}},
         false,
         std::nullopt,
         {"NO_COLOR=1", "QUORVANTEL_LOG=", "QUORVANTEL_PLUGIN_DIR unset",
          "QUORVANTEL_ORT_LIB unset"}},
        {"plugins folder",
         {},
         true,
         std::nullopt,
         {"NO_COLOR=1", "QUORVANTEL_LOG=quorvantel=debug,ort=warn",
          "QUORVANTEL_PLUGIN_DIR=" + kPluginsMarker, "QUORVANTEL_ORT_LIB unset"}},
        {"editor plugin variable",
         {{"VELMORA_PLUGIN_DIR", "/elsewhere"}},
         true,
         std::nullopt,
         {"NO_COLOR=1", "QUORVANTEL_LOG=quorvantel=debug,ort=warn", "QUORVANTEL_PLUGIN_DIR unset",
          "QUORVANTEL_ORT_LIB unset"}},
        {"engine plugin variable",
         {{"QUORVANTEL_PLUGIN_DIR", "/mine"}},
         true,
         std::nullopt,
         {"NO_COLOR=1", "QUORVANTEL_LOG=quorvantel=debug,ort=warn", "QUORVANTEL_PLUGIN_DIR=/mine",
          "QUORVANTEL_ORT_LIB unset"}},
        {"runtime library",
         {{"QUORVANTEL_ORT_LIB", "/old.so"}},
         false,
         fs::path("/rt/libonnxruntime.so.1"),
         {"NO_COLOR=1", "QUORVANTEL_LOG=quorvantel=debug,ort=warn", "QUORVANTEL_PLUGIN_DIR unset",
          "QUORVANTEL_ORT_LIB=/rt/libonnxruntime.so.1"}},
    };
    for (const EnvironmentCase& c : cases) {
        FakeProjects projects;
        const fs::path project = projects.project(
            "p.velmora",
            "echo-env NO_COLOR QUORVANTEL_LOG QUORVANTEL_PLUGIN_DIR QUORVANTEL_ORT_LIB\n");
        EngineLaunch launch = launch_for(fake_engine_program());
        for (const auto& [name, value] : c.user) {
            // Assigns rather than emplaces, so that the case's value also replaces one that
            // launch_for may have put there.
            launch.environment.insert_or_assign(name, value);
        }
        // An existing folder only in the cases that say so.
        launch.plugins_dir = projects.folder() / "plugins";
        if (c.plugins_folder) {
            fs::create_directories(launch.plugins_dir);
        }
        auto child = EngineChild::start(launch, project, c.runtime_library);
        ASSERT_TRUE(child.has_value()) << c.name << ": " << child.error().display();
        ASSERT_TRUE(child->handshake(0).has_value()) << c.name;

        std::vector<std::string> expected = c.expected;
        // Turns a table entry into the line the fake records: "QUORVANTEL_PLUGIN_DIR=<plugins>"
        // becomes "env QUORVANTEL_PLUGIN_DIR=" followed by this case's plugins folder.
        for (std::string& line : expected) {
            if (const auto at = line.find(kPluginsMarker); at != std::string::npos) {
                line.replace(at, kPluginsMarker.size(), launch.plugins_dir.string());
            }
            line.insert(0, "env ");
        }
        std::vector<std::string> record = projects.record_of(child->pid());
        // Only the first four lines belong to echo-env. The minimum keeps a shorter record at its
        // own length; a plain resize to 4 would pad it with empty strings and blur the failure
        // output.
        record.resize(std::min<std::size_t>(record.size(), 4));
        EXPECT_EQ(record, expected) << c.name;
    }
}

TEST(EngineChildShutdown, AnExitingChildIsNotKilled) {
    FakeProjects projects;
    const fs::path project = projects.project("p.velmora", "shutdown-linger 200\n");
    ExchangeTimings timings = testing::test_timings();
    // Long compared with the scripted linger, so the child has time to leave by itself. If it were
    // killed instead, its closing "exit" line would be missing.
    timings.shutdown_wait = std::chrono::seconds(5);
    pid_t pid = -1;
    {
        // The child lives only in this block. Leaving the block destroys it, and that is what
        // sends Shutdown and waits, so the record is read afterwards.
        auto child =
            EngineChild::start(launch_for(fake_engine_program(), timings), project, std::nullopt);
        ASSERT_TRUE(child.has_value()) << child.error().display();
        ASSERT_TRUE(child->handshake(0).has_value());
        // Copied out because the record is looked up by pid once the child object no longer
        // exists.
        pid = child->pid();
    }
    const std::vector<std::string> record = projects.record_of(pid);
    // Stops the test here if the record is too short, as the next check indexes the line before
    // the last.
    ASSERT_GE(record.size(), 2u);
    // The Shutdown carries the next number without taking it, at revision 0.
    EXPECT_EQ(record[record.size() - 2], "request-2 job-2 0 Shutdown");
    EXPECT_EQ(record.back(), "exit");
}

TEST(EngineChildShutdown, AChildIgnoringShutdownIsKilledAfterTheWait) {
    FakeProjects projects;
    const fs::path project = projects.project("p.velmora", "ignore-shutdown\n");
    ExchangeTimings timings = testing::test_timings();
    timings.shutdown_wait = std::chrono::milliseconds(300);
    pid_t pid = -1;
    // Taken before the start, so the measured time covers launch and handshake as well as the
    // shutdown wait.
    const auto started = std::chrono::steady_clock::now();
    {
        auto child =
            EngineChild::start(launch_for(fake_engine_program(), timings), project, std::nullopt);
        ASSERT_TRUE(child.has_value()) << child.error().display();
        ASSERT_TRUE(child->handshake(0).has_value());
        pid = child->pid();
    }
    const auto took = std::chrono::steady_clock::now() - started;
    // The lower bound shows that the child was given its full 300 ms; the upper one, that the kill
    // ended the wait and nothing hung.
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::seconds(5));
    // Signal 0 delivers nothing and only asks whether the pid exists. A killed child that nobody
    // had waited for would still answer as a zombie, so a failure here shows that it was reaped
    // too.
    EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
    // Shutdown arrived, but no "exit" line follows it, unlike in the test above: the child did not
    // leave by itself.
    EXPECT_EQ(projects.record_of(pid).back(), "request-2 job-2 0 Shutdown");
}

// Starting several children at the same moment is what could let one inherit the pipe ends made
// for another. Such a stray copy would keep a stream open after its owner closed it, so the end of
// the stream would not be seen.
TEST(EngineChildProcess, ChildrenSpawnedAtOnceHoldOnlyTheirOwnStreamsInTheirOwnGroups) {
    FakeProjects projects;
    const EngineLaunch launch = launch_for(fake_engine_program());
    constexpr int kChildren = 3;
    // Sized up front and never grown while the threads run. Each thread writes only its own slot,
    // so no lock is needed, and the joins make the results visible here.
    std::vector<std::optional<EngineChild>> children(kChildren);
    std::barrier start_together(kChildren);
    std::vector<std::thread> threads;
    threads.reserve(kChildren);
    for (int i = 0; i < kChildren; ++i) {
        threads.emplace_back([&, i] {
            const fs::path project = projects.project("p" + std::to_string(i) + ".velmora");
            // Holds every thread until all three have their project ready, so that the starts
            // overlap as closely as possible.
            start_together.arrive_and_wait();
            auto child = EngineChild::start(launch, project, std::nullopt);
            // A failed start leaves the slot empty and is reported after the joins: a fatal
            // assertion inside the thread would only return from the lambda, not end the test.
            if (child.has_value()) {
                children[i].emplace(std::move(*child));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (auto& child : children) {
        ASSERT_TRUE(child.has_value());
        // An answer to the handshake proves that the fake itself is running, so descriptors marked
        // close-on-exec are already gone when /proc is listed.
        ASSERT_TRUE(child->handshake(0).has_value());
        std::set<std::string> fds;
        for (const auto& entry :
             fs::directory_iterator(fs::path("/proc") / std::to_string(child->pid()) / "fd")) {
            fds.insert(entry.path().filename().string());
        }
        // Exactly the three standard streams. Any further number is a descriptor that leaked in,
        // from the editor or from a sibling.
        EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"})) << child->pid();
        // A group of its own: a terminal's interrupt reaches only the editor.
        EXPECT_EQ(::getpgid(child->pid()), child->pid());
    }
}

}  // namespace
}  // namespace velmora::engine
