// The stem export's render phase against the fake engine's bake script: the
// bake of the planned tracks, the first one active, with the plan handed on,
// and the held stems the plan carries handed to the bake.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "preview_fixture.hpp"
#include "velmora/engine/testing/fake_engine.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;

// Sends render jobs to a fake engine, whose behaviour comes from the script text stored in the
// project file, and checks the stems and the plan that come back. The helper builds a score with
// notes on two channels and a plan with one output entry per requested track, in the order given.
// That order matters, because the first track becomes the active one. The harness keeps its engine
// between runs, so teardown releases it before the base fixture cleans up.
class StemExportRender : public testing::PreviewFixture {
  protected:
    void SetUp() override {
        PreviewFixture::SetUp();
        harness.services.launch =
            engine::testing::launch_for(engine::testing::fake_engine_program());
    }

    void TearDown() override {
        harness.engine.reset();
        PreviewFixture::TearDown();
    }

    StemExportPlan plan(std::vector<std::string> tracks) const {
        score::ScoreDocument doc = *two_notes();
        // Loops over a copy, because push_back on doc.notes may reallocate the vector and
        // invalidate the iterators of a loop running over it.
        for (const score::Note& note : std::vector<score::Note>(doc.notes)) {
            score::Note copy = note;
            // Keeps the ids unique: notes 1 and 2, for example, give copies 3 and 4, which leaves
            // 5 as the next free id.
            copy.id = score::NoteId{note.id.value + 2};
            copy.channel = score::MidiChannel{1};
            doc.notes.push_back(copy);
        }
        doc.next_id = 5;
        doc.casts[1].model_path = "VOICE1";
        StemExportPlan p;
        p.project = project;
        p.settings = project::VocalRenderSettings::cpu(1);
        p.track_ids = std::move(tracks);
        for (const std::string& track : p.track_ids) {
            p.entries.push_back({track, data / (track + ".wav")});
        }
        p.folder = data.path();
        p.document = std::make_shared<const score::ScoreDocument>(std::move(doc));
        return p;
    }

    engine::testing::FakeProjects projects;
    // Needs `projects` to be constructed first, so the order of these members matters.
    fs::path project = projects.folder() / "song.velmora";
    testing::JobHarness harness;
};

TEST_F(StemExportRender, TheFirstPlannedTrackIsActiveAndThePlanGoesOn) {
    (void)projects.project("song.velmora", "bake\nbake-f0 180 6\n");
    // voice-2 comes first on purpose: picking the lowest voice instead of the first planned track
    // would then show in f0_track.
    const StemExportPlan planned = plan({"voice-2", "voice-1"});
    const IoResult result = harness.run(RenderStemExport{planned});
    const auto* rendered = std::get_if<StemExportRendered>(&result);
    ASSERT_NE(rendered, nullptr) << testing::failed_text(result);
    EXPECT_EQ(rendered->plan, planned);
    ASSERT_EQ(rendered->rendered.stems.size(), 2U);
    EXPECT_EQ(rendered->rendered.stems[0].id, "voice-2");
    EXPECT_EQ(rendered->rendered.stems[1].id, "voice-1");
    EXPECT_EQ(rendered->rendered.f0_track, "voice-2");

    // Handed what it read, the next render's bake takes the held definitions
    // of the unchanged rows (the fake stores every stem anew).
    StemExportPlan again = planned;
    again.held = rendered->rendered.held;
    const IoResult second = harness.run(RenderStemExport{again});
    const auto* rerendered = std::get_if<StemExportRendered>(&second);
    ASSERT_NE(rerendered, nullptr) << testing::failed_text(second);
    ASSERT_EQ(rerendered->rendered.held.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        // The next line compares pointers, so it asks for the very same definition object and not
        // an equal one. Without this check two null pointers would pass.
        ASSERT_NE(rendered->rendered.held[i].definition, nullptr);
        EXPECT_EQ(rerendered->rendered.held[i].definition, rendered->rendered.held[i].definition);
    }
}

TEST_F(StemExportRender, TheBakesFailureIsTheResult) {
    StemExportPlan planned = plan({"voice-1"});
    // The project's folder is a regular file here, so the autosave directory can't be created next
    // to the project.
    planned.project = data.file("blocker", "") / "song.velmora";
    const std::string failure = testing::failed_text(harness.run(RenderStemExport{planned}));
    EXPECT_TRUE(failure.starts_with("Create autosave directory: ")) << failure;
}

}  // namespace
}  // namespace velmora::workers
