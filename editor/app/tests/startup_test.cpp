/*
 * Checks what a newly constructed VelmoraApp holds and reports, and what destroying it does to
 * work still running. Small builders make short scores, which reach startup either as the demo
 * MIDI bytes in demo_midi or as a project file saved in the fixture's data folder. Files, settings
 * and hooks are put in place before the app is constructed, because construction itself loads the
 * song, reads the default preset, scans plugins and decides on the setup panel. The tests then
 * compare the status line, warnings, render log and document with the expected outcome. The last
 * two drop the app in the middle of a job, and depend on a strict order of waiting, dropping and
 * checking.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.hpp"
#include "velmora/app/demo_song.hpp"
#include "velmora/app_state/plugins_ui_state.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/f0fxp/preset_file.hpp"
#include "velmora/im_export/midi/export.hpp"
#include "velmora/im_export/midi/import.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using testing::AppFixture;

constexpr std::string_view kDemoStatus = "Loaded demo «Đếm sao» — 25 notes, 24 lyrics";

// A note 480 ticks long at a fixed pitch of 60, so starts of 0, 480 and 960 give notes that touch
// end to end. A nullopt lyric leaves the note without any, which is not the same as a continuation
// such as "+".
score::Note sung(std::uint64_t id, std::uint32_t start, std::optional<std::string> lyric,
                 std::uint8_t channel = 0) {
    score::Note note;
    note.id = score::NoteId{id};
    note.start_tick = start;
    note.end_tick = start + 480;
    note.midi = 60;
    note.channel = score::MidiChannel{channel};
    note.lyric = std::move(lyric);
    return note;
}

score::ScoreDocument song(std::vector<score::Note> notes) {
    score::ScoreDocument doc;
    doc.notes = std::move(notes);
    // Right only when the notes carry the ids 1 to n, as the callers' do: two notes with ids 1 and
    // 2 give next_id 3. The size is read from doc.notes because the parameter has already been
    // moved from.
    doc.next_id = doc.notes.size() + 1;
    return doc;
}

// A failed export is recorded with EXPECT and yields an empty vector, since ASSERT needs a
// function that returns void.
std::vector<std::uint8_t> midi_of(const score::ScoreDocument& doc) {
    auto bytes = im_export::midi::export_midi(doc);
    EXPECT_TRUE(bytes);
    return bytes ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

// ASSERT leaves only this helper. If saving fails, the calling test is marked as failed but
// carries on with its next line.
void save(const fs::path& path, const score::ScoreDocument& doc) {
    auto saved = project::save_with_settings(path, doc, project::VocalRenderSettings::cpu(1));
    ASSERT_TRUE(saved) << saved.error().display();
}

// The parameter is filed under the same id as the layer, so a cast that receives the preset can be
// checked for both halves separately.
f0fxp::F0FxPreset lift_preset() {
    f0fxp::F0FxPreset preset;
    preset.layers = {f0fxp::F0FxLayer{"fx.lift", true}};
    preset.parameters["fx.lift"]["amount"] = json::Value(0.5);
    return preset;
}

using Startup = AppFixture;

// The status line is one string whose parts are joined with a dash, and the order matters: a
// failed open stands before the demo status, while a settings problem or a missing audio output
// comes after the main message.
TEST_F(Startup, OpensTheDocumentOrTheDemoSong) {
    {
        SCOPED_TRACE("no document");
        const auto app = start();
        EXPECT_EQ(app->status, kDemoStatus);
        EXPECT_EQ(app->document->name, "dem_sao");
        EXPECT_EQ(app->project_path, std::nullopt);
        // The text has 25 words counting the lone "-", one for each of the 25 notes. The "-" is a
        // continuation and not a lyric, which is why the status speaks of 24 lyrics.
        EXPECT_EQ(app->lyrics_text,
                  "Đếm sao đếm sao một sao hai sao sao xa sao gần sáng trên trời cao - bé ngồi bé "
                  "đếm đếm mãi không thôi");
        EXPECT_TRUE(app->transport.player.has_value());
    }
    {
        SCOPED_TRACE("missing project");
        const fs::path missing = data / "missing.velmora";
        const auto app = start(settings(), missing);
        EXPECT_EQ(app->status, "Open " + base::path_text(missing) +
                                   " failed: project I/O error: No such file or directory — " +
                                   std::string(kDemoStatus));
        // A failed open must leave nothing on disk under the requested name, and the app must not
        // adopt that name as its project path.
        EXPECT_FALSE(fs::exists(missing));
        EXPECT_EQ(app->document->name, "dem_sao");
        EXPECT_EQ(app->project_path, std::nullopt);
        // Why stays in sight, in the warnings and the render log after the
        // status line moves on.
        const std::string failure = "Open " + base::path_text(missing) +
                                    " failed: project I/O error: No such file or directory";
        // Only the failure itself is kept here, without the demo status that follows it in the
        // status line.
        EXPECT_EQ(app->failures.rows(), std::vector<std::string_view>{failure});
        EXPECT_EQ(app->warnings, std::vector<std::string>{failure});
        // Calling back() on an empty log would be undefined, so the test stops here if nothing was
        // logged.
        ASSERT_FALSE(app->render_progress.log.empty());
        EXPECT_EQ(app->render_progress.log.back().message, failure);
        EXPECT_EQ(app->render_progress.log.back().level, settings::RenderLogLevel::Error);
    }
    {
        SCOPED_TRACE("settings that could not be read");
        const std::string problem = "Settings file s.ron could not be read (x); defaults in use";
        // Calls with_settings directly in order to pass in the problem text. The text arrives
        // finished, and the app repeats it word for word in the status, the notice and the log.
        const auto app = VelmoraApp::with_settings(settings(), std::nullopt, services(), problem);
        EXPECT_EQ(app->status, std::string(kDemoStatus) + " — " + problem);
        EXPECT_EQ(app->failures.notice(main_window::FailureTopic::Settings), problem);
        EXPECT_EQ(app->render_progress.log.back().message, problem);
    }
    {
        SCOPED_TRACE("saved project, no audio host");
        score::ScoreDocument doc = song({sung(1, 0, "la")});
        doc.name = "saved";
        // Differs on purpose from the single note's "la": finding "la la" in lyrics_text shows
        // that the text comes from the saved batch lyrics and is not rebuilt from the notes.
        doc.meta.batch_lyrics = "la la";
        const fs::path path = data / "song.velmora";
        save(path, doc);
        settings::AppSettings s = settings();
        // An unknown host costs only the player. The project still opens, and its path, name and
        // lyrics are checked below as usual.
        s.audio_host = "nosuch";
        const auto app = start(s, path);
        EXPECT_EQ(app->status, "Opened " + base::path_text(path) +
                                   " — audio output unavailable: audio host unavailable: nosuch");
        EXPECT_FALSE(app->transport.player.has_value());
        EXPECT_EQ(app->project_path, path);
        EXPECT_EQ(app->document->name, "saved");
        EXPECT_EQ(app->lyrics_text, "la la");
    }
}

TEST_F(Startup, DemoSongLyricsAndCounts) {
    const std::vector<std::uint8_t> broken{'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'};
    // The importer's own error supplies the expected wording, so the case below keeps matching if
    // that message changes. The import has to fail here, because error() is read next.
    const auto broken_error = im_export::midi::import_midi_with_auto_slur(broken, true);
    ASSERT_FALSE(broken_error);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string lyrics;  // empty: not looked at
        std::string status;
    };
    // The counts follow the notes, not the lyrics text. With no lyrics at all the text falls back
    // to kDemoFallbackLyrics while the status still says 0. In the last case "la", "+" and " - "
    // make 3 notes but 1 lyric, so the spaces around the dash do not turn it into a word.
    const Case cases[] = {
        {"broken bytes", broken, "sao",
         "Demo MIDI failed (" + broken_error.error().display() + ") — stub track"},
        {"no lyrics", midi_of(song({sung(1, 0, std::nullopt), sung(2, 480, std::nullopt)})),
         std::string(kDemoFallbackLyrics), "Loaded demo «Đếm sao» — 2 notes, 0 lyrics"},
        {"continuations are no lyrics",
         midi_of(song({sung(1, 0, "la"), sung(2, 480, "+"), sung(3, 960, " - ")})), "",
         "Loaded demo «Đếm sao» — 3 notes, 1 lyrics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to be set before start(), because the demo song is imported while the app is being
        // constructed.
        demo_midi = c.bytes;
        const auto app = start();
        EXPECT_EQ(app->status, c.status);
        if (!c.lyrics.empty()) {
            EXPECT_EQ(app->lyrics_text, c.lyrics);
        }
    }

    demo_midi = broken;
    const auto stub = start();
    // Unreadable demo bytes still leave a usable document with a single note. The size is asserted
    // because notes[0] is read next.
    ASSERT_EQ(stub->document->notes.size(), 1u);
    const score::Note& note = stub->document->notes[0];
    EXPECT_EQ(stub->document->name, "demo");
    EXPECT_EQ(std::tuple(note.start_tick, note.end_tick, note.midi, note.lyric),
              std::tuple(0u, 480u, std::uint8_t{67}, std::optional<std::string>("sao")));
    // The stub note must sit on the active channel, so that the voice selected at startup is the
    // one that has something to sing.
    EXPECT_EQ(note.channel, stub->document->active_channel);
}

// The blocks build on one another through the file at preset_path: first absent, then valid for
// two starts, then overwritten with text that does not parse. Reordering them changes what each
// start finds.
TEST_F(Startup, DefaultPresetAppliesToTheDemoAndIsHeldForAProject) {
    // Taken from the app's own path lookup, so that the file written below is the one startup
    // reads.
    const fs::path preset_path = paths::AppPaths::discover().default_f0fxp_path();
    const f0fxp::F0FxPreset preset = lift_preset();
    // Channels 0 and 2 are sung and channel 1 is left empty between them. The gap shows that the
    // preset goes to voices with notes and not to a whole range of casts.
    const std::vector<std::uint8_t> two_voices =
        midi_of(song({sung(1, 0, "la", 0), sung(2, 0, "li", 2)}));
    demo_midi = two_voices;
    {
        SCOPED_TRACE("no preset file");
        const auto app = start();
        EXPECT_EQ(app->status, "Loaded demo «Đếm sao» — 2 notes, 2 lyrics");
        EXPECT_TRUE(app->warnings.empty());
        EXPECT_EQ(app->default_f0fx_preset, std::nullopt);
    }
    ASSERT_TRUE(f0fxp::write_preset_atomic(preset_path, preset));
    {
        SCOPED_TRACE("the demo song");
        const auto app = start();
        EXPECT_EQ(app->default_f0fx_preset, preset);
        for (const std::uint8_t channel : {0, 2}) {
            EXPECT_EQ(app->document->casts[channel].plugin_layers,
                      (std::vector<track::PluginLayer>{{"fx.lift", true}}))
                << int(channel);
            EXPECT_EQ(app->document->casts[channel].plugin_parameters, preset.parameters);
        }
        // The silent channel keeps the cast of a default document.
        EXPECT_EQ(app->document->casts[1], score::ScoreDocument{}.casts[1]);
    }
    {
        SCOPED_TRACE("an opened project");
        const score::ScoreDocument doc = song({sung(1, 0, "la")});
        save(data / "kept.velmora", doc);
        const auto app = start(settings(), data / "kept.velmora");
        EXPECT_EQ(app->default_f0fx_preset, preset);
        // The preset is loaded and held, but the project's casts stay as saved. Comparing with a
        // second open of the same file, not with doc, lets whatever saving and loading do to the
        // casts affect both sides alike.
        EXPECT_EQ(app->document->casts, project::open(data / "kept.velmora")->document.casts);
    }
    ASSERT_TRUE(base::write_file(preset_path, "not a preset"));
    {
        SCOPED_TRACE("a preset that does not parse");
        const auto refused = f0fxp::read_preset(preset_path, f0fxp::F0FxCatalog{});
        ASSERT_FALSE(refused);
        const auto app = start();
        // Here the message takes the place of the demo status instead of being joined to it, and
        // the same text is the sole warning.
        EXPECT_EQ(app->status, "Default F0 FX preset ignored: " + refused.error().display());
        EXPECT_EQ(app->warnings, std::vector<std::string>{app->status});
        EXPECT_EQ(app->default_f0fx_preset, std::nullopt);
    }
}

TEST_F(Startup, ApplyDefaultF0fxpCopiesOnlyWithAPreset) {
    const auto app = start();
    // A second reference to the current document, as a worker would hold. Without a preset the
    // call must leave the pointer alone; with one, the app must move to a new copy and leave this
    // snapshot unchanged.
    const workers::DocumentSnapshot shared = app->document;
    app->apply_default_f0fxp(score::MidiChannel{3});
    EXPECT_EQ(app->document.get(), shared.get());

    app->default_f0fx_preset = lift_preset();
    app->apply_default_f0fxp(score::MidiChannel{3});
    EXPECT_NE(app->document.get(), shared.get());
    EXPECT_EQ(app->document->casts[3].plugin_layers,
              (std::vector<track::PluginLayer>{{"fx.lift", true}}));
    EXPECT_TRUE(shared->casts[3].plugin_layers.empty());
}

TEST(StartupF0fxCatalog, TakesThePitchControlsOfPostPitchPackages) {
    auto row = [](std::string package, bool post_pitch, std::string key,
                  std::vector<std::string> stages) {
        app_state::PluginAttributeRow r;
        r.package_id = std::move(package);
        r.package_name = "Name";
        r.post_pitch_package = post_pitch;
        r.control.key = std::move(key);
        r.control.stages = std::move(stages);
        return r;
    };
    // Four rows give two packages. fx.lift keeps "amount" but not "plan_only", whose stage is
    // "plan"; lang.vi.test is left out because it is not a post-pitch package; fx.bare is listed
    // although its "_layer" row adds no control, so its set is empty.
    const std::vector<app_state::PluginAttributeRow> rows{
        row("fx.lift", true, "amount", {"post_pitch"}),
        row("fx.lift", true, "plan_only", {"plan"}),
        row("lang.vi.test", false, "showPhoneSplits", {"timing"}),
        row("fx.bare", true, "_layer", {"pitch"}),
    };
    const f0fxp::F0FxCatalog catalog = VelmoraApp::f0fx_catalog(rows);
    ASSERT_EQ(catalog.packages().size(), 2u);
    const f0fxp::F0FxCatalog::Controls* lift = catalog.find("fx.lift");
    ASSERT_NE(lift, nullptr);
    EXPECT_EQ(lift->size(), 1u);
    EXPECT_TRUE(lift->contains("amount"));
    ASSERT_NE(catalog.find("fx.bare"), nullptr);
    EXPECT_TRUE(catalog.find("fx.bare")->empty());
    EXPECT_EQ(catalog.find("lang.vi.test"), nullptr);
}

TEST_F(Startup, DefaultModelFillsAnEmptyActiveCast) {
    const models::ModelMetadata* model = models::default_model();
    ASSERT_NE(model, nullptr);
    {
        SCOPED_TRACE("a blank setting");
        settings::AppSettings s = settings();
        // Blanks alone count as no default model, so the cast's path stays empty and does not
        // become three spaces.
        s.default_model_path = "   ";
        const auto app = start(s);
        EXPECT_EQ(app->document->casts[0].model_path, "");
    }
    {
        SCOPED_TRACE("a model folder");
        settings::AppSettings s = settings();
        // The folder is named after a catalog model's id, and the cast takes its id and name from
        // that model as well as its path.
        s.default_model_path = (fs::path(s.models_directory) / model->id).string();
        const auto app = start(s);
        const score::VocalCast& cast = app->document->casts[0];
        EXPECT_EQ(cast.model_path, s.default_model_path);
        EXPECT_EQ(cast.cast_id, score::voices::cast_id_from_model_id(model->id));
        EXPECT_EQ(cast.name, model->name);
    }
}

TEST_F(Startup, SetupOpensUntilARuntimeAndAVoiceAreInstalled) {
    EXPECT_TRUE(start()->panels.show_setup);

    const settings::AppSettings s = settings();
    const runtime::catalog::RuntimeMetadata* entry =
        runtime::catalog::host_runtime(runtime::catalog::catalog());
    ASSERT_NE(entry, nullptr);
    const fs::path runtime_folder = fs::path(s.runtime_directory) / entry->id;
    // Plain text is enough in place of a real library or model: the setup check is satisfied by
    // the expected files, the metadata and a version equal to the catalog's, without running
    // either.
    data.file(runtime_folder / "libonnxruntime.so", "library");
    data.file(runtime_folder / runtime::install::kMetadataFile,
              runtime::install::format_metadata(*entry, runtime_folder / "libonnxruntime.so"));
    const models::ModelMetadata* model = models::default_model();
    ASSERT_NE(model, nullptr);
    const fs::path voice = fs::path(s.models_directory) / model->id;
    data.file(voice / "info.toml", "version = \"" + model->version + "\"\n");
    for (const char* part : {"t.bin", "p.bin", "s.bin", "v.bin"}) {
        data.file(voice / part, "model");
    }
    settings::AppSettings ready = s;
    // The runtime also has to be chosen in the settings. The test shows that these pieces together
    // close the panel, not what happens when one is absent.
    ready.active_runtime = entry->id;
    EXPECT_FALSE(start(ready)->panels.show_setup);
}

TEST_F(Startup, RenderLogOpensWithTheLoaderDiagnostics) {
    // Two different faults: a manifest that is not TOML, and one that parses but holds nothing
    // except a version.
    data.file("plugins/broken/plugin.toml", "this is = = not toml");
    data.file("plugins/nameless/plugin.toml", "version = \"1.0.0\"\n");
    const auto app = start();
    const plugins::store::PluginRegistry& registry = app->panels.plugins_ui.registry;
    // A lower bound, since the loader may report more than these two. The expected status is
    // therefore built from the real count.
    ASSERT_GE(registry.diagnostics.size(), 2u);
    EXPECT_EQ(app->panels.plugins_ui.status, app_state::loader_status(registry.diagnostics.size()));
    EXPECT_TRUE(app->panels.plugins_ui.loaded);
    ASSERT_GE(app->render_progress.log.size(), registry.diagnostics.size());
    // Compared position by position from index 0, so the diagnostics must come first in the log
    // and in the loader's order. Later entries are allowed.
    for (std::size_t i = 0; i < registry.diagnostics.size(); ++i) {
        const diagnostics::ParsedLogLine& line = registry.diagnostics[i];
        const settings::RenderLogEntry& entry = app->render_progress.log[i];
        EXPECT_EQ(entry.message, line.message);
        EXPECT_EQ(entry.target, line.target);
        EXPECT_EQ(entry.level, settings::map_log_level(static_cast<std::uint8_t>(line.level)));
    }
}

TEST(StartupLoaderStatus, NamesTheIssueCount) {
    EXPECT_EQ(app_state::loader_status(0), "Reloaded.");
    EXPECT_EQ(app_state::loader_status(1),
              "Reloaded · 1 plugin load issue; see diagnostics below.");
    EXPECT_EQ(app_state::loader_status(2),
              "Reloaded · 2 plugin load issues; see diagnostics below.");
}

TEST_F(Startup, TimingOptionsComeFromTheActiveLanguageModule) {
    struct Case {
        const char* plugin_id;
        std::string label;
    };
    // An empty or blank id gives the same label as naming lang.vi.test, whereas an id that matches
    // no module falls back to the built-in defaults.
    const Case cases[] = {
        {"", "Show tone splits"},
        {"lang.vi.test", "Show tone splits"},
        {"   ", "Show tone splits"},
        {"no.such.module", surface::TimingUxToggle::defaults().label},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plugin_id);
        score::ScoreDocument doc = song({sung(1, 0, "la")});
        doc.casts[0].language_plugin_id = c.plugin_id;
        save(data / "voice.velmora", doc);
        const auto app = start(settings(), data / "voice.velmora");
        EXPECT_EQ(app->timing_ux.phone_splits.label, c.label);
    }
}

// A data folder whose file system takes no locks: the editor works in the
// shared workspace and says once that another editor on the folder would
// share it; where locks work, it says nothing of the kind.
TEST_F(Startup, ADataFolderThatTakesNoLocksIsNamedOnce) {
    constexpr std::string_view kNotice = "This data folder takes no locks";
    AppServices unlocked = services();
    // Acts like a lock call on a file system without lock support: it returns -1 with errno set to
    // ENOLCK, so the app meets the failure without needing such a disk.
    unlocked.workspace_lock = [](int /*fd*/, int /*operation*/) {
        errno = ENOLCK;
        return -1;
    };
    {
        const auto app = VelmoraApp::with_settings(settings(), std::nullopt, std::move(unlocked));
        EXPECT_EQ(app->workspace_project_path, data / "autosave" / "live.velmora");
        const std::size_t first = app->status.find(kNotice);
        ASSERT_NE(first, std::string::npos) << app->status;
        // Searching again from one past the first hit finds any repeat of the notice.
        EXPECT_EQ(app->status.find(kNotice, first + 1), std::string::npos) << app->status;
        EXPECT_NE(app->status.find("another editor on it would share this window's workspace"),
                  std::string::npos)
            << app->status;
        EXPECT_FALSE(fs::exists(data / "autosave" / "live.lock"));
    }
    const auto locked = start();
    EXPECT_EQ(locked->status.find(kNotice), std::string::npos) << locked->status;
}

