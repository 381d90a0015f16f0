// A singer's return to a song in the editor program: a song of two voices
// imported and baked, saved through the save dialog, an edit thrown away at
// the unsaved-changes guard on the way out, and the program started again
// on the project file: the same notes, lyrics and casts, and a bake that
// renders nothing (every stage a cache hit); then one changed lyric of the
// first voice renders again only what it invalidates, as the render log
// tells stage by stage: the second voice comes whole from the cache.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "session_fixture.hpp"
#include "velmora/main_window/action_bar.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/ui_testing/program_driver.hpp"

namespace velmora::app::session {
namespace {

// Two voices of our own at 100 crotchets a minute, the second a harmony
// below the first, each on a MIDI channel of its own.
constexpr std::string_view kDuet =
    "X:1\n"
    "T:Velmora duet\n"
    "M:4/4\n"
    "L:1/4\n"
    "Q:1/4=100\n"
    "K:C\n"
    "V:1\n"
    "%%MIDI channel 1\n"
    "C D E G | A G E2 |\n"
    "w: tr\u0103ng s\u00e1ng tr\u00ean \u0111\u1ed3i cao v\u1eddi v\u1ee3i\n"
    "V:2\n"
    "%%MIDI channel 2\n"
    "E, G, C E | F E C2 |\n"
    "w: sao s\u00e1ng tr\u00ean tr\u1eddi cao xa v\u1eddi\n";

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

// One stage's lookup in the render cache, as the render log's debug line
// tells it ("voice-2 · mel cache hit").
struct CacheLine {
    std::string track;
    std::string stage;
    bool hit = false;
};

std::vector<CacheLine> cache_lines(const std::string& log) {
    static const std::regex line("^ *[0-9]+ms +dbg (\\S+) \u00b7 (\\S+) cache (hit|miss)$");
    std::vector<CacheLine> lines;
    for (const std::string& text : ui_testing::text_lines(log)) {
        std::smatch m;
        if (std::regex_search(text, m, line)) {
            lines.push_back({m[1].str(), m[2].str(), m[3] == "hit"});
        }
    }
    return lines;
}

// The stages of `track` whose lookups were hits, or misses.
std::set<std::string> stages(const std::vector<CacheLine>& lines, std::string_view track,
                             bool hit) {
    std::set<std::string> out;
    for (const CacheLine& line : lines) {
        if (line.track == track && line.hit == hit) {
            out.insert(line.stage);
        }
    }
    return out;
}

class SessionSaveAndReturn : public SessionFixture {
  protected:
    // Bakes the document shown and waits for the fresh sound; the engine's
    // cache counts once the bake and the previews it started are done. Where
    // the sound was stale, its mark going tells that the bake ran (a bake
    // served from the cache may end before a probe sees it running); a song
    // never baked shows no mark, and its bake renders long enough to be seen.
    CacheCounts bake() {
        const bool was_stale = program->probe("status.stale").has_value();
        program->key(chord_keys(settings::KeyAction::Bake));
        if (was_stale) {
            auto baked = program->wait_gone("status.stale", kBakeLimit);
            EXPECT_TRUE(baked.has_value()) << baked.error();
        } else {
            auto running = program->wait_text("dev_tools.running", "Bake stems", kBakeLimit);
            EXPECT_TRUE(running.has_value()) << running.error();
        }
        auto idle = program->wait_text("dev_tools.running", "idle", kBakeLimit);
        EXPECT_TRUE(idle.has_value()) << idle.error();
        const auto cache = program->probe("dev_tools.cache");
        return cache ? cache_counts(*cache) : CacheCounts{};
    }

    // A bake whose cache lines are gathered from the render log while it
    // runs: the log keeps its last 400 lines, fewer than a bake of two voices
    // with the keep-alive after its stems writes. The log window is open.
    // Each round reads the state before it copies, so the last copy is taken
    // after the bake was seen to end.
    CacheCounts bake_gathering(std::set<std::string>& lines) {
        EXPECT_TRUE(program->probe("status.stale").has_value()) << "nothing to bake";
        program->key(chord_keys(settings::KeyAction::Bake));
        const bool done = ui_testing::poll_until(
            [&] {
                const auto state = program->probe("dev_tools.running");
                const bool ended =
                    state && state->text == "idle" && !program->probe("status.stale");
                ui_testing::set_clipboard_text("", folder.path());
                if (program->click("render_log.copy_all").has_value()) {
                    // The editor copies on a frame after the click.
                    std::string copied;
                    (void)ui_testing::poll_until(
                        [&] {
                            copied = ui_testing::clipboard_text();
                            return !copied.empty();
                        },
                        5s);
                    for (std::string& line : ui_testing::text_lines(copied)) {
                        lines.insert(std::move(line));
                    }
                }
                return ended;
            },
            kBakeLimit);
        EXPECT_TRUE(done) << "the bake did not end";
        const auto cache = program->probe("dev_tools.cache");
        return cache ? cache_counts(*cache) : CacheCounts{};
    }

