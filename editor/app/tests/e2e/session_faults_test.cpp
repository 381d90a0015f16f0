// The editor program meeting faults a singer meets: the editor killed in
// the middle of a bake (the workspace project stays whole and opens), the
// engine child killed in the middle of a bake (a status text, and the next
// bake starts a new child), a project file that is no SQLite database or
// whose name is not UTF-8 (a status text kept in sight, never an exit), a
// file chosen in File › Open… that is gone (named, and nothing made), a
// save onto a full volume (kept in sight until a save succeeds), the open
// project's file replaced by another project or deleted (a save or a
// compaction writes nothing into it and says so), and two editors saving
// one project (one save goes through, the other writes nothing).

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/test_support/small_volume.hpp"

namespace velmora::app::session {
namespace {

// The engine children of `pid`: its child processes running quorvantel.
std::vector<pid_t> engine_children(pid_t pid) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& task :
         fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::istringstream children(ui_testing::read_text(task.path() / "children"));
        for (pid_t child = 0; children >> child;) {
            const std::string exe =
                fs::read_symlink(fs::path("/proc") / std::to_string(child) / "exe", ec)
                    .filename()
                    .string();
            if (exe == "quorvantel") {
                out.push_back(child);
            }
        }
    }
    return out;
}

// Whether process `pid` (no child of ours) ended within `limit`.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fs::exists(fs::path("/proc") / std::to_string(pid) / "exe")) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class SessionFaults : public SessionFixture {
  protected:
    // Starts a bake of the demo song and waits until its engine child runs
    // and the bake is under way; the child's id.
    pid_t bake_until_the_engine_renders() {
        start();
        expect_status("Loaded demo", 10s);
        open_dev_tools();
        program->key(chord_keys(settings::KeyAction::Bake));
        auto baking = program->wait_text("dev_tools.running", "Bake stems", kBakeLimit);
        EXPECT_TRUE(baking.has_value()) << baking.error();
        // The engine's own stages of the stem, past the editor's phone plan.
        auto rendering = program->wait_probe(
            "status.line",
            [](const ui_testing::ProbeRecord& r) {
                return r.text && r.text->find("voice-1 · ") != std::string::npos &&
                       r.text->find("phone plan") == std::string::npos;
            },
            kBakeLimit);
        EXPECT_TRUE(rendering.has_value()) << rendering.error();
        const std::vector<pid_t> engine = engine_children(program->pid());
        EXPECT_EQ(engine.size(), 1u);
        return engine.empty() ? -1 : engine.front();
    }

    // A song "mine" of one note saved to `song` and an empty one "theirs" to
    // `other`; the editor started on `song` and idle.
    void open_mine_beside_theirs(const fs::path& song, const fs::path& other) {
        score::ScoreDocument mine;
        mine.name = "mine";
        score::Note note;
        note.id = score::NoteId{1};
        note.end_tick = 480;
        note.midi = 60;
        note.lyric = "la";
        mine.notes = {note};
        mine.next_id = 2;
        score::ScoreDocument theirs;
        theirs.name = "theirs";
        ASSERT_TRUE(project::save(song, mine, 1));
        ASSERT_TRUE(project::save(other, theirs, 1));
        start({song.string()});
        ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
        wait_idle();
    }
};

