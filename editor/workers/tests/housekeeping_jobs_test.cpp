// The Engine lane's housekeeping jobs: the first-run check as the runner
// carries it, on the basic test voice, and with fake checks for the cancel
// points; the engine slot's jobs with the scripted fake engine, whose answers
// (failures, waits for a cancel) the real one cannot be made to give.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "job_harness.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using engine::testing::FakeProjects;
using testing::failed_text;

// Jobs run through the harness, which holds the services, the cancel level and the engine slot.
// The launch is pointed at the scripted fake, so what a child received can be read back from its
// record.
class HousekeepingJobs : public ::testing::Test {
  protected:
    FakeProjects projects_;
    testing::JobHarness h_;
    int checks_ = 0;

    HousekeepingJobs() {
        h_.services.launch = engine::testing::launch_for(engine::testing::fake_engine_program());
    }

    // Fills the harness's slot directly, so that a test begins with a running child without going
    // through a job.
    void start(const fs::path& project) {
        auto ensured = ensure_engine(h_.engine, h_.services.launch, project, 1, std::nullopt);
        ASSERT_TRUE(ensured.has_value()) << ensured.error().message;
    }

    // The lines the fake of `pid` recorded that mention `text`.
    std::vector<std::string> recorded(pid_t pid, std::string_view text) const {
        std::vector<std::string> out;
        for (const std::string& line : projects_.record_of(pid)) {
            if (line.find(text) != std::string::npos) {
                out.push_back(line);
            }
        }
        return out;
    }

    // A project file at schema 3 whose revision the keep-alive carries.
    static std::uint64_t make_project(const fs::path& path) {
        auto store = store::ProjectStore::open(path);
        EXPECT_TRUE(store.has_value());
        return store ? store->revision().value_or(0) : 0;
    }
};

TEST_F(HousekeepingJobs, FirstRunInferenceRendersWithTheRunnersOwnCheck) {
    const char* library = std::getenv("QUORVANTEL_ORT_LIB");
    ASSERT_NE(library, nullptr);
    // A second harness is used so that neither the fake launch nor a replaced check can take part;
    // this run needs the real runtime library named by the environment.
    testing::JobHarness runner;  // the services as the runner makes them

    const fs::path voice = fs::path(VELMORA_TESTVOICE_DIR) / "basic";
    const IoResult passed = runner.run(FirstRunInference{voice, library});
    ASSERT_TRUE(std::holds_alternative<FirstRunPassed>(passed)) << failed_text(passed);
    EXPECT_GT(std::get<FirstRunPassed>(passed).frames, 0U);
    EXPECT_GT(std::get<FirstRunPassed>(passed).samples, 0U);

    // A folder without a voice names the folder, then what was missing in it.
    const test_support::ScratchFolder empty;
    const std::string text = failed_text(runner.run(FirstRunInference{empty.path(), library}));
    const std::string head =
        fmt::format("First-run inference: load singer bundle `{}`: ", empty.path().string());
    EXPECT_TRUE(text.starts_with(head)) << text;
    // The text has to go on after the prefix, which shows that the underlying cause was appended
    // and not just the folder named.
    EXPECT_GT(text.size(), head.size()) << text;
    EXPECT_NE(text.find((empty.path() / "info.toml").string()), std::string::npos) << text;
}

// The job looks at the cancel level before the check and again after it, and the fakes stand for
// what happens in between.
TEST_F(HousekeepingJobs, FirstRunInference) {
    h_.services.first_run =
        [this](const fs::path& model,
               const fs::path& library) -> std::expected<FirstRunCounts, base::Failure> {
        ++checks_;
        EXPECT_EQ(model, "/m/VOICE1");
        EXPECT_EQ(library, "/r/libonnxruntime.so");
        return FirstRunCounts{120, 57'600};
    };
    const FirstRunInference job{"/m/VOICE1", "/r/libonnxruntime.so"};
    const IoResult passed = h_.run(job);
    ASSERT_TRUE(std::holds_alternative<FirstRunPassed>(passed)) << failed_text(passed);
    EXPECT_EQ(std::get<FirstRunPassed>(passed).frames, 120U);
    EXPECT_EQ(std::get<FirstRunPassed>(passed).samples, 57'600U);

    h_.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(job)));
    // The count is still 1 from the passing run, so a cancel that was already set kept the check
    // from being called.
    EXPECT_EQ(checks_, 1);  // not run after a cancel

    h_.cancel = 0;
    h_.services.first_run =
        [this](const fs::path&, const fs::path&) -> std::expected<FirstRunCounts, base::Failure> {
        // The check succeeds all the same, but its counts are thrown away: a cancel that came
        // during the run wins over a finished result.
        h_.cancel = 1;  // arrives while the check runs
        return FirstRunCounts{1, 1};
    };
    EXPECT_TRUE(std::holds_alternative<Cancelled>(h_.run(job)));

    h_.cancel = 0;
    h_.services.first_run = [](const fs::path&,
                               const fs::path&) -> std::expected<FirstRunCounts, base::Failure> {
        // Three nested failures are joined from the outermost to the innermost, after the name of
        // the job.
        return std::unexpected(base::Failure("a", base::Failure("b", base::Failure("c"))));
    };
    EXPECT_EQ(failed_text(h_.run(job)), "First-run inference: a: b: c");
}

