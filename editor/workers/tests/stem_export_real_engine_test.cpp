// The voice stem export's three phases in a row, the render through the
// built engine: a song with voices on the first and third channels, named by
// its default template, into an empty folder.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "job_harness.hpp"
#include "preview_fixture.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/score/document.hpp"
#include "velmora/stem_export/stem_name.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"

namespace velmora::workers {
namespace {

namespace fs = std::filesystem;

// Carries one song through preparing, rendering and writing on a single harness, with the result
// of each phase moved into the job of the next. The plan made by the first phase travels through
// all three, and the rendered stems join it for the last. The output folder comes from a scripted
// dialog, while the engine is started for real and kept by the harness until teardown. The runtime
// library is optional: with the environment variable unset there is none, and a set one must name
// an existing path, because fs::canonical throws otherwise.
std::optional<fs::path> runtime_library() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    return value != nullptr ? std::optional<fs::path>(fs::canonical(value)) : std::nullopt;
}

class StemExportReal : public testing::PreviewFixture {
  protected:
    // The harness member lives until the fixture is destroyed, which is after TearDown. The engine
    // is therefore dropped by hand, so that it is gone before the base class tears down its own
    // part.
    void TearDown() override {
        harness.engine.reset();
        PreviewFixture::TearDown();
    }

    testing::JobHarness harness;
};

TEST_F(StemExportReal, AllStemsOfASongBecomeMonoFilesNamedByItsTemplate) {
    auto loaded = score::ScoreDocument::load(fs::path(VELMORA_TEST_DATA_DIR) / "song.json");
    ASSERT_TRUE(loaded) << loaded.error().display();
    const auto document = std::make_shared<const score::ScoreDocument>(std::move(*loaded));
    // The first number counts from 1 and MidiChannel from 0, so stems 1 and 3 take the names of
    // casts 0 and 2.
    const std::vector<stem_export::StemChannel> channels{
        {1, document->casts[0].display_name(score::MidiChannel{0})},
        {3, document->casts[2].display_name(score::MidiChannel{2})}};
    auto names =
        stem_export::name_stems(document->meta.stem_export_template, document->name, channels);
    ASSERT_TRUE(names) << names.error().display();

    const fs::path stems = data / "stems";
    fs::create_directories(stems);
    harness.services.launch = engine::testing::launch_for(QUORVANTEL_PROGRAM);
    harness.services.host = std::make_shared<testing::FakeWorkerHost>(
        std::vector<testing::FakeAnswer>{testing::FakeAnswer::chosen(stems)});

    PrepareStemExport prepare;
    prepare.project = data / "workspace" / "w.velmora";
    prepare.settings = project::VocalRenderSettings::cpu(1);
    // The track ids and the targets come from the same list, so each planned track has its file
    // name.
    for (const stem_export::StemName& name : *names) {
        prepare.track_ids.push_back(name.track_id);
        prepare.targets.push_back({name.track_id, name.file_name});
    }
    prepare.runtime_library = runtime_library();
    prepare.document = document;

    IoResult result = harness.run(std::move(prepare));
    auto* prepared = std::get_if<StemExportPrepared>(&result);
    ASSERT_NE(prepared, nullptr) << testing::failed_text(result);
    // The plan is moved out before the assignment replaces the variant's content. After this line
    // `prepared` must not be used again, and the same goes for `rendered` after the write.
    result = harness.run(RenderStemExport{std::move(prepared->plan)});
    auto* rendered = std::get_if<StemExportRendered>(&result);
    ASSERT_NE(rendered, nullptr) << testing::failed_text(result);
    // Nothing lands in the folder before the write phase.
    EXPECT_TRUE(fs::is_empty(stems));
    result = harness.run(WriteStemExport{std::move(rendered->plan), std::move(rendered->rendered)});
    const auto* exported = std::get_if<StemsExported>(&result);
    ASSERT_NE(exported, nullptr) << testing::failed_text(result);

    EXPECT_EQ(exported->written,
              (std::vector<fs::path>{stems / "Song - Voice 1.wav", stems / "Song - Voice 3.wav"}));
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(stems)) {
        files.push_back(entry.path().filename().string());
    }
    // A directory iterator returns entries in no particular order. Comparing the whole sorted list
    // also shows that no temporary file stayed behind.
    std::ranges::sort(files);
    EXPECT_EQ(files, (std::vector<std::string>{"Song - Voice 1.wav", "Song - Voice 3.wav"}));
    for (const fs::path& file : exported->written) {
        auto decoded = store::decode_wav(file);
        ASSERT_TRUE(decoded) << decoded.error().display();
        EXPECT_EQ(decoded->channels, 1U);
        EXPECT_EQ(decoded->sample_rate, 48000U);
        EXPECT_GT(decoded->samples.size(), 0U);
    }
}

}  // namespace
}  // namespace velmora::workers
