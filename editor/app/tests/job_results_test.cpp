// handle_io_result, one row per result: the application over the start-up
// fakes, the lanes holding every job at the gate (a first-run check throws
// instead, which ends the Engine lane), and real project files where a row
// opens, saves or changes one.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "app_fixture.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/engine/testing/fake_engine.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/playback/track_mix.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"
#include "velmora/workers/testing/fake_worker_host.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using foundation::EditorMode;
using render_data::BakePhase;
using render_data::BakePhrase;
using render_data::BakeStatus;
using workers::JobKind;
using workers::TaskState;

// What a row works with.
struct Ctx {
    // The references are borrowed from the test body, where the application and the fixture both
    // outlive this struct. A row may therefore change the application through them in arrange and
    // look at the same object again in check.
    VelmoraApp& app;
    ui_testing::FakePlatform& platform;
    testing::LaneGate& gate;
    playback::testing::FakeBackend& backend;
    // The directory for a row's real files. project_file writes here, and a check rebuilds the
    // expected path from it, as in data / "song.velmora".
    fs::path data;
    // The result's origin; a row names the kind or the task where it matters.
    ResultOrigin origin{.task = 9000};
    // Set before the result is handled, unless the row set it.
    workers::TaskId last_task_before = 0;
    // Set before the result is handled.
    std::size_t log_before = 0;
    // Counted after arrange has run, so steps that arrange took with edit_step are already
    // included. A check that expects undo_before + 1 therefore proves that handling the result
    // took exactly one step, and plain undo_before proves that it took none.
    std::size_t undo_before = 0;
    std::vector<workers::TaskId> ids;  // tasks a row submitted, for its check

    // A refused job is recorded as a test failure, and the row goes on with id 0, the value
    // last_task also gives for no task. The expectation does not stop the row, because a fatal
    // assertion cannot return from a function that returns a value.
    workers::TaskId submit(workers::IoJob job) {
        auto id = app.jobs.io.submit_job(std::move(job));
        EXPECT_TRUE(id);
        return id.value_or(0);
    }
    // The id must name a task still in the records, since the result of find is dereferenced as it
    // is. Call it with ids that submit accepted.
    [[nodiscard]] const workers::TaskRecord& record(workers::TaskId id) const {
        return *app.jobs.io.tasks().find(id);
    }
    // The records are ordered by id, so the last entry holds the largest one. With no task yet the
    // answer is 0, which makes queued count each record from the first on.
    [[nodiscard]] workers::TaskId last_task() const {
        const auto& records = app.jobs.io.tasks().records();
        return records.empty() ? 0 : records.rbegin()->first;
    }
    // The labels of the tasks the result queued.
    [[nodiscard]] std::vector<std::string> queued() const {
        // Labels come out in id order, so an expected list also fixes the order in which the
        // follow-up jobs were submitted. The state plays no part: a job that is already running or
        // cancelled is listed as well.
        std::vector<std::string> labels;
        for (const auto& [id, record] : app.jobs.io.tasks().records()) {
            // Ids grow with each submission, so those above the mark were submitted after arrange
            // ended. If arrange left tasks 1 to 4, the mark is 4 and the follow-up with id 5 is
            // the first one listed.
            if (id > last_task_before) {
                labels.push_back(record.label);
            }
        }
        return labels;
    }
    // Frames of poll_io until `done`; false past the job limit.
    bool pump(const std::function<bool()>& done) {
        // Polling comes before the test, so the condition sees what this round's results have
        // already changed. The condition is asked again after each poll and must have no side
        // effects.
        return testing::eventually([&] {
            app.poll_io();
            return done();
        });
    }
    // The Engine lane busy with a model keepalive held at the gate.
    workers::TaskId busy_engine() {
        // The Running state is checked at once because rows depend on it: with the lane occupied,
        // Engine jobs submitted later stay Queued, where a result can still cancel them or leave
        // them waiting.
        const workers::TaskId id = submit(workers::ModelKeepalive{});
        EXPECT_EQ(record(id).state, TaskState::Running);
        return id;
    }
    // A real project file holding `doc`, as the project jobs write it.
    fs::path project_file(const score::ScoreDocument& doc, std::string_view name = "song.velmora") {
        // Written with the application's own render settings. The default name is the same for
        // each call, so a second call in one row replaces the first file. The path is returned
        // even when the save failed, with the failure already recorded.
        fs::path path = data / name;
        auto saved = project::save_with_settings(path, doc, app.vocal_render_settings());
        EXPECT_TRUE(saved) << (saved ? "" : saved.error().display());
        return path;
    }
    // The document a project job reads back from the file.
    workers::DocumentSnapshot read_back(const fs::path& path) {
        // The returned document is a new object, so it never shares the application's handle; code
        // that recognises it as the current document has to compare contents. A file that fails to
        // open is recorded as a failure and gives an empty document, so the row can go on without
        // reading an error as a value.
        auto opened = project::open(path);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().display());
        return std::make_shared<score::ScoreDocument>(opened ? opened->document
                                                             : score::ScoreDocument{});
    }
    // The log must have at least one entry. Rows call this after a result that is expected to have
    // written a line.
    [[nodiscard]] const settings::RenderLogEntry& last_log() const {
        return app.render_progress.log.back();
    }
    // The snapshot a job was given of a document read with a NaN gain and a
    // NaN pitch point, the editor's handle copied since as a frame does while
    // a job shares it; nothing was edited.
    workers::DocumentSnapshot nan_snapshot_copied_since() {
        // NaN compares unequal to itself, so two copies of this document differ under a plain
        // comparison of values although nobody edited either. Rows use the snapshot to show that a
        // save, bake or export of it still counts as one of the current document.
        score::ScoreDocument& doc = app.make_document_unique();
        doc.casts[1].gain = std::numeric_limits<float>::quiet_NaN();
        score::Note note = testing::note_on(0, 902, 0, 480);
        note.pitch_expression.points = {{0.5F, std::numeric_limits<float>::quiet_NaN()}};
        doc.notes.push_back(note);
        // This second handle is what forces the next call to copy: make_document_unique cannot
        // hand out a document that someone else still shares. The application then goes on with
        // its copy while the job keeps this one.
        workers::DocumentSnapshot given = app.document;
        (void)app.make_document_unique();
        // The handles are compared here, not the contents. Equal handles would mean no copy was
        // made, and the rows built on this would pass through the trivial case of one shared
        // object.
        EXPECT_NE(given, app.document);
        return given;
    }
};