// With an empty slot the job has nothing to shut down and still succeeds, so it can be repeated at
// will.
TEST_F(HousekeepingJobs, RestartEngineShutsTheChildDown) {
    EXPECT_TRUE(std::holds_alternative<EngineRestarted>(h_.run(RestartEngine{})));

    const fs::path project = projects_.project("p.velmora");
    start(project);
    const pid_t old_pid = h_.engine->pid();
    // A restart has to go through whatever the cancel level, as a shutdown left halfway would
    // leave a child in the slot.
    h_.cancel = 2;  // ignored
    EXPECT_TRUE(std::holds_alternative<EngineRestarted>(h_.run(RestartEngine{})));
    EXPECT_FALSE(h_.engine.has_value());
    EXPECT_EQ(recorded(old_pid, "Shutdown").size(), 1U);
    // Signal 0 only probes for the process; a failing call means the child is gone and has been
    // waited for.
    EXPECT_NE(::kill(old_pid, 0), 0);

    start(project);
    const std::vector<std::string> fresh = projects_.record_of(h_.engine->pid());
    ASSERT_FALSE(fresh.empty());
    // Request numbers begin again with each child, so the handshake is request-1 and nothing was
    // sent ahead of it.
    EXPECT_TRUE(fresh.front().starts_with("request-1 ")) << fresh.front();
    EXPECT_NE(fresh.front().find("Handshake"), std::string::npos) << fresh.front();
}

// Without a child no model can be resident, so the job reports success before it looks at the
// project. The folder that is still absent afterwards shows that no store was opened on the way.
TEST_F(HousekeepingJobs, KeepaliveWithoutAnEngineOpensNothing) {
    const fs::path missing = projects_.folder() / "gone" / "p.velmora";
    EXPECT_TRUE(std::holds_alternative<ModelResidencyCleared>(h_.run(ModelKeepalive{missing})));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

// The child starts without a project file, but the keep-alive needs the revision stored in it.
// Both missing paths fail, whether or not they are the child's own project, and reading must not
// create the file or its folder as a side effect.
TEST_F(HousekeepingJobs, KeepaliveOnAMissingProjectSendsNothing) {
    const fs::path project = projects_.project("p.velmora");
    start(project);
    const fs::path missing = projects_.folder() / "gone" / "q.velmora";
    const std::string text = failed_text(h_.run(ModelKeepalive{project}));
    EXPECT_TRUE(text.starts_with("Clear model residency: project I/O error: ")) << text;
    EXPECT_FALSE(fs::exists(project));
    EXPECT_TRUE(
        failed_text(h_.run(ModelKeepalive{missing})).starts_with("Clear model residency: "));
    EXPECT_FALSE(fs::exists(missing.parent_path()));
    // The record confirms that the failure came before the request and not from the engine.
    EXPECT_TRUE(recorded(h_.engine->pid(), "KeepAlive").empty());
}

TEST_F(HousekeepingJobs, KeepaliveSendsAnEmptyList) {
    const fs::path project = projects_.project("p.velmora");
    const std::uint64_t revision = make_project(project);
    start(project);
    const IoResult result = h_.run(ModelKeepalive{project});
    ASSERT_TRUE(std::holds_alternative<ModelResidencyCleared>(result)) << failed_text(result);
    const std::vector<std::string> sent = recorded(h_.engine->pid(), "ModelSectionsKeepAlive");
    ASSERT_EQ(sent.size(), 1U);
    // The revision stands right before the request kind in the record, so this ties the number
    // read from the store to the request. The empty model list is what releases the models.
    EXPECT_NE(sent[0].find(fmt::format(" {} ModelSectionsKeepAlive", revision)), std::string::npos)
        << sent[0];
    EXPECT_NE(sent[0].find("models: []"), std::string::npos) << sent[0];
}

TEST_F(HousekeepingJobs, KeepaliveFailuresAndCancel) {
    struct Case {
        const char* script;
        std::uint8_t cancel;
        // This is the position in the IoResult variant, so adding or moving an alternative ahead
        // of it changes the numbers below.
        std::size_t result_index;
        std::string message;
    };
    // The two failures keep the engine's own text after the job's name. Under a cancel, a child
    // that waits for it and one that crashes both end at index 0, so the crash is not reported as
    // an error.
    const std::vector<Case> cases = {
        {"on ModelSectionsKeepAlive fail Engine m\n", 0, 26, "Clear model residency: m"},
        {"on ModelSectionsKeepAlive fail Io disk gone\n", 0, 26,
         "Clear model residency: disk gone"},
        {"on ModelSectionsKeepAlive wait-cancel\n", 1, 0, ""},
        {"on ModelSectionsKeepAlive crash\n", 1, 0, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.script);
        // Each case has its own project path, which makes ensure_engine start a new child with
        // that script instead of keeping the previous one.
        const fs::path project = projects_.project(fmt::format("p{}.velmora", i), c.script);
        make_project(project);
        h_.cancel = 0;
        start(project);
        // Raised only once the child is up, so the level applies to the job and not to the start.
        h_.cancel = c.cancel;
        const IoResult result = h_.run(ModelKeepalive{project});
        EXPECT_EQ(result.index(), c.result_index) << failed_text(result);
        // The message is compared only for an EngineFailed; the rows ending at index 0 have none,
        // and for them the index is the whole check.
        if (const auto* failed = std::get_if<EngineFailed>(&result)) {
            EXPECT_EQ(failed->message, c.message);
        }
    }
}

}  // namespace
}  // namespace velmora::workers