TEST_F(Startup, PresenceStartsInTheSettingsMode) {
    (void)start();
    settings::AppSettings silent = settings();
    silent.discord_presence = settings::PresenceMode::Silent;
    const auto app = start(silent);
    // One mode is recorded per start, in order: On from the default settings of the first app,
    // then Silent from the second.
    EXPECT_EQ(presence_modes, (std::vector{discord_presence::PresenceMode::On,
                                           discord_presence::PresenceMode::Silent}));
    EXPECT_EQ(app->presence_mode, discord_presence::PresenceMode::Silent);
    EXPECT_FALSE(app->presence.has_value());
}

TEST_F(Startup, DroppingClosesTheStreamAndReleasesTheLanes) {
    // Watches the gate without keeping it alive, so it expires only once the test, the lanes and
    // the running job have all let go.
    std::weak_ptr<testing::LaneGate> held = gate;
    auto app = start();
    const std::shared_ptr<playback::testing::FakeStream> stream = backend->stream();
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->started());
    ASSERT_TRUE(app->submit_io(workers::OpenProject{}, "Opening…"));
    // Dropping the app before the job has begun would not test a job in progress.
    ASSERT_TRUE(gate->wait_started(1));
    const int repaints = platform.repaint.now_requests;

    app.reset();  // a job still runs: nobody waits for it
    EXPECT_TRUE(stream->stopped());
    // Opened before the test gives up its own reference, because the job is blocked on the gate
    // and could otherwise never finish and release it.
    gate->open();
    gate.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The job ends on another thread that nobody joins, so its release is polled for, for two
    // seconds at most.
    while (!held.expired() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(held.expired());
    // The finished job's repaint request went nowhere.
    EXPECT_EQ(platform.repaint.now_requests, repaints);
}