    // The render log as "Copy all" puts it on the clipboard, once it holds
    // a line containing `part`; the clipboard is emptied of any earlier
    // copy first. The log keeps its last 400 lines.
    std::string copied_log(std::string_view part) const {
        ui_testing::set_clipboard_text("", folder.path());
        std::string copied;
        const bool holds = ui_testing::poll_until(
            [&] {
                if (!program->click("render_log.copy_all").has_value()) {
                    return false;
                }
                copied = ui_testing::clipboard_text();
                return copied.find(part) != std::string::npos;
            },
            10s);
        EXPECT_TRUE(holds) << "clipboard: " << copied;
        return copied;
    }
};

TEST_F(SessionSaveAndReturn, SaveQuitThroughTheGuardAndComeBack) {
    const fs::path mid = abc_midi(kDuet, "duet");
    start();
    expect_status("Loaded demo", 10s);
    open_dev_tools();
    // The duet imported whole: every channel, each on its own voice.
    zenity.answer(mid.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "import_score", "import_export"));
    ASSERT_NO_FATAL_FAILURE(click("import.source"));
    ASSERT_NO_FATAL_FAILURE(click("import.source.all"));
    ASSERT_NO_FATAL_FAILURE(click("import.import"));
    ASSERT_NO_FATAL_FAILURE(expect_status("Imported " + mid.string(), 30s));
    (void)bake();

    const fs::path song = folder / "song.velmora";
    zenity.answer(song.string());
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    auto saved = project::open(song);
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    // The tune's seven notes on each of the two voices.
    for (const std::uint8_t channel : {0, 1}) {
        EXPECT_EQ(std::ranges::count(saved->document.notes, score::MidiChannel{channel},
                                     &score::Note::channel),
                  7)
            << channel;
    }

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
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    open_dev_tools();
    // (The developer tools stand over the render strip: their own button.)
    ASSERT_NO_FATAL_FAILURE(click("debug.open_log"));
    std::set<std::string> gathered;
    const CacheCounts again = bake_gathering(gathered);
    // Nothing rendered: every stage of the bake and of the previews came
    // from the cache.
    EXPECT_GT(again.hits, 0);
    EXPECT_EQ(again.misses, 0);
    auto reopened = project::open(workspace());
    ASSERT_TRUE(reopened.has_value()) << reopened.error().display();
    EXPECT_EQ(reopened->document.notes, saved->document.notes);
    EXPECT_EQ(reopened->document.casts, saved->document.casts);
    // The baked stems played from the start: the meter lights and playing
    // ends by itself at the end of the song.
    program->key(chord_keys(settings::KeyAction::SeekStart));
    ASSERT_NO_FATAL_FAILURE(play_to_the_end(0));
    const score::ScoreDocument& doc = reopened->document;
    auto at_end = program->probe("action_bar.time");
    ASSERT_TRUE(at_end.has_value());
    EXPECT_EQ(at_end->text, main_window::playhead_time_text(doc.tick_to_seconds(doc.max_tick())));

    // What the log told of that bake: each voice's stages, every one a hit.
    std::string told;
    for (const std::string& line : gathered) {
        told += line + "\n";
    }
    const std::vector<CacheLine> before = cache_lines(told);
    const std::set<std::string> baked = stages(before, "voice-2", true);
    EXPECT_FALSE(baked.empty());
    EXPECT_EQ(stages(before, "voice-1", true), baked);
    for (const CacheLine& line : before) {
        EXPECT_TRUE(line.hit) << line.track << " " << line.stage;
    }

    // The log cleared, then one lyric of the first voice changed: that voice
    // renders again, from the stage the change reaches; the second voice
    // comes whole from the cache.
    ASSERT_NO_FATAL_FAILURE(click("render_log.clear"));
    auto empty = program->wait_probe(
        "render_log.empty", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
    ASSERT_TRUE(empty.has_value()) << empty.error();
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
    (void)bake();
    // The log's last lines hold the whole bake, the second voice last, and
    // of the previews before it what fits.
    const std::vector<CacheLine> lines = cache_lines(copied_log("voice-2"));
    EXPECT_EQ(stages(lines, "voice-2", true), baked);
    // Every miss since the clear is a stage of the first voice.
    int misses = 0;
    for (const CacheLine& line : lines) {
        if (!line.hit) {
            ++misses;
            EXPECT_EQ(line.track, "voice-1") << line.stage;
            EXPECT_TRUE(baked.contains(line.stage)) << line.stage;
        }
    }
    EXPECT_GT(misses, 0);
    auto edited = project::open(workspace());
    ASSERT_TRUE(edited.has_value()) << edited.error().display();
    // The new word on the first voice's first note; the notes themselves
    // unchanged, and the second voice's words too.
    ASSERT_EQ(edited->document.notes.size(), saved->document.notes.size());
    const score::MidiChannel first_voice{0};
    std::vector<score::Note> sung;
    std::ranges::copy_if(edited->document.notes, std::back_inserter(sung),
                         [&](const score::Note& n) { return n.channel == first_voice; });
    ASSERT_FALSE(sung.empty());
    EXPECT_EQ(std::ranges::min(sung, {}, &score::Note::start_tick).lyric, "la");
    for (std::size_t i = 0; i < edited->document.notes.size(); ++i) {
        const score::Note& a = edited->document.notes[i];
        const score::Note& b = saved->document.notes[i];
        EXPECT_EQ(std::tie(a.id, a.start_tick, a.end_tick, a.midi, a.channel),
                  std::tie(b.id, b.start_tick, b.end_tick, b.midi, b.channel));
        if (a.channel != first_voice) {
            EXPECT_EQ(a.lyric, b.lyric) << i;
        }
    }
}

}  // namespace
}  // namespace velmora::app::session