TEST_F(SessionFaults, TheEditorKilledMidBakeLeavesAWholeProject) {
    const pid_t engine = bake_until_the_engine_renders();
    ASSERT_GT(engine, 0);
    ASSERT_EQ(program->signal_and_wait(SIGKILL, kQuitLimit), 128 + SIGKILL);
    // The engine sees its input close, checkpoints and ends.
    ASSERT_TRUE(gone_within(engine, kQuitLimit));

    const fs::path project = workspace();
    ASSERT_TRUE(fs::is_regular_file(project));
    EXPECT_EQ(ui_testing::command_output("sqlite3 " + project.string() +
                                         " 'PRAGMA integrity_check;' 2>&1"),
              "ok\n");
    // Every committed row reads: the score the bake committed is the demo's.
    auto opened = project::open(project);
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    EXPECT_EQ(opened->document.notes.size(), 25u);
    EXPECT_TRUE(std::ranges::all_of(opened->document.notes,
                                    [](const score::Note& n) { return n.lyric.has_value(); }));

    // And the editor opens it.
    start({project.string()});
    ASSERT_NO_FATAL_FAILURE(expect_title(project, 30s));
    auto summary = program->wait_text("status.summary", "25 notes", 10s);
    EXPECT_TRUE(summary.has_value()) << summary.error();
}

TEST_F(SessionFaults, TheEngineKilledMidBakeIsAStatusAndTheNextBakeStartsAnother) {
    const pid_t engine = bake_until_the_engine_renders();
    ASSERT_GT(engine, 0);
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    auto failed = program->wait_probe(
        "status.line",
        [](const ui_testing::ProbeRecord& r) {
            return r.text && r.text->find("ngine") != std::string::npos &&
                   r.text->find("baking voice stems") == std::string::npos;
        },
        30s);
    ASSERT_TRUE(failed.has_value()) << failed.error();
    EXPECT_TRUE(program->running());

    program->key(chord_keys(settings::KeyAction::Bake));
    const auto deadline = std::chrono::steady_clock::now() + kBakeLimit;
    std::vector<pid_t> next = engine_children(program->pid());
    while ((next.empty() || next.front() == engine) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        next = engine_children(program->pid());
    }
    ASSERT_EQ(next.size(), 1u);
    EXPECT_NE(next.front(), engine);
    auto baked = program->wait_gone("status.stale", kBakeLimit);
    EXPECT_TRUE(baked.has_value()) << baked.error();
}

TEST_F(SessionFaults, AProjectFileThatIsNoDatabaseIsAStatusText) {
    const fs::path bad = folder / "song.velmora";
    std::ofstream(bad) << "These are not the bytes of a SQLite database.\n";
    start({bad.string()});
    // Why stays in sight: the first previews take the status line at once.
    auto kept = program->wait_text("status.failure.0", "Open " + bad.string() + " failed", 30s);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    // The editor goes on with the demo song.
    auto demo = program->wait_text("status.summary", "25 notes", 10s);
    EXPECT_TRUE(demo.has_value()) << demo.error();
    EXPECT_TRUE(program->running());
    EXPECT_EQ(ui_testing::read_text(bad), "These are not the bytes of a SQLite database.\n");
    // And once the engine's timing preview has taken the status line.
    program->key(chord_keys(settings::KeyAction::ModeTiming));
    expect_status("Engine timing ready", kBakeLimit);
    kept = program->wait_text("status.failure.0", "Open " + bad.string() + " failed", 1s);
    EXPECT_TRUE(kept.has_value()) << kept.error();
}

// File › Open… answered with a file gone since it was chosen (deleted, its
// drive removed) names it in the failure row and makes nothing there, folder
// or file: the editor stays on its song.
TEST_F(SessionFaults, OpeningAFileThatIsGoneMakesNothing) {
    start();
    expect_status("Loaded demo", 10s);
    const fs::path gone = folder / "gone" / "nothing.velmora";
    zenity.answer(gone.string());
    ASSERT_NO_FATAL_FAILURE(menu("file", "open"));
    auto named = program->wait_text(
        "status.failure.0",
        "Open " + gone.string() + " failed: project I/O error: No such file or directory", 30s);
    ASSERT_TRUE(named.has_value()) << named.error();
    wait_idle();
    EXPECT_FALSE(fs::exists(folder / "gone"));
    EXPECT_EQ(program->title().find("nothing.velmora"), std::string::npos) << program->title();
}

