// The two preview kinds run by the job runner: each reaches its preview, and
// the preview's answer becomes the job's result (a cancelled request
// Cancelled, an engine failure EngineFailed, a failed metrics append a
// warning in the render log), and the engine's events become progress.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "job_harness.hpp"
#include "preview_fixture.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/paths/app_paths.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;
using testing::failed_text;

std::optional<fs::path> runtime_library() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    return value != nullptr ? std::optional<fs::path>(fs::canonical(value)) : std::nullopt;
}

class PreviewKinds : public testing::PreviewFixture {
  protected:
    void TearDown() override {
        h_.engine.reset();
        PreviewFixture::TearDown();
    }

    // A preview through the fake engine following `script`.
    PreviewThroughEngine through_fake(std::string_view script) {
        h_.services.launch = engine::testing::launch_for(engine::testing::fake_engine_program());
        PreviewThroughEngine job;
        job.project_path = projects_.project("song.velmora", script);
        job.settings = project::VocalRenderSettings::cpu(1);
        job.document = two_notes();
        return job;
    }

    engine::testing::FakeProjects projects_;
    testing::JobHarness h_;
};

TEST_F(PreviewKinds, InProcessAnswersWithItsPreview) {
    PreviewInProcess job;
    job.settings = project::VocalRenderSettings::cpu(1);
    job.runtime_library = runtime_library();
    job.document = two_notes();
    job.generation = 12;
    const IoResult result = h_.run(std::move(job));
    ASSERT_TRUE(std::holds_alternative<PreviewReady>(result)) << failed_text(result);
    const PreviewReady& ready = std::get<PreviewReady>(result);
    EXPECT_EQ(ready.track_id, "voice-1");
    EXPECT_EQ(ready.generation, 12u);
    EXPECT_FALSE(ready.timing.phones.empty());
}

TEST_F(PreviewKinds, ThroughTheEngineCancelledOrFailedRequests) {
    h_.cancel = 1;
    EXPECT_TRUE(std::holds_alternative<Cancelled>(
        h_.run(through_fake("on ModelSectionsKeepAlive wait-cancel\n"))));
    h_.engine.reset();

    h_.cancel = 0;
    const IoResult failed = h_.run(through_fake("on ModelSectionsKeepAlive fail Engine m\n"));
    ASSERT_TRUE(std::holds_alternative<EngineFailed>(failed)) << failed_text(failed);
    EXPECT_EQ(std::get<EngineFailed>(failed).message, "Keep preview singer hot: m");
    EXPECT_EQ(std::get<EngineFailed>(failed).code, studio::FailureCode::Engine);
}

// A voice without a model folder fails before any model is loaded: no empty
// path reaches the engine, in process or in the child.
TEST_F(PreviewKinds, AVoiceWithoutAModelFailsBeforeTheEngine) {
    score::ScoreDocument unsung = *two_notes();
    unsung.casts[0].model_path.clear();
    const auto doc = std::make_shared<const score::ScoreDocument>(std::move(unsung));
    const std::string text =
        "Cast 1 has no voice model: choose one in the Casts dialog (View › "
        "Casts…)";

    PreviewThroughEngine through = through_fake("on ModelSectionsKeepAlive progress 2 0\n");
    through.document = doc;
    EXPECT_EQ(failed_text(h_.run(std::move(through))), text);
    EXPECT_FALSE(h_.engine);

    PreviewInProcess in_process;
    in_process.settings = project::VocalRenderSettings::cpu(1);
    in_process.document = doc;
    EXPECT_EQ(failed_text(h_.run(std::move(in_process))), text);
}

TEST_F(PreviewKinds, TheEnginesEventsBecomeProgress) {
    const IoResult result = h_.run(through_fake("on ModelSectionsKeepAlive progress 2 0\n"));
    EXPECT_EQ(failed_text(result), "Preview completed without a timing artifact");
    const std::vector<IoProgress> sent = h_.progress();
    std::vector<const IoProgress*> updates;
    for (const IoProgress& progress : sent) {
        if (!progress.log) {
            updates.push_back(&progress);
        }
    }
    ASSERT_FALSE(updates.empty());
    float last = 0.0F;
    for (const IoProgress* update : updates) {
        EXPECT_FALSE(update->message.empty());
        EXPECT_GE(update->fraction, last);
        EXPECT_LT(update->fraction, 1.0F);
        last = update->fraction;
    }
}

TEST_F(PreviewKinds, AFailedMetricsAppendIsAWarningLine) {
    // The metrics file's folder is taken by a file.
    const fs::path metrics = paths::AppPaths::discover().ipm_diagnostics_path();
    data.file(fs::relative(metrics.parent_path(), data.path()), "in the way");
    PreviewThroughEngine job = through_fake("");
    job.settings.diagnostic_collection = true;

    const IoResult result = h_.run(std::move(job));
    EXPECT_EQ(failed_text(result), "Preview completed without a timing artifact");
    std::vector<diagnostics::ParsedLogLine> warnings;
    for (const IoProgress& progress : h_.progress()) {
        if (progress.log && progress.log->level == base::LogLevel::Warn) {
            warnings.push_back(*progress.log);
        }
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].target, "velmora::diagnostics");
    EXPECT_TRUE(warnings[0].message.starts_with("Could not append " + metrics.string() + ": "))
        << warnings[0].message;
}

}  // namespace
}  // namespace velmora::workers