// One case of the parameterised test. The two functions capture nothing and share what they know
// through Ctx, so a row can be moved, added or removed without touching its neighbours.
struct Row {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char* name;
    // Sets the application up and gives the result.
    std::function<workers::IoResult(Ctx&)> arrange;
    // Runs after the result was handled, on the same Ctx. Some rows hand further results to the
    // application from here, to see what a later one changes.
    std::function<void(Ctx&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages.
// Without it the parameter would be shown as a dump of the struct's bytes.
void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

// A track whose samples are all the same value, so what the player sounds for it depends on the
// gains alone and not on the position. Rows that only compare ids or counts keep the silent
// default.
playback::TrackBuffer stem(std::string id, std::size_t frames = 480, float sample = 0.0F) {
    return playback::TrackBuffer{
        std::move(id), std::make_shared<const std::vector<float>>(frames, sample), 1, 48000, 0};
}

// Whether the player, played from the start, soon sounds `level` on both
// sides of the fake stream (at most ten seconds). The playback thread takes
// its commands in order, so it then plays every mix sent before.
bool plays_at(VelmoraApp& app, playback::testing::FakeBackend& backend, double level) {
    // With no player or no stream there is nothing to listen to, so the answer is false and the
    // calling row fails instead of dereferencing null.
    if (!app.transport.player || !backend.stream()) {
        return false;
    }
    // An instant ahead of the real clock: no time passes for the thread.
    app.transport.player->play_from(0, std::chrono::steady_clock::now() + 1h);
    // The wait is bounded because the mix reaches the stream through another thread. A level that
    // never arrives ends as false after ten seconds, not as a hung test.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Pumping the stream by hand stands in for an audio device asking for its next block, so
        // the test decides when sound is produced.
        const std::vector<double> out = backend.stream()->pump(256);
        // Only the last two values of the block are compared, one for each side, since its
        // beginning may still come from the mix before. The size test comes first so that a
        // shorter block is never indexed from its end, and the tolerance allows for rounding
        // between float and double.
        if (out.size() >= 2 && std::abs(out[out.size() - 2] - level) < 1e-6 &&
            std::abs(out.back() - level) < 1e-6) {
            return true;
        }
        // Gives the playback thread time to take the commands sent to it before the next block is
        // asked for.
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Keys are in document order, not sorted, so a row that compares the whole list also checks the
// order of the notes. Rows that care about one note search for its key instead.
std::vector<std::uint16_t> channel_notes(const score::ScoreDocument& doc, std::uint8_t channel) {
    std::vector<std::uint16_t> keys;
    for (const score::Note& note : doc.notes) {
        if (note.channel.value == channel) {
            keys.push_back(note.midi);
        }
    }
    return keys;
}

// An install outcome that differs between rows only in its parts. With Timing, Pitch, Mel and Wave
// the voice is assigned to channel 2, so casts[2] gets the installed path; with Mel left out the
// assignment does not take place.
workers::ModelInstalled installed(std::vector<models::ModelPart> parts) {
    models::ModelInstallOutcome outcome;
    outcome.model_id = "x-voice";
    outcome.name = "X";
    outcome.installed_path = "/voices/x-voice";
    outcome.installed_parts = std::move(parts);
    outcome.assign_channel = score::MidiChannel{2};
    return workers::ModelInstalled{std::move(outcome)};
}

// A preset with a single layer. The package and its flag reappear unchanged in a cast's
// plugin_layers once the preset is applied, which is what the rows compare.
f0fxp::F0FxPreset preset_with_layer(std::string package) {
    f0fxp::F0FxPreset preset;
    preset.layers.push_back({std::move(package), true});
    return preset;
}

// A wizard with two installs waiting and a notice on display. Rows use it to show that the
// origin's kind decides: a cancelled or failed InstallModel empties the queue and replaces the
// notice, while a cancelled save or a failed preview touches neither.
void wizard_with_two_installs(Ctx& c) {
    c.app.panels.show_setup = true;
    c.app.panels.setup.install_queue.resize(2);
    c.app.panels.setup.error = "earlier notice";
}

// Each row gets an application of its own, so nothing carries over from one to the next. Text such
// as "before" or "old" is a marker: a check that still finds it shows the result left that field
// alone, and one that does not shows it was replaced.
const Row rows[] = {
    {"Cancelled",
     [](Ctx& c) -> workers::IoResult {
         // A bake caught in the middle of a phrase. The check expects the phrase to be dropped and
         // the phase to become Cancelled, while the numbers 10 and 800 stay as they were, so the
         // progress reached can still be shown.
         c.app.previews.bake_status =
             BakeStatus{"voice-1", render_data::BakePhrase{10, 20}, 10, 800, BakePhase::Baking};
         // Set as if an action were waiting for a save. A cancelled job has to clear it, or the
         // action would run after some later, unrelated save.
         c.app.run_pending_after_save = true;
         c.app.render_progress.begin("Bake stems");
         return workers::Cancelled{};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.previews.bake_status,
                   (BakeStatus{"voice-1", std::nullopt, 10, 800, BakePhase::Cancelled}));
         EXPECT_EQ(c.app.status, "Cancelled");
         EXPECT_FALSE(c.app.run_pending_after_save);
         EXPECT_FALSE(c.app.render_progress.active);
         EXPECT_EQ(c.app.render_progress.label, "cancelled");
     }},
    {"CancelledSaveAsLeavesTheSetupQueue",
     [](Ctx& c) -> workers::IoResult {
         wizard_with_two_installs(c);
         // The wizard is open, but the job that was cancelled is a save. Only the origin tells the
         // two apart, since the Cancelled value itself carries nothing.
         c.origin.kind = JobKind::SaveProject;
         return workers::Cancelled{};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.panels.setup.install_queue.size(), 2U);
         EXPECT_EQ(c.app.panels.setup.error, "earlier notice");
         EXPECT_EQ(c.app.status, "Cancelled");
     }},
    {"CancelledInstallEmptiesTheSetupQueue",
     [](Ctx& c) -> workers::IoResult {
         wizard_with_two_installs(c);
         c.origin.kind = JobKind::InstallModel;
         return workers::Cancelled{};
     },
     [](Ctx& c) {
         EXPECT_TRUE(c.app.panels.setup.install_queue.empty());
         // The wizard's notice is replaced with the setup module's own text. The queue has to be
         // emptied together with it, so that the second install does not start after the user
         // cancelled the first.
         EXPECT_EQ(c.app.panels.setup.error, setup::kInstallCancelled);
     }},
    {"ModelInstalled",
     [](Ctx& c) -> workers::IoResult {
         c.app.panels.show_setup = false;
         c.app.panels.show_casts = true;
         return installed({models::ModelPart::Timing, models::ModelPart::Pitch,
                           models::ModelPart::Mel, models::ModelPart::Wave});
     },
     [](Ctx& c) {
         // The channel comes from the outcome's assign_channel, which is 2, and not from the
         // channel active in the editor.
         EXPECT_EQ(c.app.document->casts[2].model_path, "/voices/x-voice");
         EXPECT_TRUE(c.app.settings.onboarding_seen);
         EXPECT_FALSE(c.app.panels.show_casts);
         EXPECT_EQ(c.app.status, "Installed X · 4 ONNX parts");
         EXPECT_EQ(c.app.render_progress.label, "X model ready");
         EXPECT_EQ(c.last_log().level, settings::RenderLogLevel::Done);
     }},
    {"ModelInstalledWithMissingPartsFails",
     [](Ctx& c) -> workers::IoResult {
         c.app.settings.onboarding_seen = false;
         // Mel is left out, so the voice cannot be used as a whole. The check expects no cast to
         // take the path and the onboarding to stay unfinished.
         return installed(
             {models::ModelPart::Timing, models::ModelPart::Pitch, models::ModelPart::Wave});
     },
     [](Ctx& c) {
         EXPECT_NE(c.app.document->casts[2].model_path, "/voices/x-voice");
         EXPECT_FALSE(c.app.settings.onboarding_seen);
         // The status line still counts what was installed, 3 parts. That this is a failure shows
         // in the log entry's Error level and in the run's label, which repeats the status where a
         // complete voice gets "model ready".
         EXPECT_EQ(c.app.status, "Installed X · 3 ONNX parts");
         EXPECT_EQ(c.app.render_progress.label, c.app.status);
         EXPECT_EQ(c.last_log().level, settings::RenderLogLevel::Error);
     }},
    {"RuntimeInstalled",
     [](Ctx& c) -> workers::IoResult {
         // The editor mode matters for the check: in Timing mode a new runtime schedules a fresh
         // timing preview, seen as timing_deadline being set.
         c.app.editor_mode = EditorMode::Timing;
         c.busy_engine();
         // Two previews on two channels and then a bake, all waiting behind the keepalive. The new
         // runtime makes waiting previews pointless, so both are cancelled, while the bake keeps
         // its place and runs once the engine is back.
         workers::PreviewThroughEngine preview;
         c.ids.push_back(c.submit(preview));
         preview.channel = 1;
         c.ids.push_back(c.submit(preview));
         c.ids.push_back(c.submit(workers::BakeStems{}));
         c.app.previews.preview_in_flight = true;
         return workers::RuntimeInstalled{{"ort-2", "1.20.0", "/runtimes/ort-2/libonnxruntime.so"}};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.record(c.ids[0]).state, TaskState::Cancelled);
         EXPECT_EQ(c.record(c.ids[1]).state, TaskState::Cancelled);
         EXPECT_EQ(c.record(c.ids[2]).state, TaskState::Queued);  // the bake waits on
         EXPECT_EQ(c.queued(), std::vector<std::string>{"Restart engine"});
         // The flag must be cleared together with the cancelled previews. Left set, it would keep
         // saying that a preview is on its way when none is.
         EXPECT_FALSE(c.app.previews.preview_in_flight);
         EXPECT_EQ(c.app.settings.active_runtime, "ort-2");
         EXPECT_EQ(c.app.render_progress.label, "ort-2 1.20.0 installed");
         EXPECT_EQ(c.app.status, "ONNX Runtime ready at /runtimes/ort-2/libonnxruntime.so");
         EXPECT_TRUE(c.app.previews.timing_deadline);
     }},
    {"RuntimeInstalledWithoutAnEngineLane",
     [](Ctx& c) -> workers::IoResult {
         // A first-run check ends the Engine lane's thread.
         c.submit(workers::FirstRunInference{});
         // The row waits until the lane has really stopped. The first-run job throws on the lane's
         // own thread, so straight after the submission the restart could still be accepted and
         // the failure under test would not happen.
         EXPECT_TRUE(
             c.pump([&] { return c.app.jobs.io.lane_of(workers::TaskLane::Engine).stopped(); }));
         return workers::RuntimeInstalled{{"ort-2", "1.20.0", "/runtimes/ort-2/libonnxruntime.so"}};
     },
     [](Ctx& c) {
         // The install itself succeeded, so the message says so first and then gives the lane's
         // reason why the restart was refused.
         EXPECT_EQ(c.app.status,
                   "ONNX Runtime installed, but the engine could not restart: Engine task lane is "
                   "unavailable");
     }},
    {"EngineRestarted",
     [](Ctx& c) -> workers::IoResult {
         c.app.status = "before";
         return workers::EngineRestarted{};
     },
     [](Ctx& c) {
         // The restart is silent when it succeeds. The marker text and the unchanged log length
         // show that it does not cover the message of the install that asked for it.
         EXPECT_EQ(c.app.status, "before");
         EXPECT_EQ(c.app.render_progress.log.size(), c.log_before);
     }},
    {"FirstRunPassed",
     [](Ctx& c) -> workers::IoResult {
         // The wizard is open with an old notice. Passing the first inference closes it, clears
         // the notice and marks the onboarding as seen, and the frame and sample counts of the
         // result go into the status line.
         c.app.panels.show_setup = true;
         c.app.panels.setup.error = "earlier notice";
         c.origin.kind = JobKind::FirstRunInference;
         return workers::FirstRunPassed{120, 57600};
     },
     [](Ctx& c) {
         EXPECT_FALSE(c.app.panels.show_setup);
         EXPECT_TRUE(c.app.settings.onboarding_seen);
         EXPECT_FALSE(c.app.panels.setup.error);
         EXPECT_EQ(c.app.status,
                   "Setup complete · first inference passed (120 frames, 57600 samples)");
         EXPECT_EQ(c.app.render_progress.label, "first inference passed · nothing saved");
     }},
    {"ModelResidencyCleared",
     [](Ctx& c) -> workers::IoResult {
         c.app.status = "before";
         return workers::ModelResidencyCleared{};
     },
     [](Ctx& c) { EXPECT_EQ(c.app.status, "before"); }},
    {"SettingsSavedWhileTheyChanged",
     [](Ctx& c) -> workers::IoResult {
         // The job wrote a copy taken earlier, with 111, while the live settings have moved on to
         // 222. The two values differ so the check can tell which one was recorded as saved.
         settings::AppSettings written = c.app.settings;
         written.timing_debounce_ms = 111;
         c.app.settings.timing_debounce_ms = 222;
         return workers::SettingsSaved{written};
     },
     [](Ctx& c) {
         // The saved copy must be what the job wrote. If the live settings were recorded instead,
         // the change to 222 would look saved already and would not reach the file.
         EXPECT_EQ(c.app.settings_save.saved_copy().timing_debounce_ms, 111U);
         // Asks the save logic what to do next: because the live 222 differs from the saved 111,
         // it offers the live settings for another save.
         const auto next =
             c.app.settings_save.decide(c.app.settings, c.platform.clock.steady_now());
         ASSERT_TRUE(next);
         EXPECT_EQ(next->timing_debounce_ms, 222U);
     }},
    {"PluginsRescannedInPlanMode",
     [](Ctx& c) -> workers::IoResult {
         c.app.editor_mode = EditorMode::Plan;
         c.app.edit.sound_stale = false;
         c.app.panels.plugins_ui.loaded = false;
         // Emptied so that the check sees the rescan fill them again and not what start-up had put
         // there.
         c.app.plugin_attributes.clear();
         c.app.language_modules.clear();
         return workers::PluginsRescanned{
             plugins::store::load_registry(paths::AppPaths::discover())};
     },
     [](Ctx& c) {
         EXPECT_TRUE(c.app.panels.plugins_ui.loaded);
         EXPECT_EQ(c.app.panels.plugins_ui.status, "Reloaded.");
         EXPECT_FALSE(c.app.language_modules.empty());
         EXPECT_TRUE(c.app.edit.sound_stale);
         EXPECT_EQ(c.app.status, "Reloaded plugins");
         // In Plan mode no timing or pitch preview is scheduled by the rescan; the changed plugins
         // show as stale sound instead.
         EXPECT_FALSE(c.app.previews.timing_deadline);
         EXPECT_FALSE(c.app.previews.pitch_deadline);
     }},
    {"F0FxPresetLoaded",
     [](Ctx& c) -> workers::IoResult {
         c.app.editor_mode = EditorMode::Timing;
         score::ScoreDocument& doc = c.app.make_document_unique();
         // An artifact picked under the old effects, with a curve on display. Loading a preset
         // changes the layers that made them, so both have to go, or the editor would show a curve
         // that the new layers do not produce.
         doc.cast_mut(doc.active_channel).selected_f0_artifact = "f0-old";
         c.app.previews.f0_vis = render_data::RenderedF0{};
         return workers::F0FxPresetLoaded{"/presets/bright.f0fxp", preset_with_layer("post.test")};
     },
     [](Ctx& c) {
         // The preset changes the document, so the whole load is one undo step.
         EXPECT_EQ(c.app.undo.undo_snapshots().size(), c.undo_before + 1);
         const score::VocalCast& cast = c.app.document->casts[c.app.document->active_channel.value];
         EXPECT_EQ(cast.plugin_layers, (std::vector<track::PluginLayer>{{"post.test", true}}));
         EXPECT_FALSE(cast.selected_f0_artifact);
         EXPECT_FALSE(c.app.previews.f0_vis);
         EXPECT_TRUE(c.app.previews.pitch_deadline);
         EXPECT_EQ(c.app.status, "Loaded F0 FX preset /presets/bright.f0fxp");
     }},
    {"F0FxPresetSavedAsTheDefault",
     [](Ctx&) -> workers::IoResult {
         return workers::F0FxPresetSaved{"/presets/bright.f0fxp", preset_with_layer("post.test"),
                                         true};
     },
     [](Ctx& c) {
         // The third value of the result, true, marks the preset as the default. The application
         // then keeps the preset itself, which ScoreImportedIntoOneChannel shows being given to an
         // imported voice.
         EXPECT_EQ(c.app.default_f0fx_preset, preset_with_layer("post.test"));
         EXPECT_EQ(c.app.status, "Default F0 FX preset → /presets/bright.f0fxp");
     }},
    {"ProjectOpenedWhileTheEngineRuns",
     [](Ctx& c) -> workers::IoResult {
         c.busy_engine();
         // The origin's task doubles as the place where the check finds the bake again. It waits
         // behind the keepalive, so the open can cancel it, while the running keepalive has to be
         // waited for.
         c.origin.task = c.submit(workers::BakeStems{});  // the waiting bake
         score::ScoreDocument doc;
         doc.name = "opened";
         const fs::path path = c.project_file(doc);
         return workers::ProjectOpened{path, c.read_back(path), {}, false};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.record(c.origin.task).state, TaskState::Cancelled);
         EXPECT_EQ(c.app.status, "Waiting for active engine work before opening project…");
         // The result is kept for later, not lost: the document stays the old one until the Engine
         // lane is quiet, so no running engine work sees its project replaced.
         EXPECT_TRUE(c.app.polling.state.deferred);
         EXPECT_NE(c.app.document->name, "opened");
         // Applied in the first frame the Engine lane is quiet.
         c.gate.open();
         // Opening the gate lets the keepalive end, and poll_io then applies the stored result.
         // The name changes first in the test's view, and the deferred slot must be empty by then
         // so the project is not opened twice.
         EXPECT_TRUE(c.pump([&] { return c.app.document->name == "opened"; }));
         EXPECT_FALSE(c.app.polling.state.deferred);
         EXPECT_EQ(c.app.project_path, c.data / "song.velmora");
     }},
    {"ProjectOpened",
     [](Ctx& c) -> workers::IoResult {
         // From here on the row fills the state that belongs to one project, such as undo steps,
         // selection, playback, previews, warnings and failures. The check then expects none of it
         // to survive into the opened project.
         testing::edit_step(c.app, [](score::ScoreDocument& doc) { doc.name = "before"; });
         c.app.selection.insert(score::NoteId{1});
         c.app.previews.bake_status = BakeStatus{.track_id = "voice-1"};
         c.app.transport.playing = true;
         c.app.transport.playhead_tick = 960;
         c.app.transport.audition_tracks = {stem("voice-1")};
         // The open has to raise this to 5. Preview results still on their way carry 4 and are
         // then recognised as belonging to the project before.
         c.app.previews.preview_generation = 4;
         c.app.previews.timing_deadline = c.platform.clock.steady_now();
         c.app.exchange_warnings.imported({"meter changes dropped"});
         // The project before's failure rows and save warning.
         c.app.failures.fail(main_window::FailureTopic::Export, "Export failed");
         c.app.save_warning = "Saved a.velmora; Voice 5 has no render source: no cast";
         score::ScoreDocument doc;
         doc.name = "opened";
         doc.meta.batch_lyrics = "la li";
         doc.notes.push_back(testing::note_on(0, 1, 0, 480));
         // The next free id must lie above the ids in use. Note 1 exists, so 2 is the first one
         // free.
         doc.next_id = 2;
         const fs::path path = c.project_file(doc);
         return workers::ProjectOpened{path, c.read_back(path), {}, false};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.document->name, "opened");
         EXPECT_EQ(c.app.project_path, c.data / "song.velmora");
         EXPECT_EQ(c.app.lyrics_text, "la li");
         EXPECT_EQ(c.app.previews.preview_generation, 5U);
         EXPECT_FALSE(c.app.previews.timing_deadline);
         EXPECT_FALSE(c.app.previews.bake_status);
         EXPECT_FALSE(c.app.transport.playing);
         EXPECT_EQ(c.app.transport.playhead_tick, 0.0);
         EXPECT_TRUE(c.app.transport.audition_tracks.empty());
         EXPECT_TRUE(c.app.undo.undo_snapshots().empty());
         EXPECT_TRUE(c.app.selection.empty());
         EXPECT_FALSE(c.app.edit.unsaved);
         EXPECT_TRUE(c.app.edit.sound_stale);
         EXPECT_TRUE(c.app.edit.plan_preview_stale);
         // The cache is loaded before the keepalive is queued, and the list compares in submission
         // order. Both are new tasks of this result, as arrange submitted none.
         EXPECT_EQ(c.queued(), (std::vector<std::string>{"Load sound cache", "Model keepalive"}));
         EXPECT_EQ(c.app.status, "Opened project · loading sound cache…");
         // The import's warnings were of the document replaced.
         EXPECT_EQ(c.app.exchange_warnings.count(), 0U);
         EXPECT_TRUE(c.app.failures.rows().empty());
         EXPECT_FALSE(c.app.save_warning);
     }},
    {"ProjectOpenedWithAFullFilesystemLane",
     [](Ctx& c) -> workers::IoResult {
         // The loop runs lane_capacity + 1 times, one job held at the gate and the others filling
         // the queue behind it. The lane then has no room for the sound cache job, which the check
         // sees as its label missing from the list while the keepalive, on another lane, still
         // goes in.
         for (std::size_t i = 0; i <= workers::lane_capacity; ++i) {
             c.submit(workers::CompactProject{});
         }
         const fs::path path = c.project_file(score::ScoreDocument{});
         return workers::ProjectOpened{path, c.read_back(path), {}, false};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.queued(), std::vector<std::string>{"Model keepalive"});
         EXPECT_EQ(c.app.status, "Opened project · sound cache unavailable");
     }},
    {"ProjectOpenedFromAReadOnlyFolder",
     [](Ctx& c) -> workers::IoResult {
         const fs::path path = c.project_file(score::ScoreDocument{});
         // The last value says the folder is read-only. The project opens all the same; the
         // difference is the note added to the status line and kept as a Project notice.
         return workers::ProjectOpened{path, c.read_back(path), {}, true};
     },
     [](Ctx& c) {
         const std::string note =
             "the folder " + c.data.string() + " is read-only: edits cannot be saved there";
         EXPECT_EQ(c.app.status, "Opened project · loading sound cache… · " + note);
         // The notice names the file as well as the folder, because it stays on display after the
         // status line has moved on to something else.
         EXPECT_EQ(c.app.failures.notice(main_window::FailureTopic::Project),
                   "Opened " + (c.data / "song.velmora").string() + " · " + note);
     }},
    {"SoundCacheLoadedWhilePlaying",
     [](Ctx& c) -> workers::IoResult {
         // Cleared first so that the check proves the load sets it. The cached stems can be heard,
         // but they are reported as stale.
         c.app.edit.sound_stale = false;
         c.app.transport.playing = true;
         c.app.transport.play_anchor = PlayAnchor{.seconds = 1.0};
         c.app.transport.playhead_tick = 960;
         return workers::SoundCacheLoaded{{stem("voice-1"), stem("voice-2")}, {}, false, {}};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.transport.audition_tracks.size(), 2U);
         // The player stops on its new tracks; the transport says so too.
         EXPECT_FALSE(c.app.transport.playing);
         EXPECT_FALSE(c.app.transport.play_anchor);
         // The playhead stays where it was, unlike on opening a project, where it returns to 0:
         // the score is the same and only its sound was replaced.
         EXPECT_EQ(c.app.transport.playhead_tick, 960.0);
         EXPECT_TRUE(c.app.edit.sound_stale);
         EXPECT_EQ(c.app.status, "Loaded 2 cached audition stem(s) · sound stale");
     }},
    {"ScoreImportedIntoOneChannel",
     [](Ctx& c) -> workers::IoResult {
         c.app.default_f0fx_preset = preset_with_layer("post.test");
         // A note on another channel than the imported one. It has to survive, since only channel
         // 4 is replaced.
         c.app.make_document_unique().notes.push_back(testing::note_on(0, 900, 0, 480));
         auto imported = std::make_shared<score::ScoreDocument>();
         // Two notes on channel 4: id 1 spans ticks 480 to 720 with key 71, and id 2 spans 960 to
         // 1200 with key 72. The distinct keys let the check recognise them after the import, when
         // their ids may have changed.
         for (std::uint64_t id : {1, 2}) {
             score::Note note = testing::note_on(4, id, static_cast<std::uint32_t>(id * 480),
                                                 static_cast<std::uint32_t>(id * 480 + 240));
             note.midi = static_cast<std::uint8_t>(70 + id);
             imported->notes.push_back(note);
         }
         imported->casts[4].name = "Imported";
         workers::ScoreImported result;
         result.path = "/scores/tune.mid";
         result.warnings = {"tempo ignored"};
         c.app.exchange_warnings.imported({"an older import's"});
         c.app.exchange_warnings.exported({"an older export's"});
         result.lyric_text = "la la";
         result.document = imported;
         result.note_count = 2;
         result.lyric_count = 1;
         // Asks for one channel to be replaced and not the whole document. The imported cast of
         // channel 4 comes along with its notes, as its name in the check shows.
         result.replace_channel = true;
         result.target_channel = 4;
         return result;
     },
     [](Ctx& c) {
         const score::ScoreDocument& doc = *c.app.document;
         EXPECT_EQ(c.app.undo.undo_snapshots().size(), c.undo_before + 1);
         EXPECT_EQ(channel_notes(doc, 4), (std::vector<std::uint16_t>{71, 72}));
         EXPECT_FALSE(channel_notes(doc, 0).empty());
         EXPECT_EQ(doc.casts[4].name, "Imported");
         // The default preset is put on the imported voice alone; the cast of channel 3 next to it
         // keeps no layers.
         EXPECT_EQ(doc.casts[4].plugin_layers,
                   (std::vector<track::PluginLayer>{{"post.test", true}}));
         EXPECT_TRUE(doc.casts[3].plugin_layers.empty());
         EXPECT_EQ(c.app.lyrics_text, "la la");
         EXPECT_EQ(c.app.warnings, std::vector<std::string>{"tempo ignored"});
         // The import's warnings are told where its result is seen, and
         // stay listed in View › Warnings, an earlier export's going.
         EXPECT_EQ(c.app.exchange_warnings.rows(), std::vector<std::string_view>{"tempo ignored"});
         EXPECT_EQ(c.app.status, "Imported /scores/tune.mid — 2 notes, 1 lyrics · tempo ignored");
         EXPECT_TRUE(std::ranges::any_of(c.app.render_progress.log, [](const auto& line) {
             return line.level == settings::RenderLogLevel::Warn && line.message == "tempo ignored";
         }));
         EXPECT_EQ(c.queued(), std::vector<std::string>{"Model keepalive"});
     }},
    {"ScoreImportedIntoOneChannelWithTooFewFreshIds",
     [](Ctx& c) -> workers::IoResult {
         // The largest id a note can have. With note kLargest - 1 present and next_id at kLargest,
         // a single fresh id is left for three imported notes.
         constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
         score::ScoreDocument& doc = c.app.make_document_unique();
         doc.notes = {testing::note_on(0, kLargest - 1, 0, 480)};
         doc.next_id = kLargest;
         c.app.lyrics_text = "before";
         auto imported = std::make_shared<score::ScoreDocument>();
         for (std::uint64_t id : {1, 2, 3}) {
             imported->notes.push_back(
                 testing::note_on(4, id, static_cast<std::uint32_t>(id * 480),
                                  static_cast<std::uint32_t>(id * 480 + 240)));
         }
         workers::ScoreImported result;
         result.path = "/scores/tune.mid";
         result.lyric_text = "la la";
         result.document = imported;
         result.note_count = 3;
         result.replace_channel = true;
         result.target_channel = 4;
         return result;
     },
     [](Ctx& c) {
         // Three notes would share the one id left: nothing is imported.
         EXPECT_EQ(c.app.status,
                   "Could not import /scores/tune.mid into Voice 5: the project has no fresh "
                   "note ids left");
         // The import is refused as a whole: no note, no undo step and no lyrics text is taken
         // over, so the user never has to clean up half of it.
         EXPECT_EQ(c.app.document->notes.size(), 1U);
         EXPECT_TRUE(channel_notes(*c.app.document, 4).empty());
         EXPECT_EQ(c.app.undo.undo_snapshots().size(), c.undo_before);
         EXPECT_EQ(c.app.lyrics_text, "before");
     }},
    {"ScoreChosenOfAMusicXmlFile",
     [](Ctx& c) -> workers::IoResult {
         score::ScoreDocument& doc = c.app.make_document_unique();
         // The active channel and its cast are what the dialog proposes as the destination. They
         // differ from the file's channels 2 and 5, so the check can tell the two sources of
         // defaults apart.
         doc.active_channel = score::MidiChannel{3};
         doc.cast_mut(doc.active_channel).cast_id = "velmora.voice1";
         return workers::ScoreChosen{
             "/scores/tune.musicxml",
             {score::MidiChannel{2}, score::MidiChannel{5}},
             im_export::FormatHint{im_export::FormatHint::MusicXml{}},
             std::make_shared<const std::vector<std::uint8_t>>(3, std::uint8_t{1})};
     },
     [](Ctx& c) {
         // The dialog must exist before the next line dereferences it, hence the fatal assertion.
         // The source defaults to the first pitched channel of the file, 2 here.
         ASSERT_TRUE(c.app.panels.import_dialog);
         const app_state::ImportDialogState& d = *c.app.panels.import_dialog;
         EXPECT_EQ(d.path, "/scores/tune.musicxml");
         EXPECT_EQ(d.bytes->size(), 3U);
         EXPECT_EQ(d.source_channel, score::MidiChannel{2});
         EXPECT_EQ(d.pitched_channels.size(), 2U);
         EXPECT_EQ(d.destination_channel, score::MidiChannel{3});
         EXPECT_EQ(d.cast_id, "velmora.voice1");
         EXPECT_TRUE(d.auto_slur);
         EXPECT_TRUE(d.filter_unvoiced);
         EXPECT_TRUE(d.unroll_lyrics);
         EXPECT_EQ(c.app.status, "Configure score import");
     }},
    {"ReferenceImported",
     [](Ctx& c) -> workers::IoResult {
         c.app.edit.unsaved = true;
         c.origin.task = 77;
         // Records which document the job was given. On the result the application can compare it
         // with the current one; here they are the same, so the returned document can be taken as
         // it is.
         c.app.remember_job_document(77, c.app.document);
         score::ScoreDocument returned = *c.app.document;
         returned.cast_mut(score::MidiChannel{5}) = score::VocalCast::reference_audio("take");
         const fs::path path = c.project_file(returned);
         return workers::ReferenceImported{"/audio/take.wav", c.read_back(path), 5};
     },
     [](Ctx& c) {
         EXPECT_TRUE(c.app.document->casts[5].is_reference_audio());
         // The import is an undo step of its own: Undo takes the voice away.
         ASSERT_EQ(c.app.undo.undo_snapshots().size(), c.undo_before + 1);
         EXPECT_FALSE(c.app.undo.undo_snapshots().back()->casts[5].is_reference_audio());
         // The job wrote the project file with the recording in it and no edit came in between, so
         // the document now matches the file even though unsaved was set before.
         EXPECT_FALSE(c.app.edit.unsaved);
         EXPECT_TRUE(c.app.edit.sound_stale);
         // The remembered document is dropped with the job's result. Kept entries would hold on to
         // whole documents for as long as the application runs.
         EXPECT_FALSE(c.app.jobs.documents.contains(77));
         EXPECT_EQ(c.queued(), std::vector<std::string>{"Load sound cache"});
         EXPECT_EQ(c.app.status, "Imported reference voice take on Voice 6");
     }},
    {"ReferenceImportedAfterAnEdit",
     [](Ctx& c) -> workers::IoResult {
         c.origin.task = 77;
         c.app.remember_job_document(77, c.app.document);
         score::ScoreDocument returned = *c.app.document;
         returned.cast_mut(score::MidiChannel{5}) = score::VocalCast::reference_audio("take");
         // The user edits channel 0 while the job runs.
         testing::edit_step(c.app, [](score::ScoreDocument& doc) {
             // Drawing the id from next_id keeps it unique and moves the counter on. Key 99 serves
             // as the mark by which the check finds this note again.
             score::Note added = testing::note_on(0, doc.next_id++, 9600, 10080);
             added.midi = 99;
             doc.notes.push_back(added);
         });
         const fs::path path = c.project_file(returned);
         return workers::ReferenceImported{"/audio/take.wav", c.read_back(path), 5};
     },
     [](Ctx& c) {
         const std::vector<std::uint16_t> keys = channel_notes(*c.app.document, 0);
         EXPECT_NE(std::ranges::find(keys, 99), keys.end());
         EXPECT_TRUE(c.app.document->casts[5].is_reference_audio());
         // Its own step after the edit's: the edit stays when it is undone.
         ASSERT_EQ(c.app.undo.undo_snapshots().size(), c.undo_before + 1);
         // The snapshot an undo would return to. It has the user's note but not the reference
         // voice, so the import was merged on top of the edit and does not undo it.
         const workers::DocumentSnapshot& before = c.app.undo.undo_snapshots().back();
         EXPECT_FALSE(before->casts[5].is_reference_audio());
         const std::vector<std::uint16_t> kept = channel_notes(*before, 0);
         EXPECT_NE(std::ranges::find(kept, 99), kept.end());
         // The file holds the document as the job returned it, without note 99, so the merged
         // document still has something to save.
         EXPECT_TRUE(c.app.edit.unsaved);
         EXPECT_EQ(c.queued(), std::vector<std::string>{"Load sound cache"});
     }},
    {"ReferenceImportedAfterAnEditWithTooFewFreshIds",
     [](Ctx& c) -> workers::IoResult {
         constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
         c.origin.task = 77;
         c.app.make_document_unique().notes = {testing::note_on(0, 7, 0, 480)};
         c.app.remember_job_document(77, c.app.document);
         score::ScoreDocument returned = *c.app.document;
         returned.cast_mut(score::MidiChannel{5}) = score::VocalCast::reference_audio("take");
         // The returned document brings a note on the imported channel whose id is the largest
         // possible, so a clash cannot be resolved by counting on from it.
         returned.notes.push_back(testing::note_on(5, kLargest, 0, 480));
         // The user's edit while the job ran took the last id.
         testing::edit_step(c.app, [](score::ScoreDocument& doc) {
             // The edit uses the same id and leaves next_id at it. The returned note cannot keep
             // its id, and the one value the counter still offers is taken as well, so the merge
             // has nowhere to go.
             doc.notes.push_back(testing::note_on(0, kLargest, 960, 1440));
             doc.next_id = kLargest;
         });
         const fs::path path = c.project_file(returned);
         return workers::ReferenceImported{"/audio/take.wav", c.read_back(path), 5};
     },
     [](Ctx& c) {
         // The returned note's id is the edit's, and the one fresh id left too.
         EXPECT_EQ(c.app.status,
                   "Could not add reference voice take on Voice 6: the project has no fresh "
                   "note ids left");
         // Just the note from arrange and the user's own remain. The refusal comes before any
         // change, with no undo step and no sound cache job.
         EXPECT_EQ(c.app.document->notes.size(), 2U);
         EXPECT_FALSE(c.app.document->casts[5].is_reference_audio());
         EXPECT_EQ(c.app.undo.undo_snapshots().size(), c.undo_before);
         EXPECT_TRUE(c.queued().empty());
     }},
    {"ReferenceDeleted",
     [](Ctx& c) -> workers::IoResult {
         score::ScoreDocument& doc = c.app.make_document_unique();
         doc.cast_mut(score::MidiChannel{5}) = score::VocalCast::reference_audio("take");
         // Voice 1 at half gain in the document; the player still mixes it
         // at unity until a mix is published.
         doc.cast_mut(score::MidiChannel{0}).gain = 0.5F;
         c.app.edit.unsaved = true;
         // Tracks are named by voice number, one above the channel index, so the reference on
         // channel 5 is "voice-6". Voice 1 carries a constant 0.5 and is long enough to keep
         // sounding while the check listens.
         c.app.transport.audition_tracks = {stem("voice-1", 480000, 0.5F), stem("voice-6")};
         if (c.app.transport.player) {
             // The player gets its tracks here without a mix, so it does not yet know of the
             // cast's half gain. The result has to publish it.
             c.app.transport.player->set_tracks(c.app.transport.audition_tracks);
         }
         c.origin.task = 78;
         c.app.remember_job_document(78, c.app.document);
         score::ScoreDocument returned = *c.app.document;
         // The document as the job returns it, with an ordinary cast in place of the reference.
         returned.cast_mut(score::MidiChannel{5}) = score::VocalCast{};
         const fs::path path = c.project_file(returned);
         return workers::ReferenceDeleted{c.read_back(path), 5};
     },
     [](Ctx& c) {
         EXPECT_FALSE(c.app.document->casts[5].is_reference_audio());
         // The voice rail took the deletion's step.
         EXPECT_EQ(c.app.undo.undo_snapshots().size(), c.undo_before);
         EXPECT_FALSE(c.app.edit.unsaved);
         // Only the deleted voice's track is taken out. The other stem was not touched by the
         // deletion, so it stays and the sound does not count as stale.
         ASSERT_EQ(c.app.transport.audition_tracks.size(), 1U);
         EXPECT_EQ(c.app.transport.audition_tracks[0].id, "voice-1");
         EXPECT_FALSE(c.app.edit.sound_stale);
         EXPECT_EQ(c.app.status, "Deleted reference Voice 6");
         // The mix was published again: voice 1 plays at its cast's gain.
         const auto [left, right] = playback::pan_gains(0.5F, 0.0F);
         // With the pan at 0 both sides must get the same gain, since plays_at looks for one level
         // on both.
         ASSERT_FLOAT_EQ(left, right);
         // The expected level is the stem's sample, 0.5, times the pan gain, which already
         // includes the cast's gain of 0.5. A player that still mixed at unity would sound louder
         // and never match.
         EXPECT_TRUE(plays_at(c.app, c.backend, 0.5 * static_cast<double>(left)));
     }},
    {"ProjectCompacted",
     [](Ctx&) -> workers::IoResult {
         // The sizes are bytes and are shown in units of 1048576: 10485760 gives 10.0 MiB and
         // 5242880 gives 5.0 MiB. Without a workspace result the message ends there.
         return workers::ProjectCompacted{3, 10485760, 5242880, std::nullopt};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "Compacted project: removed 3 cache row(s), 10.0 MiB → 5.0 MiB");
     }},
    {"ProjectCompactedWithItsWorkspace",
     [](Ctx&) -> workers::IoResult {
         // The workspace's own figures follow after a semicolon, worked out the same way: 20971520
         // bytes are 20.0 MiB and 9437184 are 9.0 MiB.
         return workers::ProjectCompacted{3, 10485760, 5242880,
                                          store::CacheCompaction{12, 20971520, 9437184}};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status,
                   "Compacted project: removed 3 cache row(s), 10.0 MiB → 5.0 MiB; workspace: "
                   "removed 12 cache row(s), 20.0 MiB → 9.0 MiB");
     }},
    {"ProjectSavedWithoutRenderSources",
     [](Ctx& c) -> workers::IoResult {
         // The channels 4 and 8 are shown to the user as Voice 5 and Voice 9, one above their
         // index. They share one reason, so they are joined in one sentence that ends with it.
         return workers::ProjectSaved{c.project_file(*c.app.document),
                                      c.app.document,
                                      {4, 8},
                                      "plugin QuickJS runtime (plan): interrupted"};
     },
     [](Ctx& c) {
         const std::string path = base::path_text(c.data / "song.velmora");
         EXPECT_EQ(c.app.save_warning, "Saved " + path +
                                           "; Voice 5, Voice 9 have no render source: plugin "
                                           "QuickJS runtime (plan): interrupted");
         EXPECT_EQ(c.app.render_progress.log.back().message, *c.app.save_warning);
         // Until a save that has them all.
         c.app.handle_io_result(workers::ProjectSaved{c.data / "song.velmora",
                                                      c.app.document,
                                                      {2},
                                                      "language module missing: lang.vi.none"},
                                c.origin);
         // The warning describes the latest save alone. The earlier voices 5 and 9 are gone, and
         // one voice takes the singular "has".
         EXPECT_EQ(c.app.save_warning,
                   "Saved " + path +
                       "; Voice 3 has no render source: language module missing: lang.vi.none");
         // A save with nothing missing is what clears the warning. Until then it stays, however
         // many other results come in.
         c.app.handle_io_result(
             workers::ProjectSaved{c.data / "song.velmora", c.app.document, {}, {}}, c.origin);
         EXPECT_FALSE(c.app.save_warning);
     }},
    {"ProjectSavedWithoutAReferenceRecording",
     [](Ctx& c) -> workers::IoResult {
         workers::ProjectSaved saved{c.project_file(*c.app.document), c.app.document, {}, {}};
         // Set apart from the voices without a render source, which is the empty list above.
         // Channels 1 and 3 become Voice 2 and Voice 4, each with a sentence of its own.
         saved.missing_references = {1, 3};
         return saved;
     },
     [](Ctx& c) {
         const std::string path = base::path_text(c.data / "song.velmora");
         // The save succeeded, so the status line carries just that. What is missing from the file
         // stands in save_warning and in the log.
         EXPECT_EQ(c.app.status, "Saved " + path);
         EXPECT_EQ(c.app.save_warning, "Saved " + path +
                                           "; Voice 2 has no reference recording · Voice 4 has "
                                           "no reference recording");
         EXPECT_EQ(c.app.render_progress.log.back().message, *c.app.save_warning);
         // After the voices without a render source, with what could not be
         // tidied last.
         workers::ProjectSaved both{c.data / "song.velmora", c.app.document, {4}, "no module"};
         both.missing_references = {1};
         both.warnings = {"Could not delete unused reference recordings from x: disk I/O error"};
         // Handled on top of the first result to fix the order of the three kinds of notes: render
         // sources, reference recordings, then the save's own warnings, separated by middle dots.
         c.app.handle_io_result(both, c.origin);
         EXPECT_EQ(c.app.save_warning,
                   "Saved " + path +
                       "; Voice 5 has no render source: no module · Voice 2 has no reference "
                       "recording · Could not delete unused reference recordings from x: disk "
                       "I/O error");
     }},
    {"ProjectSavedRunsThePendingQuit",
     [](Ctx& c) -> workers::IoResult {
         // The state after the user chose to quit with unsaved changes and to save first: the
         // action is remembered, and the flag tells the save's result to run it.
         c.app.edit.unsaved = true;
         c.app.pending_action = app_state::ShellAction::Quit;
         c.app.run_pending_after_save = true;
         const fs::path path = c.project_file(*c.app.document);
         return workers::ProjectSaved{path, c.app.document, {}, {}};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.project_path, c.data / "song.velmora");
         EXPECT_EQ(c.app.status, "Saved " + base::path_text(c.data / "song.velmora"));
         EXPECT_FALSE(c.app.run_pending_after_save);
         EXPECT_FALSE(c.app.pending_action);
         // The action and the flag are cleared before or while the window is asked to close, so
         // the quit runs once and no later save repeats it.
         EXPECT_TRUE(c.platform.window.close_pending);
     }},
    {"ProjectSavedBeforeNewerEdits",
     [](Ctx& c) -> workers::IoResult {
         // The handle keeps the document as it was when the save began. The edit below goes into
         // the application's own document, so the two differ when the result arrives.
         const workers::DocumentSnapshot saved = c.app.document;
         const fs::path path = c.project_file(*saved);
         testing::edit_step(c.app, [](score::ScoreDocument& doc) {
             doc.notes.push_back(testing::note_on(0, 901, 0, 480));
         });
         c.app.pending_action = app_state::ShellAction::NewDocument;
         c.app.run_pending_after_save = true;
         return workers::ProjectSaved{path, c.read_back(path), {}, {}};
     },
     [](Ctx& c) {
         EXPECT_TRUE(c.app.edit.unsaved);
         EXPECT_EQ(c.app.status, "Saved " + base::path_text(c.data / "song.velmora") +
                                     " · newer edits remain unsaved");
         // The pending action may not run yet, since it would throw the newer note away. A second
         // save is queued instead, and the flag and the action wait for that one.
         EXPECT_EQ(c.queued(), std::vector<std::string>{"Save project"});
         EXPECT_TRUE(c.app.run_pending_after_save);
         EXPECT_EQ(c.app.pending_action, app_state::ShellAction::NewDocument);
     }},
    {"ProjectSavedOfADocumentWithNaNsCopiedSince",
     [](Ctx& c) -> workers::IoResult {
         c.app.edit.unsaved = true;
         // The saved snapshot and the current document hold the same NaNs in two objects. The
         // check expects the save to count as up to date, without the "newer edits" note and with
         // unsaved cleared.
         const workers::DocumentSnapshot given = c.nan_snapshot_copied_since();
         return workers::ProjectSaved{c.project_file(*given), given, {}, {}};
     },
     [](Ctx& c) {
         EXPECT_FALSE(c.app.edit.unsaved);
         EXPECT_EQ(c.app.status, "Saved " + base::path_text(c.data / "song.velmora"));
     }},
    {"LabelsExported",
     [](Ctx& c) -> workers::IoResult {
         c.app.warnings = {"old"};
         return workers::LabelsExported{"/out/song.lab", "language plugin", {"short note"}, 12, 2};
     },
     [](Ctx& c) {
         // The new warnings replace the list, so "old" is gone. The same text is told in three
         // places: this list, the end of the status line and a Warn entry in the log.
         EXPECT_EQ(c.app.warnings, std::vector<std::string>{"short note"});
         EXPECT_EQ(c.app.status,
                   "Exported /out/song.lab via language plugin (12 phones, voice 2) · short note");
         EXPECT_TRUE(std::ranges::any_of(c.app.render_progress.log, [](const auto& line) {
             return line.level == settings::RenderLogLevel::Warn && line.message == "short note";
         }));
         EXPECT_EQ(c.app.render_progress.label, "export language plugin: 12 phones");
         EXPECT_FALSE(c.app.render_progress.active);
     }},
    {"PluginFormatExported",
     [](Ctx&) -> workers::IoResult {
         // With no warnings the status line ends at the path, without a trailing separator.
         return workers::PluginFormatExported{"/out/song.ust", "UST", {}};
     },
     [](Ctx& c) { EXPECT_EQ(c.app.status, "Exported UST → /out/song.ust"); }},
    // An export's warnings are told as an import's are, and listed after the
    // import's in View › Warnings until the next export.
    {"ScoreExportedWithWarnings",
     [](Ctx& c) -> workers::IoResult {
         // One warning from an import and one from an earlier export. The new export replaces the
         // latter alone, so the check finds the import's warning first and the new one after it.
         c.app.exchange_warnings.imported({"pickup of 480 ticks: bar lines start at tick 0"});
         c.app.exchange_warnings.exported({"an older export's"});
         return workers::PluginFormatExported{
             "/out/song.json", "JSON score", {"tempo changes dropped"}};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "Exported JSON score → /out/song.json · tempo changes dropped");
         EXPECT_TRUE(std::ranges::any_of(c.app.render_progress.log, [](const auto& line) {
             return line.level == settings::RenderLogLevel::Warn &&
                    line.message == "tempo changes dropped";
         }));
         EXPECT_EQ(c.app.exchange_warnings.rows(),
                   (std::vector<std::string_view>{"pickup of 480 ticks: bar lines start at tick 0",
                                                  "tempo changes dropped"}));
     }},
    {"PreviewReadyOfAnOlderGeneration",
     [](Ctx& c) -> workers::IoResult {
         // The result below carries generation 4 while the application is at 5, so its timing
         // belongs to a score that has changed since.
         c.app.previews.preview_generation = 5;
         c.app.previews.preview_in_flight = true;
         c.app.status = "before";
         workers::PreviewReady ready;
         ready.generation = 4;
         ready.track_id = "voice-1";
         ready.diagnostics = {
             diagnostics::ParsedLogLine{.message = "warm", .target = "quorvantel"}};
         ready.engine_info = engine::EngineInfo{"quorvantel 0.1", {"cpu"}};
         return ready;
     },
     [](Ctx& c) {
         // The engine's own log line and its identity are taken even from an outdated result, as
         // they tell about the engine and not about the score. The timing and the follow-up pitch
         // preview are not.
         EXPECT_EQ(c.app.render_progress.log.size(), c.log_before + 1);
         EXPECT_EQ(c.app.render_progress.engine_identity, "quorvantel 0.1");
         // Cleared for an outdated result too, because the request has come to its end and would
         // otherwise seem to be running on.
         EXPECT_FALSE(c.app.previews.preview_in_flight);
         EXPECT_FALSE(c.app.previews.engine_timing);
         EXPECT_FALSE(c.app.previews.pitch_deadline);
         EXPECT_EQ(c.app.status, "before");
     }},
    {"PreviewReadyTimingOfTheCurrentGeneration",
     [](Ctx& c) -> workers::IoResult {
         c.app.editor_mode = EditorMode::Timing;
         c.app.previews.preview_generation = 5;
         workers::PreviewReady ready;
         ready.generation = 5;
         ready.track_id = "voice-1";
         ready.timing.sources = {"n1"};
         return ready;
     },
     [](Ctx& c) {
         ASSERT_TRUE(c.app.previews.engine_timing);
         EXPECT_EQ(c.app.previews.engine_timing->sources, std::vector<std::string>{"n1"});
         EXPECT_EQ(c.app.previews.engine_timing_track, "voice-1");
         // A current timing schedules the pitch preview that builds on it, so the two previews run
         // one after the other.
         EXPECT_TRUE(c.app.previews.pitch_deadline);
         EXPECT_EQ(c.app.render_progress.label, "t.bin timing ready");
         EXPECT_EQ(c.app.status, "Engine timing ready");
     }},
    {"PreviewReadyPitchWithACurve",
     [](Ctx& c) -> workers::IoResult {
         c.app.previews.preview_generation = 5;
         workers::PreviewReady ready;
         ready.generation = 5;
         ready.pitch = true;
         ready.track_id = "voice-1";
         // A curve of 500 equal values; the count is enough for the check to recognise it. The
         // pitch flag above makes this the second half of a preview, so nothing more is scheduled
         // after it.
         ready.f0 = render_data::RenderedF0{.hz = std::vector<float>(500, 220.0F)};
         return ready;
     },
     [](Ctx& c) {
         ASSERT_TRUE(c.app.previews.f0_vis);
         EXPECT_EQ(c.app.previews.f0_vis->hz.size(), 500U);
         EXPECT_EQ(c.app.previews.bake_status->phase, BakePhase::Ready);
         EXPECT_FALSE(c.app.previews.pitch_deadline);
         EXPECT_EQ(c.app.render_progress.label, "Visualizing selected F0");
         EXPECT_EQ(c.app.status, "Pitch FX ready");
     }},
    {"StemsBakedOfAnEditedDocument",
     [](Ctx& c) -> workers::IoResult {
         c.app.transport.audition_tracks = {stem("voice-1")};
         workers::StemsBaked baked;
         // An empty document that does not match the application's, as if the user had edited
         // while the bake ran. Its two stems must not replace the one already loaded.
         baked.document = std::make_shared<score::ScoreDocument>();
         baked.stems = {stem("voice-1"), stem("voice-2")};
         baked.diagnostics = {diagnostics::ParsedLogLine{.message = "baked"}};
         return baked;
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "Discarded stale stem result from an older document revision");
         EXPECT_EQ(c.app.transport.audition_tracks.size(), 1U);
         // The bake's diagnostics are dropped together with its stems, so the log has not grown.
         // An outdated preview differs here: its diagnostics are kept.
         EXPECT_EQ(c.app.render_progress.log.size(), c.log_before);
     }},
    {"StemsBakedOfTheUnsavedDocument",
     [](Ctx& c) -> workers::IoResult {
         c.app.edit.unsaved = true;
         c.app.edit.sound_stale = true;
         c.app.transport.playing = true;
         // Queued by the bake, which brings no pitch curve.
         c.app.previews.bake_status = BakeStatus{.track_id = "voice-1"};
         workers::StemsBaked baked;
         // The application's own handle, so the stems belong to the current document. That it is
         // unsaved does not matter to their being current; it only adds "unsaved" to the messages.
         baked.document = c.app.document;
         baked.stems = {stem("voice-1"), stem("voice-2")};
         return baked;
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.transport.audition_tracks.size(), 2U);
         ASSERT_TRUE(c.app.previews.bake_status);
         EXPECT_EQ(c.app.previews.bake_status->phase, BakePhase::Ready);
         // The player stops on receiving new tracks, so the transport has to show it as stopped
         // too.
         EXPECT_FALSE(c.app.transport.playing);
         EXPECT_FALSE(c.app.edit.sound_stale);
         EXPECT_EQ(c.app.status, "2 audition stem(s) ready · unsaved");
         EXPECT_EQ(c.app.render_progress.label, "voice stems ready (unsaved)");
     }},
    {"StemsBakedWithoutAReferenceRecording",
     [](Ctx& c) -> workers::IoResult {
         c.app.save_warning = "Saved song.velmora; Voice 9 has no render source: no module";
         workers::StemsBaked baked;
         baked.document = c.app.document;
         baked.stems = {stem("voice-1")};
         // Channel 1, shown as Voice 2. The warning from the earlier save gives way to this one.
         baked.missing_references = {1};
         return baked;
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "1 audition stem(s) ready");
         EXPECT_EQ(c.app.save_warning, "Voice 2 has no reference recording");
         EXPECT_TRUE(std::ranges::any_of(c.app.render_progress.log, [](const auto& line) {
             return line.message == "Voice 2 has no reference recording";
         }));
         // A bake that found every recording leaves the row to the saves.
         workers::StemsBaked again;
         again.document = c.app.document;
         again.stems = {stem("voice-1")};
         c.app.handle_io_result(again, c.origin);
         // A later bake without missing recordings leaves the text in place, unlike a save, which
         // clears it.
         EXPECT_EQ(c.app.save_warning, "Voice 2 has no reference recording");
     }},
    {"StemsBakedOfADocumentWithNaNsCopiedSince",
     [](Ctx& c) -> workers::IoResult {
         workers::StemsBaked baked;
         // The stems were made from a snapshot equal to the current document apart from NaN never
         // equalling itself. They have to be accepted as current.
         baked.document = c.nan_snapshot_copied_since();
         baked.stems = {stem("voice-1"), stem("voice-2")};
         return baked;
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.transport.audition_tracks.size(), 2U);
         EXPECT_FALSE(c.app.edit.sound_stale);
         EXPECT_EQ(c.app.status, "2 audition stem(s) ready");
     }},
    {"StemsExportedOfADocumentWithNaNsCopiedSince",
     [](Ctx& c) -> workers::IoResult {
         workers::StemsExported exported;
         exported.folder = "/out/stems";
         exported.written = {"/out/stems/a.wav"};
         exported.rendered.stems = {stem("voice-1")};
         // The same case for an export, whose rendered stems are also used for listening when the
         // document still matches.
         exported.document = c.nan_snapshot_copied_since();
         return exported;
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.transport.audition_tracks.size(), 1U);
         EXPECT_EQ(c.app.status, "Exported 1 mono voice stem(s) → /out/stems");
     }},
    {"StemsExportedOfAnEditedDocument",
     [](Ctx&) -> workers::IoResult {
         workers::StemsExported exported;
         exported.folder = "/out/stems";
         exported.written = {"/out/stems/a.wav"};
         exported.rendered.stems = {stem("voice-1")};
         // The document has changed since the export began. The files on disk are still what the
         // user asked for, so the export is reported as completed, while its stems are not loaded
         // for listening.
         exported.document = std::make_shared<score::ScoreDocument>();
         return exported;
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "Export completed at /out/stems · audition result was stale");
         EXPECT_TRUE(c.app.transport.audition_tracks.empty());
     }},
    {"StemsExported",
     [](Ctx& c) -> workers::IoResult {
         workers::StemsExported exported;
         exported.folder = "/out/stems";
         exported.written = {"/out/stems/a.wav", "/out/stems/b.wav"};
         exported.rendered.stems = {stem("voice-1"), stem("voice-2")};
         exported.document = c.app.document;
         // A bake left in the middle of a phrase. The finished export settles it: the phase
         // becomes Ready and the phrase is cleared, so no phrase is still marked as being worked
         // on.
         c.app.previews.bake_status = BakeStatus{.track_id = "voice-1",
                                                 .phrase = BakePhrase{0, 10},
                                                 .total_frames = 40,
                                                 .phase = BakePhase::Baking};
         return exported;
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.transport.audition_tracks.size(), 2U);
         ASSERT_TRUE(c.app.previews.bake_status);
         EXPECT_EQ(c.app.previews.bake_status->phase, BakePhase::Ready);
         EXPECT_FALSE(c.app.previews.bake_status->phrase);
         EXPECT_EQ(c.app.status, "Exported 2 mono voice stem(s) → /out/stems");
         EXPECT_EQ(c.app.render_progress.label, "2 mono WAV(s) · no mix");
     }},
    {"StemExportPhasesChangeNothing",
     [](Ctx& c) -> workers::IoResult {
         // An intermediate phase of the export, not its end. It leaves the status line alone,
         // though it asks for a repaint as the other results do.
         c.app.status = "before";
         return workers::StemExportPrepared{};
     },
     [](Ctx& c) { EXPECT_EQ(c.app.status, "before"); }},
    {"StemExportRenderedChangesNothing",
     [](Ctx& c) -> workers::IoResult {
         c.app.status = "before";
         return workers::StemExportRendered{};
     },
     [](Ctx& c) { EXPECT_EQ(c.app.status, "before"); }},
    {"FailedOfTheTrackedSave",
     [](Ctx& c) -> workers::IoResult {
         // An open run in the render strip. The failure must end it and leave its text as the
         // label, or the strip would go on showing a save in progress.
         c.app.render_progress.begin("Saving…");
         c.app.run_pending_after_save = true;
         c.app.previews.bake_status = BakeStatus{.track_id = "voice-1"};
         c.origin.kind = JobKind::SaveProject;
         return workers::Failed{"x"};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "x");
         EXPECT_EQ(c.app.render_progress.label, "x");
         EXPECT_FALSE(c.app.render_progress.active);
         EXPECT_EQ(c.last_log().level, settings::RenderLogLevel::Error);
         // The action that waited for this save is called off, so a failed save never leads to a
         // quit or a new document.
         EXPECT_FALSE(c.app.run_pending_after_save);
         EXPECT_EQ(c.app.previews.bake_status->phase, BakePhase::Failed);
     }},
    {"FailedInstallEmptiesTheSetupQueue",
     [](Ctx& c) -> workers::IoResult {
         wizard_with_two_installs(c);
         c.origin.kind = JobKind::InstallModel;
         return workers::Failed{"disk full"};
     },
     [](Ctx& c) {
         EXPECT_TRUE(c.app.panels.setup.install_queue.empty());
         EXPECT_EQ(c.app.panels.setup.error, "disk full");
         EXPECT_EQ(c.app.status, "disk full");
     }},
    {"FailedFirstRunPreviewLeavesTheSetupQueue",
     [](Ctx& c) -> workers::IoResult {
         wizard_with_two_installs(c);
         // The failed job is a preview, while the installs in the queue are separate work that can
         // still succeed. The wizard therefore keeps its queue and its notice.
         c.origin.kind = JobKind::PreviewThroughEngine;
         return workers::Failed{"no voice"};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.panels.setup.install_queue.size(), 2U);
         EXPECT_EQ(c.app.panels.setup.error, "earlier notice");
     }},
    {"FailedSettingsSaveShownOnceInARun",
     [](Ctx& c) -> workers::IoResult {
         c.origin.kind = JobKind::SaveSettings;
         // The first failure is handled here, within arrange, so its log line is already part of
         // log_before. The returned one is then the repeat under test.
         c.app.handle_io_result(workers::Failed{"disk full"}, c.origin);
         EXPECT_EQ(c.app.status, "disk full");
         c.app.status = "before";
         return workers::Failed{"disk full"};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "before");
         // Settings are saved again and again while the cause lasts. The repeat writes neither a
         // status nor a log line, so one full disk does not bury the other messages.
         EXPECT_EQ(c.app.render_progress.log.size(), c.log_before);
     }},
    // The failure stays in sight while later results move the status line on.
    {"FailedSaveStaysInSightUntilASave",
     [](Ctx& c) -> workers::IoResult {
         c.origin.kind = JobKind::SaveProject;
         // Four results follow one another: a failed save, a failed label export, a failed preview
         // and a successful export. They show that a failure row is kept by topic and goes away
         // only with a success of its own topic.
         c.app.handle_io_result(workers::Failed{"Save failed: disk I/O error"}, c.origin);
         c.origin.kind = JobKind::ExportLabels;
         c.app.handle_io_result(workers::Failed{"Export failed: No space left on device"},
                                c.origin);
         c.origin.kind = JobKind::PreviewThroughEngine;
         c.app.handle_io_result(workers::EngineFailed{"m", studio::FailureCode::Engine}, c.origin);
         c.app.handle_io_result(workers::PluginFormatExported{"/out/song.ust", "UST", {}},
                                c.origin);
         EXPECT_EQ(c.app.status, "Exported UST → /out/song.ust");
         // The export's row was cleared by the later export, though of another format, and the
         // preview left no row. The save's row remains because no save has succeeded yet.
         EXPECT_EQ(c.app.failures.rows(),
                   std::vector<std::string_view>{"Save failed: disk I/O error"});
         c.origin.kind = JobKind::SaveProject;
         return workers::ProjectSaved{c.project_file(*c.app.document), c.app.document, {}, {}};
     },
     [](Ctx& c) { EXPECT_TRUE(c.app.failures.rows().empty()); }},
    {"FailedStemExportInTheEngineStaysInSight",
     [](Ctx& c) -> workers::IoResult {
         // The render part of a stem export fails in the engine, so the result is EngineFailed and
         // not Failed. The origin's kind still puts it under the Export topic.
         c.origin.kind = JobKind::RenderStemExport;
         return workers::EngineFailed{"engine ended", studio::FailureCode::Engine};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.failures.notice(main_window::FailureTopic::Export), "engine ended");
     }},
    // Each attempt's run ends, the repeats without a second failure line.
    {"FailedSettingsSaveEndsEveryRunAndStaysInSight",
     [](Ctx& c) -> workers::IoResult {
         c.origin.kind = JobKind::SaveSettings;
         // Makes this origin's task the one the render strip follows, so that its results end the
         // run begun below.
         c.app.polling.state.tracked_task = c.origin.task;
         c.app.render_progress.begin("Save settings");
         c.app.handle_io_result(workers::Failed{"Save settings: x is not a regular file"},
                                c.origin);
         // A second run for the second attempt. Although its failure is a repeat, the run has to
         // be ended, or the strip would stay active.
         c.app.render_progress.begin("Save settings");
         return workers::Failed{"Save settings: x is not a regular file"};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.render_progress.label, "Save settings: x is not a regular file");
         EXPECT_FALSE(c.app.render_progress.active);
         // The repeat closes its run with a short end line instead of the whole message, while the
         // label and the Settings notice keep the full reason.
         EXPECT_EQ(c.last_log().message, "end: Save settings failed again");
         EXPECT_EQ(c.app.failures.notice(main_window::FailureTopic::Settings),
                   "Save settings: x is not a regular file");
         c.app.handle_io_result(workers::SettingsSaved{c.app.settings}, c.origin);
         EXPECT_TRUE(c.app.failures.rows().empty());
     }},
    {"EngineFailedStaleRevision",
     [](Ctx& c) -> workers::IoResult {
         c.app.edit.sound_stale = false;
         c.app.previews.bake_status = BakeStatus{.track_id = "voice-1"};
         // The same error type covers three outcomes, told apart by its code. A stale revision
         // means the project changed under the render, so sound and plan are marked stale and the
         // status line gets a prefix, while the strip's label stays the plain message.
         return workers::EngineFailed{"m", studio::FailureCode::StaleRevision};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "Project changed during render: m");
         EXPECT_TRUE(c.app.edit.sound_stale);
         EXPECT_TRUE(c.app.edit.plan_preview_stale);
         EXPECT_EQ(c.app.previews.bake_status->phase, BakePhase::Failed);
         EXPECT_EQ(c.app.render_progress.label, "m");
     }},
    {"EngineFailedCancelled",
     [](Ctx& c) -> workers::IoResult {
         c.app.previews.bake_status = BakeStatus{.track_id = "voice-1"};
         // A cancellation reported by the engine must look like any other cancellation: the
         // message "m" is not shown, and the bake ends as Cancelled and not as Failed.
         return workers::EngineFailed{"m", studio::FailureCode::Cancelled};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "Cancelled");
         EXPECT_EQ(c.app.previews.bake_status->phase, BakePhase::Cancelled);
         EXPECT_EQ(c.app.render_progress.label, "cancelled");
     }},
    {"EngineFailedOther",
     [](Ctx&) -> workers::IoResult {
         return workers::EngineFailed{"m", studio::FailureCode::Engine};
     },
     [](Ctx& c) {
         EXPECT_EQ(c.app.status, "m");
         EXPECT_EQ(c.last_log().level, settings::RenderLogLevel::Error);
     }},
};