// A project named in bytes that are not UTF-8 is said on stderr, and its
// open's failure on the status line, kept in sight.
TEST_F(SessionFaults, AProjectNameThatIsNotUtf8IsSaid) {
    const std::string bad = folder.path().string() + "/bad\xff\xfename.velmora";
    std::ofstream(bad) << "";
    start({bad});
    auto kept = program->wait_text("status.failure.0", "database path is not valid UTF-8", 30s);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_NE(errors().find("bad\uFFFD\uFFFDname.velmora` is not valid UTF-8"), std::string::npos)
        << errors();
}

// A save onto a full volume stays in sight in the error colour while the
// previews move the status line on, until a save succeeds.
TEST_F(SessionFaults, ASaveOntoAFullVolumeStaysInSightUntilASaveSucceeds) {
    std::string why;
    const auto volume = test_support::SmallVolume::mount(std::uint64_t{16} << 20, why);
    if (!volume) {
        GTEST_SKIP() << why;
    }
    start();
    expect_status("Loaded demo", 10s);
    const fs::path song = *volume / "song.velmora";
    zenity.answer(song.string());
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));

    volume->fill("filler");
    program->key(chord_keys(settings::KeyAction::Save));
    // The cause's words may change; the kind of failure does not.
    auto failed = program->wait_text("status.failure.0", "Save failed:", 30s);
    ASSERT_TRUE(failed.has_value()) << failed.error();
    program->key(chord_keys(settings::KeyAction::ModeTiming));
    expect_status("Engine timing ready", kBakeLimit);
    auto kept = program->wait_text("status.failure.0", "Save failed:", 1s);
    EXPECT_TRUE(kept.has_value()) << kept.error();

    fs::remove(*volume / "filler");
    program->key(chord_keys(settings::KeyAction::Save));
    auto gone = program->wait_gone("status.failure.0", 30s);
    EXPECT_TRUE(gone.has_value()) << gone.error();
}

