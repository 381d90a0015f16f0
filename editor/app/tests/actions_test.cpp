/*
 * Drives the application object through its actions and checks the state, the status text and the
 * jobs that result. Each test starts an application from the fixture, sets the fields it needs by
 * hand, calls one action or a short run of them, and compares. Jobs go to lanes that hold them at
 * the fixture's gate, so the tests see what was submitted and not what a finished job would
 * change. A job begins on its lane's thread, so a test must wait for the gate to count it before
 * reading it back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

#include "app_fixture.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using app_state::ShellAction;
using app_state::UnsavedAnswer;
using testing::AppFixture;
using testing::note_on;

// A silent buffer; the tests tell tracks apart by id alone.
playback::TrackBuffer track(std::string id) {
    playback::TrackBuffer t;
    t.id = std::move(id);
    t.samples = std::make_shared<const std::vector<float>>(480, 0.0F);
    t.sample_rate = 48000;
    return t;
}

// An edit as the panels make one: its own undo step on a private copy.
void edit(VelmoraApp& app) {
    // next_id++ gives each note its own id, so a test that edits twice gets two distinct notes at
    // the same place.
    testing::edit_step(app, [](score::ScoreDocument& doc) {
        doc.notes.push_back(note_on(0, doc.next_id++, 0, 480));
    });
}

// Fills the Filesystem lane: one job running, the rest of its room waiting.
void fill_filesystem_lane(VelmoraApp& app, testing::LaneGate& gate) {
    // A failed ASSERT in this helper leaves only the helper, not the test that called it.
    ASSERT_TRUE(app.submit_io(workers::OpenProject{}, "Opening…"));
    // Wait until the first job has left the queue. If it still stood there, it would take one of
    // the lane_capacity places and the last submit of the loop could be refused.
    ASSERT_TRUE(gate.wait_started(1));
    for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
        ASSERT_TRUE(app.submit_io(workers::OpenProject{}, "Opening…")) << i;
    }
}

// The first job the lanes began, when it is a T.
template <class T>
std::optional<T> first_job(testing::LaneGate& gate) {
    // Gives nullopt both when no job has begun and when the first is of another type, so callers
    // wait with wait_started(1) before they ask.
    const std::vector<workers::IoJob> jobs = gate.started_jobs();
    if (jobs.empty() || !std::holds_alternative<T>(jobs.front())) {
        return std::nullopt;
    }
    return std::get<T>(jobs.front());
}

// Reads the worker's task records, so a submitted job can be found by its label without waiting
// for the gate.
bool has_task(const VelmoraApp& app, std::string_view label) {
    for (const auto& [id, task] : app.jobs.io.tasks().records()) {
        if (task.label == label) {
            return true;
        }
    }
    return false;
}

using ActionsUndo = AppFixture;

// Undo and redo with nothing to go to must leave even the status line alone, not report "Undo" or
// "Redo".
TEST_F(ActionsUndo, WithAnEmptyListNothingChanges) {
    const auto app = start();
    app->status = "before";
    const app_state::EditFlags flags = app->edit;
    const auto doc = app->document;
    app->do_undo();
    app->do_redo();
    EXPECT_EQ(app->status, "before");
    EXPECT_EQ(app->edit, flags);
    EXPECT_EQ(app->document, doc);
}

// Redo must bring back the very document that undo put aside, not a rebuilt copy of it.
TEST_F(ActionsUndo, UndoThenRedoRestoresTheSameSnapshot) {
    const auto app = start();
    edit(*app);
    const auto edited = app->document;
    app->selection = {edited->notes.front().id};
    // Cleared after the edit, so that the flags checked below can only come from do_undo.
    app->edit = {};
    const std::uint64_t generation = app->previews.preview_generation;

    app->do_undo();
    EXPECT_NE(app->document, edited);
    // The selected note came with the undone edit, so keeping the selection would leave an id that
    // the document no longer has.
    EXPECT_TRUE(app->selection.empty());
    EXPECT_TRUE(app->edit.unsaved && app->edit.sound_stale);
    EXPECT_EQ(app->status, "Undo");
    app->do_redo();
    EXPECT_EQ(app->document, edited);
    EXPECT_EQ(app->status, "Redo");
    // Neither step moves the preview generation, unlike a new document or a newly assigned model,
    // which raise it by one.
    EXPECT_EQ(app->previews.preview_generation, generation);
}

using ActionsNewDocument = AppFixture;

TEST_F(ActionsNewDocument, ABlankDefaultModelLeavesTheDefaultCast) {
    settings::AppSettings s = settings();
    // Spaces alone must count as no model, just as an empty setting would.
    s.default_model_path = "  ";
    const auto app = start(s);
    app->run_action(ShellAction::NewDocument);
    const score::ScoreDocument fresh;
    // The expected values are read from a default document, so the test still holds when those
    // defaults change.
    EXPECT_EQ(app->document->casts[fresh.active_channel.value].model_path,
              fresh.casts[fresh.active_channel.value].model_path);
    EXPECT_EQ(app->document->casts[fresh.active_channel.value].name,
              fresh.casts[fresh.active_channel.value].name);
}

// Every field checked at the end is first given something to lose, so a reset that is left out of
// the action shows up here.
TEST_F(ActionsNewDocument, ReturnsEveryDerivedStateToEmpty) {
    const auto app = start();
    edit(*app);
    app->selection = {app->document->notes.front().id};
    app->project_path = data / "song.velmora";
    app->transport.audition_tracks.push_back(track("voice-1"));
    app->transport.playhead_tick = 960.0;
    app->transport.playing = true;
    app->previews.timing_deadline = platform.clock.steady_now();
    app->previews.pitch_deadline = platform.clock.steady_now();
    app->previews.bake_status = render_data::BakeStatus{};
    app->gestures.before_roll(app->document, true, false);
    app->edit = {.unsaved = true};
    app->exchange_warnings.imported({"pickup of 480 ticks: bar lines start at tick 0"});
    app->failures.fail(main_window::FailureTopic::Project, "Save failed: disk full");
    app->save_warning = "Saved a.velmora; Voice 5 has no render source: no cast";
    const std::uint64_t generation = app->previews.preview_generation;

    // The edits are marked unsaved, yet run_action starts the new document at once. The question
    // about unsaved work is settled through answer_pending_action, which the tests below cover.
    app->run_action(ShellAction::NewDocument);
    EXPECT_TRUE(app->document->notes.empty());
    EXPECT_EQ(app->exchange_warnings.count(), 0U);
    EXPECT_TRUE(app->selection.empty());
    EXPECT_FALSE(app->project_path);
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
    EXPECT_EQ(app->gestures.press_snapshot(), nullptr);
    EXPECT_TRUE(app->transport.audition_tracks.empty());
    EXPECT_FALSE(app->transport.playing);
    EXPECT_EQ(app->transport.playhead_tick, 0.0);
    EXPECT_FALSE(app->previews.timing_deadline);
    EXPECT_FALSE(app->previews.pitch_deadline);
    EXPECT_FALSE(app->previews.bake_status);
    EXPECT_EQ(app->edit, (app_state::EditFlags{false, true, true, true}));
    // Exactly one step, however many states the action resets.
    EXPECT_EQ(app->previews.preview_generation, generation + 1);
    EXPECT_TRUE(app->failures.rows().empty());
    EXPECT_FALSE(app->save_warning);
    EXPECT_EQ(app->status, "New project — File → Import score, or draw notes (B)");
}

using ActionsUnsavedAnswer = AppFixture;

TEST_F(ActionsUnsavedAnswer, QuitThroughDiscardClosesTheWindow) {
    const auto app = start();
    edit(*app);
    // Set by hand, as if the user had asked to quit and the question about unsaved edits were now
    // open.
    app->pending_action = ShellAction::Quit;
    app->answer_pending_action(UnsavedAnswer::Discard);
    EXPECT_TRUE(platform.window.close_pending);
    // Discarding for Quit clears the mark, whereas discarding for Open, tested below, keeps it.
    EXPECT_FALSE(app->edit.unsaved);
    EXPECT_FALSE(app->pending_action);
}

// Discarding cannot give these the saved project they need: it only forgets
// them, and the edits stay marked.
TEST_F(ActionsUnsavedAnswer, DiscardForgetsActionsThatNeedASavedProject) {
    const auto app = start();
    for (const ShellAction action : {ShellAction::CompactCache, ShellAction::ImportReference}) {
        // A fresh edit in each round, so that both actions meet unsaved work.
        edit(*app);
        app->pending_action = action;
        app->answer_pending_action(UnsavedAnswer::Discard);
        EXPECT_FALSE(app->pending_action);
        EXPECT_TRUE(app->edit.unsaved);
    }
    // No task was recorded, so neither action was run behind the answer.
    EXPECT_TRUE(app->jobs.io.tasks().records().empty());
}

// Submitting the open job does not yet replace the document. The job is held at the gate here, so
// the edits still exist and must stay marked in case nothing is opened.
TEST_F(ActionsUnsavedAnswer, DiscardBeforeOpenKeepsTheEditsMarked) {
    const auto app = start();
    edit(*app);
    app->pending_action = ShellAction::Open;
    app->answer_pending_action(UnsavedAnswer::Discard);
    EXPECT_TRUE(has_task(*app, "Open project"));
    EXPECT_TRUE(app->edit.unsaved);
    EXPECT_FALSE(app->pending_action);
}

TEST_F(ActionsUnsavedAnswer, ARefusedSaveFirstWaitsForNothing) {
    const auto app = start();
    // The save goes to the same lane, so with every place taken its submission is refused.
    fill_filesystem_lane(*app, *gate);
    edit(*app);
    app->pending_action = ShellAction::NewDocument;
    app->answer_pending_action(UnsavedAnswer::SaveFirst);
    // No save is under way, so nothing would ever come back to run the pending action; the flag
    // must not be left set.
    EXPECT_FALSE(app->run_pending_after_save);
    EXPECT_EQ(app->status, "Background worker unavailable");
    // The question stays open, so the user can answer it again.
    EXPECT_EQ(app->pending_action, ShellAction::NewDocument);
}

// SaveFirst only arms the action: quitting waits for the save, which is held at the gate. Cancel
// then arrives before any result and must drop both the flag and the action, or the window would
// close once the save ended.
TEST_F(ActionsUnsavedAnswer, SaveFirstAndCancel) {
    const auto app = start();
    edit(*app);
    app->pending_action = ShellAction::Quit;
    app->answer_pending_action(UnsavedAnswer::SaveFirst);
    EXPECT_TRUE(app->run_pending_after_save);
    EXPECT_EQ(app->pending_action, ShellAction::Quit);
    app->answer_pending_action(UnsavedAnswer::Cancel);
    EXPECT_FALSE(app->run_pending_after_save);
    EXPECT_FALSE(app->pending_action);
    EXPECT_TRUE(app->edit.unsaved);
    EXPECT_FALSE(platform.window.close_pending);
}

using ActionsJobs = AppFixture;

TEST_F(ActionsJobs, SavingANewProjectAsksWhereAndFillsTheMetadata) {
    const auto app = start();
    // Changed without a checkpoint, so this adds no undo step and the empty list checked below
    // speaks for save_project alone.
    app->make_document_unique().meta.created_with.clear();
    app->lyrics_text = "la la";
    app->project_path.reset();
    const auto flags = app->edit;
    // True means that the job was accepted, not that a file was written.
    EXPECT_TRUE(app->save_project(false));
    EXPECT_EQ(app->status, "Save as…");
    EXPECT_EQ(app->document->meta.created_with, "velmora");
    EXPECT_EQ(app->document->meta.batch_lyrics, "la la");
    EXPECT_TRUE(app->undo.undo_snapshots().empty());
    // Filling in the metadata does not count as an edit, and the unsaved mark is not touched while
    // the job is still waiting.
    EXPECT_EQ(app->edit, flags);
    ASSERT_TRUE(gate->wait_started(1));
    const auto job = first_job<workers::SaveProject>(*gate);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->file_name, app->document->name + ".velmora");
    // The job must carry the document with its metadata already filled in, so the fields are set
    // before the submission.
    EXPECT_EQ(job->document, app->document);
    // The place is asked for because the project has no path yet; save_as repeats only the
    // argument, false.
    EXPECT_FALSE(job->save_as);
}

TEST_F(ActionsJobs, CompactingACleanSavedProjectKeeps256Rows) {
    const fs::path path = data / "saved.velmora";
    ASSERT_TRUE(project::save_with_settings(path, score::ScoreDocument{},
                                            project::VocalRenderSettings::cpu(1)));
    const auto app = start();
    app->project_path = path;
    // Compacting works on a saved project, so the mark is cleared along with setting the path.
    app->edit.unsaved = false;
    app->run_action(ShellAction::CompactCache);
    EXPECT_EQ(app->status, "Compacting project cache…");
    ASSERT_TRUE(gate->wait_started(1));
    const auto job = first_job<workers::CompactProject>(*gate);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->project_path, path);
    EXPECT_EQ(job->keep_rows, 256U);
    // Only the file that still holds the project this editor opened is compacted.
    EXPECT_EQ(job->known, app->project_identity);
}

TEST_F(ActionsJobs, ExportLabelsNamesTheActiveVoice) {
    const auto app = start();
    app->make_document_unique().active_channel = score::MidiChannel{2};
    app->export_labels();
    EXPECT_EQ(app->status, "Exporting labels…");
    ASSERT_TRUE(gate->wait_started(1));
    const auto job = first_job<workers::ExportLabels>(*gate);
    ASSERT_TRUE(job);
    // Voice numbers count from 1 and channels from 0, so channel 2 is voice 3.
    EXPECT_EQ(job->voice_number, 3);
    EXPECT_EQ(job->name, app->document->name);
}

TEST_F(ActionsJobs, ARefusedSetupInstallEmptiesTheQueue) {
    const auto app = start();
    // Runtime and model installs share a lane, so runtime jobs can fill it: one held at the gate
    // and lane_capacity waiting behind it.
    ASSERT_TRUE(app->jobs.io.submit_job(workers::InstallRuntime{"a", data / "rt"}));
    ASSERT_TRUE(gate->wait_started(1));
    for (std::size_t i = 0; i < workers::lane_capacity; ++i) {
        ASSERT_TRUE(app->jobs.io.submit_job(workers::InstallRuntime{"a", data / "rt"})) << i;
    }
    app->panels.setup.install_queue = {{"one", data / "models", std::nullopt},
                                       {"two", data / "models", std::nullopt}};
    app->submit_next_setup_model();
    EXPECT_EQ(app->panels.setup.error, std::string(setup::kRetryLater));
    // The second model goes too, not just the refused one; the user starts the whole install
    // again.
    EXPECT_TRUE(app->panels.setup.install_queue.empty());
}

TEST_F(ActionsJobs, AnAcceptedSetupInstallTakesTheFront) {
    const auto app = start();
    app->panels.setup.install_queue = {{"one", data / "models", score::MidiChannel{2}},
                                       {"two", data / "models", std::nullopt}};
    app->submit_next_setup_model();
    EXPECT_EQ(app->status, "Downloading and verifying one…");
    // The front entry leaves the queue when its job is accepted, not when the download ends, so
    // only "two" is left.
    EXPECT_EQ(app->panels.setup.install_queue.size(), 1U);
    ASSERT_TRUE(gate->wait_started(1));
    const auto job = first_job<workers::InstallModel>(*gate);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->model_id, "one");
    // The channel of the queue entry travels with the job, which tells the result which voice gets
    // the model.
    EXPECT_EQ(job->assign_channel, score::MidiChannel{2});
}

using ActionsDocument = AppFixture;

TEST_F(ActionsDocument, AssignModelDropsOnlyThatVoicesTrack) {
    const auto app = start();
    // Track ids count from 1, so channel 3 owns "voice-4". The other voice and the reference track
    // must survive in their order.
    app->transport.audition_tracks = {track("voice-1"), track("voice-4"), track("reference-2")};
    app->edit = {};
    const std::uint64_t generation = app->previews.preview_generation;
    const std::size_t steps = app->undo.undo_snapshots().size();
    app->assign_model(score::MidiChannel{3}, "alto", "Alto", data / "models" / "alto");

    const score::VocalCast& cast = app->document->casts[3];
    EXPECT_EQ(cast.model_path, (data / "models" / "alto").string());
    EXPECT_EQ(cast.cast_id, score::voices::cast_id_from_model_id("alto"));
    EXPECT_EQ(cast.name, "Alto");
    // The model given to a voice also becomes the default model setting.
    EXPECT_EQ(app->settings.default_model_path, cast.model_path);
    ASSERT_EQ(app->transport.audition_tracks.size(), 2U);
    EXPECT_EQ(app->transport.audition_tracks[0].id, "voice-1");
    EXPECT_EQ(app->transport.audition_tracks[1].id, "reference-2");
    EXPECT_TRUE(app->edit.unsaved && app->edit.sound_stale);
    EXPECT_EQ(app->previews.preview_generation, generation + 1);
    EXPECT_TRUE(app->previews.timing_deadline);
    // Assigning a model marks the project unsaved but adds no undo step.
    EXPECT_EQ(app->undo.undo_snapshots().size(), steps);
}

// The import has twice the resolution, so kept notes need new ticks to sound at the same time:
// tick 1920 is 4 quarters at 480 ppq but only 2 at 960.
TEST_F(ActionsDocument, ReplacingAnImportedChannelKeepsTheOthersInSeconds) {
    const auto app = start();
    {
        score::ScoreDocument& doc = app->make_document_unique();
        doc.ppq = 480;
        doc.notes = {note_on(0, 5, 480, 960), note_on(1, 6, 0, 480), note_on(0, 9, 1920, 2400)};
        doc.next_id = 10;
        // Starts on another channel than the one replaced, so the switch to channel 1 can be seen.
        doc.active_channel = score::MidiChannel{0};
    }
    const double before = app->document->tick_to_seconds(1920.0);
    auto imported = std::make_shared<score::ScoreDocument>();
    imported->ppq = 960;
    imported->time_beats = 3;
    imported->time_beat_type = 8;
    imported->casts.resize(1);
    imported->casts[0].name = "Imported";
    // The ids 1 to 3 belong to the imported document, and the note on channel 2 must not be taken
    // over.
    imported->notes = {note_on(1, 1, 0, 960), note_on(1, 2, 960, 1920), note_on(2, 3, 0, 960)};

    ASSERT_TRUE(app->replace_imported_channel(score::MidiChannel{1}, imported));
    const score::ScoreDocument& doc = *app->document;
    EXPECT_EQ(doc.ppq, 960U);
    EXPECT_EQ(doc.time_beats, 3U);
    EXPECT_EQ(doc.time_beat_type, 8U);
    EXPECT_EQ(doc.casts[1].name, "Imported");  // fewer casts: the first
    EXPECT_EQ(doc.active_channel, score::MidiChannel{1});
    // Found by its old id: notes on other channels keep theirs, and only their ticks change.
    const score::Note* kept = doc.note(score::NoteId{9});
    ASSERT_NE(kept, nullptr);
    EXPECT_DOUBLE_EQ(doc.tick_to_seconds(kept->start_tick), before);
    std::vector<std::uint64_t> channel_one;
    for (const score::Note& n : doc.notes) {
        if (n.channel == score::MidiChannel{1}) {
            channel_one.push_back(n.id.value);
        }
    }
    // Note 6 is gone, and the two imported notes take fresh ids from next_id, 10 and 11, so they
    // cannot clash with kept notes.
    EXPECT_EQ(channel_one, (std::vector<std::uint64_t>{10, 11}));
    // Two notes kept on channel 0 and two imported on channel 1 make 4, and next_id moves from 10
    // to 12.
    EXPECT_EQ(doc.notes.size(), 4U);
    EXPECT_EQ(doc.next_id, 12U);
}

}  // namespace
}  // namespace velmora::app