// The fixture for the table. It adds to the shared one a lane runner that holds jobs back, so that
// a row decides whether work is running, waiting or over when its result is handled.
class JobResults : public testing::AppFixture, public ::testing::WithParamInterface<Row> {
  protected:
    std::unique_ptr<VelmoraApp> start_results() {
        AppServices with_runner = services();
        // A local copy of the shared pointer for the lambda to capture. Naming the member there
        // would capture the fixture's this instead; the copy gives the runner its own share of the
        // gate for as long as the application keeps it.
        std::shared_ptr<testing::LaneGate> lanes = gate;
        with_runner.lane_runner = [lanes](const workers::IoJob& job, workers::IoJobContext&) {
            if (std::holds_alternative<workers::FirstRunInference>(job)) {
                // Thrown on the lane's thread, this ends the lane, which is how a row gets an
                // application without an Engine lane. Other jobs go to the gate.
                throw std::runtime_error("the engine lane broke");
            }
            return lanes->run(job);
        };
        return VelmoraApp::with_settings(settings(), std::nullopt, std::move(with_runner));
    }
};

// The order matters: arrange sets the scene, then the counts are taken, then the result is
// handled, and only then does check compare. Counts taken any earlier would include what arrange
// itself logged, submitted or edited.
TEST_P(JobResults, Apply) {
    const auto app = start_results();
    Ctx c{
        .app = *app, .platform = platform, .gate = *gate, .backend = *backend, .data = data.path()};
    workers::IoResult result = GetParam().arrange(c);
    // Zero means the row did not choose a mark of its own. The newest task after arrange is then
    // the border between the row's jobs and those the result queues.
    if (c.last_task_before == 0) {
        c.last_task_before = c.last_task();
    }
    c.log_before = app->render_progress.log.size();
    c.undo_before = app->undo.undo_snapshots().size();
    // Read after arrange, because some rows already hand results to the application there and
    // those ask for repaints too.
    const int repaints = platform.repaint.now_requests;
    app->handle_io_result(std::move(result), c.origin);
    // Demanded of each row, even of those whose result changes nothing to be seen, so no result
    // can leave the window showing an old frame.
    EXPECT_GT(platform.repaint.now_requests, repaints);
    GetParam().check(c);
}