// The save's refusal stays in the failure row (the previews that follow
// move the status line on), the file's bytes stay as they were and the
// edit stays marked unsaved.
TEST_F(SessionFaults, ASaveIntoAReplacedProjectFileWritesNothing) {
    const fs::path song = folder / "song.velmora";
    const fs::path other = folder / "other.velmora";
    ASSERT_NO_FATAL_FAILURE(open_mine_beside_theirs(song, other));

    // An edit, then another project moved over the file.
    click("ruler");
    program->key(chord_keys(settings::KeyAction::SelectAll));
    program->key(chord_keys(settings::KeyAction::Delete));
    auto emptied = program->wait_text("status.summary", "0 notes", 10s);
    ASSERT_TRUE(emptied.has_value()) << emptied.error();
    auto marked = program->wait_probe(
        "status.unsaved", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
    ASSERT_TRUE(marked.has_value()) << marked.error();
    wait_idle();
    fs::rename(other, song);
    const std::string before = ui_testing::read_text(song);
    program->key(chord_keys(settings::KeyAction::Save));
    auto refused = program->wait_text("status.failure.0", " was replaced by another project", 10s);
    ASSERT_TRUE(refused.has_value()) << refused.error();
    wait_idle();
    EXPECT_TRUE(ui_testing::read_text(song) == before) << "the file was written";
    auto kept = project::open(song);
    ASSERT_TRUE(kept.has_value()) << kept.error().display();
    EXPECT_EQ(kept->document.name, "theirs");
    EXPECT_TRUE(program->probe("status.unsaved").has_value());

    // A file deleted while open is made again.
    fs::remove(song);
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    auto made = project::open(song);
    ASSERT_TRUE(made.has_value()) << made.error().display();
    EXPECT_EQ(made->document.name, "mine");
    EXPECT_TRUE(made->document.notes.empty());
}

// "Compact project cache" compacts only the file that still holds the
// project this editor opened: a deleted one is not made again, and one
// replaced by another project is left as it is.
TEST_F(SessionFaults, ACompactionWritesOnlyIntoTheProjectItOpened) {
    const fs::path song = folder / "song.velmora";
    const fs::path other = folder / "other.velmora";
    ASSERT_NO_FATAL_FAILURE(open_mine_beside_theirs(song, other));

    fs::remove(song);
    ASSERT_NO_FATAL_FAILURE(menu("file", "compact"));
    // The failure stays in sight: a preview's text soon takes the status line.
    auto kept = program->wait_text(
        "status.failure.0",
        "Compact project: " + base::path_text(song) + " no longer exists; save the project first",
        30s);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    wait_idle();
    EXPECT_FALSE(fs::exists(song));

    fs::rename(other, song);
    const std::string before = ui_testing::read_text(song);
    ASSERT_NO_FATAL_FAILURE(menu("file", "compact"));
    kept = program->wait_text("status.failure.0",
                              "Compact project: " + base::path_text(song) +
                                  " was replaced by another project; use Save As…",
                              30s);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    wait_idle();
    EXPECT_TRUE(ui_testing::read_text(song) == before) << "the file was written";
}

// Two editors on one project of eight voices, each with an edit, saving
// one right after the other while the first still plans its voices: one
// save goes through, the other commits nothing and says why in its failure
// row, its edit still marked unsaved; the file holds the save that went
// through, over the head both editors opened.
TEST_F(SessionFaults, TwoEditorsSavingOneProjectNeverOverwriteEachOther) {
    const fs::path song = folder / "song.velmora";
    start();
    expect_status("Loaded demo", 10s);
    zenity.answer(song.string());
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    // The demo's voice sung by eight channels, so that a save plans for a while.
    {
        auto demo = project::open(song);
        ASSERT_TRUE(demo.has_value()) << demo.error().display();
        score::ScoreDocument doc = demo->document;
        const std::vector<score::Note> sung = doc.notes;
        const score::VocalCast cast = doc.cast_mut(doc.active_channel);
        for (std::uint8_t channel = 1; channel < 8; ++channel) {
            doc.cast_mut(score::MidiChannel{channel}) = cast;
            for (score::Note note : sung) {
                note.id = score::NoteId{doc.next_id++};
                note.channel = score::MidiChannel{channel};
                doc.notes.push_back(std::move(note));
            }
        }
        doc.sort_notes();
        // Committed as a score alone: the editors plan the voices when they save.
        auto store = store::ProjectStore::open(song);
        ASSERT_TRUE(store.has_value()) << store.error().display();
        auto revision = store->revision();
        auto ron = doc.to_ron_string();
        ASSERT_TRUE(revision.has_value() && ron.has_value());
        auto staged = store->stage_snapshot(
            {store::SnapshotKind::Manual,
             *revision + 1,
             {{"score_name", doc.name}},
             {{"__score__", *revision + 1, store::definition_hash(*ron), *ron}}});
        ASSERT_TRUE(staged.has_value()) << staged.error().display();
        ASSERT_TRUE(store->commit_snapshot(staged->snapshot_id).has_value());
        ASSERT_TRUE(store->checkpoint().has_value());
    }
    auto opened = project::open(song);
    ASSERT_TRUE(opened.has_value()) << opened.error().display();
    start({song.string()});
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));

    // The second editor, on the same data folder, with a probe file of its own.
    const fs::path second_probes = folder / "probes-second.jsonl";
    set("VELMORA_TEST_PROBE_OUT", second_probes.string());
    ui_testing::SessionProgram second(VELMORA_PROGRAM, {song.string()}, second_probes,
                                      folder / "err-second.txt");
    set("VELMORA_TEST_PROBE_OUT", probes().string());
    auto shown = second.wait_window("status.line", kStartLimit);
    ASSERT_TRUE(shown.has_value()) << shown.error();
    const std::string clean = main_window::window_title(song.filename().string(), false);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (second.title() != clean && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(second.title(), clean);

    // An edit in each: the active voice's notes deleted.
    for (const ui_testing::SessionProgram* editor : {&*program, &second}) {
        editor->raise();
        auto ruler = editor->click("ruler");
        ASSERT_TRUE(ruler.has_value()) << ruler.error();
        editor->key(chord_keys(settings::KeyAction::SelectAll));
        editor->key(chord_keys(settings::KeyAction::Delete));
        auto marked = editor->wait_probe(
            "status.unsaved", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
        ASSERT_TRUE(marked.has_value()) << marked.error();
    }
    program->raise();
    program->key(chord_keys(settings::KeyAction::Save));
    second.raise();
    second.key(chord_keys(settings::KeyAction::Save));

    const std::string refusal = base::path_text(song) +
                                " was saved by another window or program since you opened or "
                                "last saved it; reopen it, or use Save As… with another name";
    const auto refused = [&](const ui_testing::SessionProgram& editor) {
        return editor.wait_text("status.failure.0", refusal, 1s).has_value();
    };
    bool settled = false;
    const auto limit = std::chrono::steady_clock::now() + 40s;
    while (!settled && std::chrono::steady_clock::now() < limit) {
        settled = (program->title() == clean && refused(second)) ||
                  (second.title() == clean && refused(*program));
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(settled) << "titles: \"" << program->title() << "\" and \"" << second.title()
                         << "\"";
    EXPECT_NE(program->title() == clean, second.title() == clean) << "both say saved";

    auto store = store::ProjectStore::open_existing(song);
    ASSERT_TRUE(store.has_value()) << store.error().display();
    auto head = store->committed_snapshot();
    ASSERT_TRUE(head.has_value() && head->has_value());
    EXPECT_EQ((*head)->parent_id, opened->identity.committed_snapshot_id);
}

// A song read with a gain that is not a number (as a hand-edited or older
// file may hold): nothing edited, the bake is taken, plays to the end, and
// a save leaves nothing unsaved.
TEST_F(SessionFaults, ASongWithANaNGainBakesPlaysAndSaves) {
    const fs::path demo = folder / "demo.velmora";
    start();
    expect_status("Loaded demo", 10s);
    zenity.answer(demo.string());
    program->key(chord_keys(settings::KeyAction::Save));
    ASSERT_NO_FATAL_FAILURE(expect_title(demo, 30s));
    wait_idle();
    program->key(chord_keys(settings::KeyAction::Quit));
    EXPECT_EQ(program->exit_within(kQuitLimit), 0) << errors();
    auto saved = project::open(demo);
    ASSERT_TRUE(saved.has_value()) << saved.error().display();
    score::ScoreDocument doc = saved->document;
    doc.casts[0].gain = std::numeric_limits<float>::quiet_NaN();
    const fs::path song = folder / "nan.velmora";
    ASSERT_TRUE(project::save(song, doc, 1));

    start({song.string()});
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 30s));
    wait_idle();
    program->key(chord_keys(settings::KeyAction::Bake));
    ASSERT_NO_FATAL_FAILURE(expect_status("audition stem(s) ready", kBakeLimit));
    auto fresh = program->wait_gone("status.stale", 10s);
    EXPECT_TRUE(fresh.has_value()) << fresh.error();
    wait_idle();
    program->key(chord_keys(settings::KeyAction::SeekStart));
    program->key(chord_keys(settings::KeyAction::PlayPause));
    ASSERT_NO_FATAL_FAILURE(expect_status("Playback finished", 60s));
    program->key(chord_keys(settings::KeyAction::Save));
    auto said = program->wait_probe(
        "status.line",
        [&](const ui_testing::ProbeRecord& r) { return r.text && r.text->starts_with("Saved "); },
        30s);
    ASSERT_TRUE(said.has_value()) << said.error();
    EXPECT_EQ(said->text, "Saved " + song.string());
    ASSERT_NO_FATAL_FAILURE(expect_title(song, 10s));
}

}  // namespace
}  // namespace velmora::app::session