TEST_F(Startup, DroppingWaitsForThePreviewPlanUnderWay) {
    // The program's planner over the demo song, watched: `finished` is written
    // without a lock, so only a drop that waits for the thread may read it.
    struct Watch {
        std::mutex mutex;
        std::condition_variable changed;
        bool entered = false;
        bool finished = false;
        int plans = 0;
    };
    auto watch = std::make_shared<Watch>();
    preview_planner = [watch](const score::ScoreDocument& doc, score::MidiChannel channel,
                              const project::VocalRenderSettings& settings) {
        {
            const std::scoped_lock lock(watch->mutex);
            watch->entered = true;
            ++watch->plans;
            watch->changed.notify_all();
        }
        // The real plan is made outside the lock, and finished is set only after it, so a drop
        // that returns early would find it still false.
        auto source = project::vocal_render_source_with_settings(doc, channel, settings);
        watch->finished = true;
        return source;
    };
    auto app = start();
    // Reads the app's current document and repaint handle on each call, so it must not be used
    // after app.reset().
    const auto job = [&](std::uint64_t generation) {
        return workers::preview::PreviewJob{app->document, generation, app->repaint_handle(),
                                            app->document->active_channel.value};
    };
    ASSERT_TRUE(app->jobs.preview.send(job(1)));
    {
        // Waits until the first job is inside the planner. The second one, sent after this, then
        // has to queue behind it.
        std::unique_lock lock(watch->mutex);
        ASSERT_TRUE(watch->changed.wait_for(lock, std::chrono::seconds(10),
                                            [&] { return watch->entered; }));
    }
    ASSERT_TRUE(app->jobs.preview.send(job(2)));
    const int repaints = platform.repaint.now_requests;

    app.reset();
    EXPECT_TRUE(watch->finished);
    EXPECT_EQ(watch->plans, 1);  // the waiting job was dropped
    EXPECT_EQ(platform.repaint.now_requests, repaints);
}

}  // namespace
}  // namespace velmora::app
