// A singer's return to a song in the editor program: the baked demo saved
// through the save dialog, an edit thrown away at the unsaved-changes guard
// on the way out, and the program started again on the project file: the
// same notes, lyrics and casts, and a bake that renders nothing (every stage
// a cache hit); then one changed lyric renders again what it invalidates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>

#include "session_fixture.hpp"
#include "velmora/project/project_file.hpp"

namespace velmora::app::session {
namespace {

struct CacheCounts {
    int hits = -1;
    int misses = -1;
};

// The developer tools' "H↑ M↓".
CacheCounts cache_counts(const ui_testing::ProbeRecord& record) {
    CacheCounts counts;
    if (record.text) {
        (void)std::sscanf(record.text->c_str(), "%d\xe2\x86\x91 %d\xe2\x86\x93", &counts.hits,
                          &counts.misses);
    }
    return counts;
}

class SessionSaveAndReturn : public SessionFixture {
  protected:
    // Bakes the document shown and waits for the fresh sound; the engine's
    // cache counts once the bake and the previews it started are done.
    CacheCounts bake() {
        program->key(chord_keys(settings::KeyAction::Bake));
        auto running = program->wait_text("dev_tools.running", "Bake stems", kBakeLimit);
        EXPECT_TRUE(running.has_value()) << running.error();
        auto baked = program->wait_gone("status.stale", kBakeLimit);
        EXPECT_TRUE(baked.has_value()) << baked.error();
        auto idle = program->wait_text("dev_tools.running", "idle", kBakeLimit);
        EXPECT_TRUE(idle.has_value()) << idle.error();
        const auto cache = program->probe("dev_tools.cache");
        return cache ? cache_counts(*cache) : CacheCounts{};
    }
};

TEST_F(SessionSaveAndReturn, SaveQuitThroughTheGuardAndComeBack) {
    start();
    expect_status("Loaded demo", 10s);
    open_dev_tools();
    (void)bake();

    const fs::path song = folder / "song.velmora";
    zenity.answer(song.string());
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_status("Saved " + song.string(), 30s));
    auto saved = project::open(song);
    ASSERT_TRUE(saved.has_value()) << saved.error().display();

    // An edit thrown away on the way out: every note of the voice deleted.
    click("ruler");
    program->key(chord_keys(settings::KeyAction::SelectAll));
    program->key(chord_keys(settings::KeyAction::Delete));
    auto emptied = program->wait_text("status.summary", "0 notes", 10s);
    ASSERT_TRUE(emptied.has_value()) << emptied.error();
    program->key(chord_keys(settings::KeyAction::Quit));
    ASSERT_NO_FATAL_FAILURE(click("guard.discard"));
    EXPECT_EQ(program->exit_within(kQuitLimit), 0) << errors();

    // Back on the project file: the song as it was saved.
    start({song.string()});
    expect_status("Opened " + song.string(), 30s);
    open_dev_tools();
    const CacheCounts again = bake();
    // Nothing rendered: every stage of the bake and of the previews came
    // from the cache.
    EXPECT_GT(again.hits, 0);
    EXPECT_EQ(again.misses, 0);
    auto reopened = project::open(workspace());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().display();
    EXPECT_EQ(reopened->document.notes, saved->document.notes);
    EXPECT_EQ(reopened->document.casts, saved->document.casts);

    // One lyric changed: the voice renders again, from the stage the
    // change reaches, and nothing it does not reach.
    const auto shown = program->probe("lyrics.text");
    ASSERT_TRUE(shown && shown->text && shown->text->find(' ') != std::string::npos);
    const std::string changed = "la" + shown->text->substr(shown->text->find(' '));
    click("lyrics.clear");
    auto cleared = program->wait_probe(
        "lyrics.text", [](const ui_testing::ProbeRecord& r) { return r.text == ""; }, 10s);
    ASSERT_TRUE(cleared.has_value()) << cleared.error();
    click("lyrics.text");
    ASSERT_NO_FATAL_FAILURE(type_into("lyrics.text", changed));
    click("lyrics.fill_start");
    const CacheCounts after = bake();
    EXPECT_GT(after.misses, again.misses);
    auto edited = project::open(workspace());
    ASSERT_TRUE(edited.has_value()) << edited.error().display();
    // The new word on the first note; the notes themselves unchanged.
    ASSERT_EQ(edited->document.notes.size(), saved->document.notes.size());
    const auto first =
        std::ranges::min_element(edited->document.notes, {}, &score::Note::start_tick);
    EXPECT_EQ(first->lyric, "la");
    for (std::size_t i = 0; i < edited->document.notes.size(); ++i) {
        const score::Note& a = edited->document.notes[i];
        const score::Note& b = saved->document.notes[i];
        EXPECT_EQ(std::tie(a.id, a.start_tick, a.end_tick, a.midi),
                  std::tie(b.id, b.start_tick, b.end_tick, b.midi));
    }
}

}  // namespace
}  // namespace velmora::app::session