// Names each test after its row, so a single one can be selected with a filter and a failure shows
// which result it concerns.
INSTANTIATE_TEST_SUITE_P(EveryResult, JobResults, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// Reads in binary mode so that no line ending is translated and two readings compare byte for
// byte. A file that cannot be opened gives an empty string.
std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using JobResultsRealRunner = testing::AppFixture;

// Polls the application's jobs until every task ended; false after two
// minutes.
bool poll_until_every_task_ended(VelmoraApp& app) {
    // Goes through the records anew at each call, so follow-up jobs that a result queued during
    // polling are waited for as well. With no tasks at all it is true at once.
    const auto done = [&] {
        for (const auto& [id, record] : app.jobs.io.tasks().records()) {
            if (!workers::is_terminal(record.state)) {
                return false;
            }
        }
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        app.poll_io();
        std::this_thread::sleep_for(10ms);
    }
    // Asked once more after the loop, so tasks that ended in the last round before the deadline
    // still count as done.
    return done();
}

// The open's follow-up jobs run on the real lanes; the sound cache's result
// comes back through polling, and nothing writes the project file.
TEST_F(JobResultsRealRunner, AnOpenedProjectLoadsItsSoundCache) {
    const settings::AppSettings s = settings();
    // The path of the ONNX Runtime library comes from the environment of the test run. It is
    // asserted before use, since building a path from a null pointer is undefined.
    const char* library = std::getenv("QUORVANTEL_ORT_LIB");
    ASSERT_NE(library, nullptr);
    const fs::path runtime = fs::path(s.runtime_directory) / s.active_runtime;
    fs::create_directories(runtime);
    // The library is linked to where the settings say the active runtime lives, so the engine
    // finds it as it would an installed one. The canonical path keeps the link valid whatever
    // directory the variable was relative to.
    fs::create_symlink(fs::canonical(library), runtime / "libonnxruntime.so");
    AppServices services = this->services();
    auto jobs = std::make_shared<workers::JobServices>();
    jobs->launch = engine::testing::launch_for(QUORVANTEL_PROGRAM);
    // Replaces the fixture's runner with the real one, so the jobs do their work instead of
    // waiting at the gate.
    services.lane_runner = workers::io_job_runner(jobs);
    const auto app = VelmoraApp::with_settings(s, std::nullopt, std::move(services));

    score::ScoreDocument doc;
    doc.name = "opened";
    doc.notes.push_back(testing::note_on(0, 1, 0, 480));
    doc.next_id = 2;
    const fs::path path = data / "song.velmora";
    ASSERT_TRUE(project::save_with_settings(path, doc, app->vocal_render_settings()));
    auto opened = project::open(path);
    ASSERT_TRUE(opened);
    // Taken after the save and the open, so the comparison at the end covers just what the
    // application and its jobs do with the file.
    const std::string before = file_bytes(path);

    // The result is made by hand from a real open, as the open job would give it, including the
    // identity of the file and whether its folder is read-only.
    app->handle_io_result(
        workers::ProjectOpened{path, std::make_shared<score::ScoreDocument>(opened->document),
                               opened->identity, opened->read_only},
        ResultOrigin{
            .task = 1, .lane = workers::TaskLane::Filesystem, .kind = JobKind::OpenProject});
    EXPECT_EQ(app->status, "Opened project · loading sound cache…");
    ASSERT_TRUE(poll_until_every_task_ended(*app));
    std::vector<std::string> labels;
    for (const auto& [id, record] : app->jobs.io.tasks().records()) {
        labels.push_back(record.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Load sound cache", "Model keepalive"}));
    // The new file has no cached stems, so 0 are loaded. This text can only come from the cache
    // job's result, which shows it went the whole way through the lane and the polling.
    EXPECT_EQ(app->status, "Loaded 0 cached audition stem(s) · sound stale");
    EXPECT_EQ(file_bytes(path), before);
}

// A save of several voices on the real lanes shows on the status line and
// the render strip which voice it plans, one after the other.
TEST_F(JobResultsRealRunner, ASaveShowsWhichVoiceItPlans) {
    AppServices services = this->services();
    services.lane_runner = workers::io_job_runner(std::make_shared<workers::JobServices>());
    const auto app = VelmoraApp::with_settings(settings(), std::nullopt, std::move(services));
    auto doc = std::make_shared<score::ScoreDocument>();
    // One note with a lyric on each of three channels gives the save three voices to plan.
    for (const std::uint8_t channel : {0, 1, 2}) {
        score::Note note = testing::note_on(channel, doc->next_id++, 0, 480);
        note.lyric = "la";
        doc->notes.push_back(note);
    }
    app->document = doc;
    // Gives the project a file to be saved to, in the fixture's directory.
    app->project_path = data / "voices.velmora";
    ASSERT_TRUE(app->save_project(false));
    ASSERT_TRUE(poll_until_every_task_ended(*app));

    std::vector<std::string> shown;
    for (const settings::RenderLogEntry& entry : app->render_progress.log) {
        // Picks out the intermediate steps. The beginning and the end of the run are logged at
        // other levels and would upset the count.
        if (entry.level == settings::RenderLogLevel::Progress) {
            shown.push_back(entry.message);
        }
    }
    const char* const planning[] = {"Saving · planning voice 1 of 3",
                                    "Saving · planning voice 2 of 3",
                                    "Saving · planning voice 3 of 3"};
    // Fatal, because the loop below indexes the expected texts by the number of entries found. The
    // comparison by position also fixes the order of the voices.
    ASSERT_EQ(shown.size(), std::size(planning));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Only the end of the text is compared, so whatever stands before it in the log entry is
        // left open.
        EXPECT_TRUE(shown[i].ends_with(planning[i])) << shown[i];
    }
    EXPECT_TRUE(app->status.starts_with("Saved ")) << app->status;
    // The strip ends with the save's own result, not its last planning step.
    EXPECT_EQ(app->render_progress.label, app->status);
    EXPECT_FALSE(app->render_progress.active);
}

// Export MIDI… and Export MusicXML… as the menu submits them, into a
// folder that does not exist, on the real lanes: the failure names its
// export on the status line, in the failure row and in the render strip.
TEST_F(JobResultsRealRunner, AnExportIntoAMissingFolderNamesItself) {
    // Never created, so opening a file in it has to fail with the system's "No such file or
    // directory".
    const fs::path nowhere = data / "nodir";
    AppServices services = this->services();
    auto jobs = std::make_shared<workers::JobServices>();
    // Stands in for the file chooser. The answers are given in the order of the exports below,
    // first x.mid and then x.musicxml, so the two lists have to be kept in step.
    jobs->host = std::make_shared<workers::testing::FakeWorkerHost>(
        std::vector<workers::testing::FakeAnswer>{
            workers::testing::FakeAnswer::chosen(nowhere / "x.mid"),
            workers::testing::FakeAnswer::chosen(nowhere / "x.musicxml")});
    services.lane_runner = workers::io_job_runner(jobs);
    const auto app = VelmoraApp::with_settings(settings(), std::nullopt, std::move(services));
    const struct {
        im_export::FormatHint hint;
        const char* label;
        const char* extension;
        const char* task;
    } rows[] = {
        {im_export::FormatHint::Midi{}, "MIDI", "mid", "Export MIDI"},
        {im_export::FormatHint::MusicXml{}, "MusicXML", "musicxml", "Export MusicXML"},
    };
    // Both exports go through one application. Waiting for the first to end before submitting the
    // second makes sure that the status, notice and label read below are those of the row's own
    // export.
    for (const auto& row : rows) {
        app->export_score(row.hint, row.label, row.extension);
        ASSERT_TRUE(poll_until_every_task_ended(*app)) << row.task;
        // For the first row this gives "Export MIDI: open", then the path ending in nodir/x.mid,
        // then the system's reason. The leading task name is what tells the user which export
        // failed.
        const std::string failure = std::string(row.task) + ": open " +
                                    (nowhere / (std::string("x.") + row.extension)).string() +
                                    ": No such file or directory";
        EXPECT_EQ(app->status, failure);
        EXPECT_EQ(app->failures.notice(main_window::FailureTopic::Export), failure);
        EXPECT_EQ(app->render_progress.label, failure);
    }
}

}  // namespace
}  // namespace velmora::app
