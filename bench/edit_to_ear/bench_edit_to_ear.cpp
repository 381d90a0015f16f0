// From one edit to the ear: a three-minute song on all sixteen channels (the
// benchmarks' three-minute rhythm, phrases of four to eight notes with a
// 600 ms pause after each, lyrics planned by the test language module),
// every channel singing with the realistic test voice, baked once through
// the editor's "Bake stems" job with the real engine child; then, per
// iteration, one note of voice 1 in the middle of the song gets another
// pitch (a new one every iteration, so that every stage it reaches misses
// the cache) and the bake runs again as the editor runs it: the document
// saved into the project, every voice asked for its stem, the job handed
// the stems the bake before read (as the editor hands it those it holds),
// so that only a stem the engine answers with anew is read from the
// project, the stems handed to the audition player, until the player
// sounds the new mix at the changed note.
//
// Reference, in the same run and iteration: the model work the change truly
// invalidates, the engine rendering only the phrase that holds the note,
// with the same pitch: a second engine child of the same program, on a
// project that holds that phrase alone on the same voice, asked for its
// stem once the phrase is saved (the saving is not timed).
//
// Reported: edit_s (edit to the new mix playing), phrase_s (the phrase's
// stem request), phrase_model_s (the engine's own inference times of that
// request), their process CPU times (this process's: the engine child's
// are not counted), and ratio = edit_s / phrase_s. Target: ratio at most
// 1.5. The edit cannot be quicker than the language module's planning of
// the changed voice, which a plan request asks of the whole track: plan_s
// times that planning alone (the voice's plan and finalize, as the save
// asks for them), after the edit. Nor can it skip the engine's reading of
// the voice's new definition text (definition_s: its parse) or the MD5 of
// the whole new stem that the stem's FLAC stream carries (stem_md5_s: over
// its samples as 16-bit values, as the stored stream has them), both timed
// alone after the edit likewise; floor_ratio = (plan_s + definition_s +
// stem_md5_s + phrase_s) / phrase_s is the ratio an edit doing nothing else
// would reach. Where edit_s goes, from the
// bake's progress: save_s (the document saved, every voice planned: up to the engine's first stage
// lookup), changed_voice_s (voice 1's stages, as the engine sends them), other_voices_s (the
// fifteen unchanged voices' stages, the voices kept resident, the changed stem loaded and the held
// samples handed back) and player_s (until the player sounds the new mix). Each edit must miss the
// cache on voice 1 and on no other voice. Also reported: the workspace project's size (file and
// write-ahead log) after the cold bake and after the last edit's bake, and their quotient
// (project_growth).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "quorvantel/studio/testing/fixture_project.hpp"
#include "velmora/base/channel.hpp"
#include "velmora/bench/repetitions.hpp"
#include "velmora/bench/runtime_main.hpp"
#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/playback/audition_player.hpp"
#include "velmora/playback/testing/fake_backend.hpp"
#include "velmora/playback/track_mix.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/workers/engine_slot.hpp"
#include "velmora/workers/jobs/run_io_job.hpp"

namespace {

namespace fs = std::filesystem;
namespace fx = quorvantel::studio::testing;
namespace vs = velmora::studio;
namespace score = velmora::score;
namespace workers = velmora::workers;
namespace playback = velmora::playback;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 16;
constexpr std::string_view kVoiceFolder = "VOICE1";
// 600 ticks per quarter at 100 bpm: one tick is one millisecond.
constexpr std::uint32_t kPpq = 600;
constexpr std::uint32_t kSongMs = 180'000;
constexpr std::uint32_t kLeadMs = 500;
constexpr std::uint32_t kPauseMs = 600;
// The changed note is the first of voice 1 to start after this.
constexpr std::uint32_t kChangedAfterMs = 90'000;
constexpr int kIterations = 5;
constexpr std::uint32_t kSampleRate = 48'000;
constexpr std::size_t kProbeFrames = 512;

[[noreturn]] void fail(std::string_view what, std::string_view message) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(message.size()), message.data());
    std::abort();
}

double process_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One phrase of the song: its notes' spans and keys, in milliseconds.
struct SongNote {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t key = 0;
    std::size_t phrase = 0;
};

// The benchmarks' three-minute rhythm (fixture_project's three-minute song):
// phrases of four to eight notes of 250 to 450 ms, C4 to A5, each followed
// by a 600 ms pause, to 180 s.
std::vector<SongNote> song_notes() {
    constexpr std::array<std::uint8_t, 13> kKeys{60, 62, 64, 65, 67, 69, 71,
                                                 72, 74, 76, 77, 79, 81};
    std::vector<SongNote> notes;
    std::uint32_t at = kLeadMs;
    for (std::size_t phrase = 0;; ++phrase) {
        const std::size_t count = 4 + (phrase * 3) % 5;
        std::vector<std::uint32_t> lengths;
        std::uint32_t length = 0;
        for (std::size_t n = 0; n < count; ++n) {
            lengths.push_back(250 + 50 * static_cast<std::uint32_t>((phrase + 2 * n) % 5));
            length += lengths.back();
        }
        if (at + length + kPauseMs > kSongMs) {
            break;
        }
        for (std::size_t n = 0; n < count; ++n) {
            notes.push_back(
                {at, at + lengths[n], kKeys[(phrase * 5 + n * 3) % kKeys.size()], phrase});
            at += lengths[n];
        }
        at += kPauseMs;
    }
    return notes;
}

std::string lyric(std::size_t index) {
    constexpr std::array<std::string_view, 6> kOnsets{"l", "m", "n", "t", "h", "d"};
    constexpr std::array<std::string_view, 4> kVowels{"a", "i", "o", "u"};
    return std::string(kOnsets[(index * 5) % kOnsets.size()]) +
           std::string(kVowels[(index * 3) % kVowels.size()]);
}

score::ScoreDocument empty_document(std::string name) {
    score::ScoreDocument doc;
    doc.name = std::move(name);
    doc.ppq = kPpq;
    doc.tempo_bpm = 100.0;
    doc.tempo_map = {{0, 100.0}};
    for (int channel = 0; channel < kChannels; ++channel) {
        score::VocalCast& cast =
            doc.cast_mut(score::MidiChannel{static_cast<std::uint8_t>(channel)});
        cast.model_path = std::string(kVoiceFolder);
        cast.name = "Voice " + std::to_string(channel + 1);
    }
    return doc;
}

void add(score::ScoreDocument& doc, std::uint8_t channel, const SongNote& note, std::int32_t shift,
         std::size_t index) {
    doc.active_channel = score::MidiChannel{channel};
    const auto id = doc.add_note(static_cast<std::uint32_t>(note.start + shift),
                                 static_cast<std::uint32_t>(note.end + shift), note.key);
    if (!id) {
        fail("song", "a note does not fit");
    }
    doc.note(*id)->lyric = lyric(index);
}

// The song on every channel, each lowered by `lowering(channel)` semitones:
// by default a whole tone lower than the one before it, from C4 up on
// channel 1 to a ninth and more below it on channel 16.
score::ScoreDocument song(
    const std::vector<SongNote>& notes,
    int (*lowering)(std::uint8_t) = [](std::uint8_t channel) { return 2 * (channel % 8); }) {
    score::ScoreDocument doc = empty_document("edit to ear");
    for (std::uint8_t channel = 0; channel < kChannels; ++channel) {
        for (std::size_t i = 0; i < notes.size(); ++i) {
            SongNote lowered = notes[i];
            lowered.key = static_cast<std::uint8_t>(lowered.key - lowering(channel));
            add(doc, channel, lowered, 0, i);
        }
    }
    doc.active_channel = score::MidiChannel{0};
    doc.sort_notes();
    return doc;
}

// The phrase alone on channel 1, moved to start where the song starts.
score::ScoreDocument phrase_alone(const std::vector<SongNote>& notes, std::size_t phrase) {
    score::ScoreDocument doc = empty_document("one phrase");
    std::int32_t shift = 0;
    bool first = true;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].phrase != phrase) {
            continue;
        }
        if (first) {
            shift = static_cast<std::int32_t>(kLeadMs) - static_cast<std::int32_t>(notes[i].start);
            first = false;
        }
        add(doc, 0, notes[i], shift, i);
    }
    doc.active_channel = score::MidiChannel{0};
    doc.sort_notes();
    return doc;
}

// The note of channel 1 starting at `start`.
score::NoteId note_at(const score::ScoreDocument& doc, std::uint32_t start) {
    for (const score::Note& note : doc.notes) {
        if (note.channel.value == 0 && note.start_tick == start) {
            return note.id;
        }
    }
    fail("song", "the changed note is missing");
}

// The copy of `doc` with the note's key set, as the inspector's key field
// sets it.
std::shared_ptr<const score::ScoreDocument> with_key(const score::ScoreDocument& doc,
                                                     score::NoteId id, std::uint8_t key) {
    auto edited = std::make_shared<score::ScoreDocument>(doc);
    const score::Note* note = edited->note(id);
    if (note == nullptr || !edited->set_note_span(id, note->start_tick, note->end_tick, key)) {
        fail("edit", "the key of the changed note was refused");
    }
    return edited;
}

// A data folder of its own (VELMORA_PORTABLE_DIR): the realistic voice as
// the models folder's VOICE1 and the test language module in the plugins
// folder; removed afterwards.
class DataFolder {
  public:
    DataFolder() {
        std::string pattern = (fs::temp_directory_path() / "bench_edit_to_ear.XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("data folder", "mkdtemp failed");
        }
        path_ = pattern;
        ::setenv(velmora::paths::portable_variable.data(), path_.c_str(), 1);
        const velmora::paths::AppPaths paths = velmora::paths::AppPaths::discover();
        std::error_code ec;
        fs::create_directories(paths.models_dir() / kVoiceFolder, ec);
        for (const char* file : {"info.toml", "t.bin", "p.bin", "s.bin", "v.bin"}) {
            fs::copy_file(fx::realistic_voice() / file, paths.models_dir() / kVoiceFolder / file,
                          ec);
            if (ec) {
                fail("copy the realistic voice", ec.message());
            }
        }
        const fs::path module(VELMORA_BENCH_LANGUAGE_MODULE);
        fs::create_directories(paths.plugins_dir(), ec);
        fs::copy(module, paths.plugins_dir() / module.filename(), fs::copy_options::recursive, ec);
        if (ec) {
            fail("copy the language module", ec.message());
        }
        plugins_ = paths.plugins_dir();
    }
    ~DataFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

    const fs::path& path() const { return path_; }
    const fs::path& plugins() const { return plugins_; }

  private:
    fs::path path_;
    fs::path plugins_;
};

std::optional<fs::path> runtime_library() {
    const char* value = std::getenv("QUORVANTEL_ORT_LIB");
    return value != nullptr ? std::optional<fs::path>(fs::path(value)) : std::nullopt;
}

// The project file and its write-ahead log, in MB (10^6 bytes).
double project_mb(const fs::path& project) {
    double bytes = 0.0;
    for (const char* suffix : {"", "-wal"}) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(project.string() + suffix, ec);
        bytes += ec ? 0.0 : static_cast<double>(size);
    }
    return bytes * 1e-6;
}

velmora::project::VocalRenderSettings render_settings() {
    return velmora::project::VocalRenderSettings::cpu(velmora::track::default_workers());
}

// When a bake reached its phases, from its start: the first stage the
// engine looked up (the document saved and the voices kept resident before
// it), the first stage of a track after the first one (the first track's
// stem rendered and loaded), and the job's end (every other stem asked for
// and loaded); and the stages that missed the cache, by track.
struct BakePhases {
    double first_stage_s = 0.0;
    double second_track_s = 0.0;
    double end_s = 0.0;
    std::vector<std::string> missed_tracks;
};

// One engine lane: its slot and cancel counter, running the editor's jobs
// as the lane runs them.
class Lane {
  public:
    explicit Lane(const fs::path& plugins) {
        velmora::engine::Environment environment = velmora::engine::environment_snapshot();
        environment[std::string(velmora::engine::kEngineBinVariable)] = VELMORA_BENCH_QUORVANTEL;
        services_.launch = velmora::engine::EngineLaunch{
            std::move(environment), fs::path(VELMORA_BENCH_QUORVANTEL).parent_path(), plugins,
            velmora::engine::ExchangeTimings{}};
    }

    workers::StemsBaked bake(const fs::path& project, std::vector<std::string> tracks,
                             std::shared_ptr<const score::ScoreDocument> document,
                             std::vector<workers::HeldStem> held = {},
                             BakePhases* phases = nullptr) {
        workers::BakeStems job;
        job.project_path = project;
        job.track_ids = std::move(tracks);
        job.active_track = "voice-1";
        job.settings = render_settings();
        job.runtime_library = runtime_library();
        job.document = std::move(document);
        job.held = std::move(held);

        const Clock::time_point start = Clock::now();
        auto [sender, receiver] = velmora::base::unbounded_channel<workers::IoProgress>();
        BakePhases seen;
        std::thread watcher([&receiver, &seen, start] {
            std::optional<std::string> first_track;
            while (auto progress = receiver.recv()) {
                if (!progress->cache) {
                    continue;
                }
                const std::string& track = progress->cache->track_id;
                if (!first_track) {
                    first_track = track;
                    seen.first_stage_s = seconds_since(start);
                } else if (track != *first_track && seen.second_track_s == 0.0) {
                    seen.second_track_s = seconds_since(start);
                }
                if (!progress->cache->hit) {
                    seen.missed_tracks.push_back(track);
                }
            }
        });
        workers::IoJobContext context{cancel_, sender, 1, repaint_, slot_};
        workers::IoResult result = workers::run_io_job(services_, std::move(job), context);
        seen.end_s = seconds_since(start);
        sender.reset();
        watcher.join();
        if (phases != nullptr) {
            *phases = std::move(seen);
        }
        if (auto* baked = std::get_if<workers::StemsBaked>(&result)) {
            return std::move(*baked);
        }
        if (const auto* failed = std::get_if<workers::Failed>(&result)) {
            fail("bake", failed->message);
        }
        if (const auto* failed = std::get_if<workers::EngineFailed>(&result)) {
            fail("bake", failed->message);
        }
        fail("bake", "ended without stems");
    }

    workers::EngineSlot& slot() { return slot_; }

  private:
    workers::JobServices services_;
    workers::CancelCounter cancel_{0};
    workers::RepaintHandle repaint_;
    workers::EngineSlot slot_;
};

std::vector<std::string> voice_tracks(int count) {
    std::vector<std::string> tracks;
    for (int i = 1; i <= count; ++i) {
        tracks.push_back("voice-" + std::to_string(i));
    }
    return tracks;
}

// The audition player on a scripted 48 kHz stereo output, whose buffers
// the benchmark renders itself.
class Player {
  public:
    Player() {
        playback::testing::FakeScript script;
        script.devices = {playback::AudioDevice{"Speakers", true, true}};
        script.default_device = 0;
        script.config.sample_rate = kSampleRate;
        backend_ = std::make_shared<playback::testing::FakeBackend>(script);
        auto opened = playback::AuditionPlayer::open(backend_, playback::AudioOutputConfig{});
        if (!opened) {
            fail("open the player", "the scripted output did not open");
        }
        player_.emplace(std::move(*opened));
    }

    // Hands the stems to the player and waits until a buffer at `frame`
    // sounds and differs from `before` (the mix there before the change);
    // answers that buffer.
    std::vector<double> take(std::vector<playback::TrackBuffer> stems, std::uint64_t frame,
                             const std::vector<double>& before) {
        std::vector<playback::TrackMix> mix;
        mix.reserve(stems.size());
        const auto [left, right] = playback::pan_gains(1.0f, 0.0f);
        for (const playback::TrackBuffer& stem : stems) {
            mix.push_back(playback::TrackMix{stem.id, left, right, false, false});
        }
        player_->set_tracks(std::move(stems));
        player_->set_mix_params(
            playback::MixParams{std::make_shared<const std::vector<playback::TrackMix>>(mix)});
        player_->play_from(frame, Clock::now());
        const Clock::time_point start = Clock::now();
        std::shared_ptr<playback::testing::FakeStream> stream = backend_->stream();
        while (seconds_since(start) < 30.0) {
            player_->seek_frames_at(frame, Clock::now());
            std::vector<double> buffer = stream->pump(kProbeFrames);
            const bool sounds =
                std::ranges::any_of(buffer, [](double sample) { return sample != 0.0; });
            if (sounds && buffer != before) {
                player_->stop();
                return buffer;
            }
            std::this_thread::yield();
        }
        fail("player", "the new mix never sounded at the changed note");
    }

  private:
    std::shared_ptr<playback::testing::FakeBackend> backend_;
    std::optional<playback::AuditionPlayer> player_;
};

struct Timed {
    double wall_s = 0.0;
    double cpu_s = 0.0;
};

// The phrase's stem request through the lane's engine at the project's
// revision; the engine's own inference time of it in `model_s`.
Timed render_phrase(Lane& lane, std::uint64_t revision, double& model_s) {
    const double cpu = process_cpu_s();
    const Clock::time_point start = Clock::now();
    std::uint64_t elapsed_us = 0;
    auto events = lane.slot()->request_streaming(
        revision, vs::RequestKind::EnsureStage{"voice-1", vs::Stage::Stem},
        [] { return velmora::engine::CancelLevel::None; },
        [&elapsed_us](const vs::Event& event) {
            if (const auto* metric = event.kind.get_if<vs::EventKind::InferenceMetric>()) {
                elapsed_us += metric->elapsed_us;
            }
        },
        [](const velmora::diagnostics::ParsedLogLine&) {});
    const Timed timed{seconds_since(start), process_cpu_s() - cpu};
    if (!events) {
        fail("phrase stem", events.error().display());
    }
    model_s = static_cast<double>(elapsed_us) * 1e-6;
    return timed;
}

// The seconds a parse of the track's committed definition text takes.
double definition_parse_s(const fs::path& project, const std::string& track_id) {
    auto store = velmora::store::ProjectStore::open_existing(project);
    if (!store) {
        fail("open the edited project", store.error().display());
    }
    auto row = store->track_definition(track_id);
    if (!row) {
        fail("read the edited definition", row.error().display());
    }
    const Clock::time_point start = Clock::now();
    auto parsed = velmora::track::VocalTrackDefinition::from_ron_str(row->ron);
    const double seconds = seconds_since(start);
    if (!parsed) {
        fail("parse the edited definition", parsed.error().to_string());
    }
    return seconds;
}

// The seconds an MD5 of the stem's samples as 16-bit values takes.
double stem_md5_s(const std::vector<workers::HeldStem>& held, std::string_view track_id) {
    const auto stem = std::ranges::find_if(
        held, [&](const workers::HeldStem& one) { return one.stem.id == track_id; });
    if (stem == held.end() || stem->stem.samples == nullptr) {
        fail("stem md5", "the changed stem is not held");
    }
    const std::vector<float>& samples = *stem->stem.samples;
    const Clock::time_point start = Clock::now();
    std::vector<std::int16_t> steps(samples.size());
    std::ranges::transform(samples, steps.begin(), [](float sample) {
        return static_cast<std::int16_t>(std::clamp(sample, -1.0F, 1.0F) * 32767.0F);
    });
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    std::array<unsigned char, 16> digest{};
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(context.get(), steps.data(), steps.size() * sizeof(std::int16_t)) != 1 ||
        EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        fail("stem md5", "the digest failed");
    }
    benchmark::DoNotOptimize(digest);
    return seconds_since(start);
}

void BM_EditToEar(benchmark::State& state) {
    const DataFolder folder;
    const std::vector<SongNote> notes = song_notes();
    const auto changed = std::ranges::find_if(
        notes, [](const SongNote& note) { return note.start >= kChangedAfterMs; });
    const score::ScoreDocument base = song(notes);
    const score::NoteId changed_id = note_at(base, changed->start);
    const score::ScoreDocument phrase_base = phrase_alone(notes, changed->phrase);
    const std::uint32_t phrase_start = std::ranges::find_if(notes, [&](const SongNote& n) {
                                           return n.phrase == changed->phrase;
                                       })->start;
    const score::NoteId phrase_changed_id =
        note_at(phrase_base, changed->start - phrase_start + kLeadMs);

    const fs::path project = folder.path() / "workspace" / "song.velmora";
    const fs::path phrase_project = folder.path() / "phrase" / "phrase.velmora";
    Lane lane(folder.plugins());
    Lane phrase_lane(folder.plugins());
    Player player;
    const std::uint64_t probe_frame =
        (static_cast<std::uint64_t>(changed->start) + static_cast<std::uint64_t>(changed->end)) *
        kSampleRate / 2000;

    // Cold: every voice rendered once; the phrase's project likewise.
    Clock::time_point cold_start = Clock::now();
    workers::StemsBaked cold =
        lane.bake(project, voice_tracks(kChannels), std::make_shared<score::ScoreDocument>(base));
    const double cold_mb = project_mb(project);
    std::fprintf(stderr, "cold bake of %d voices: %.1f s, project %.1f MB\n", kChannels,
                 seconds_since(cold_start), cold_mb);
    // What the editor holds after a bake and hands the next one.
    std::vector<workers::HeldStem> held = std::move(cold.held);
    std::vector<double> heard = player.take(std::move(cold.stems), probe_frame, {});
    (void)phrase_lane.bake(phrase_project, voice_tracks(1),
                           std::make_shared<score::ScoreDocument>(phrase_base));

    Timed edit, phrase;
    double phrase_model_s = 0.0;
    double plan_s = 0.0;
    double definition_s = 0.0;
    double md5_s = 0.0;
    double save_s = 0.0, changed_voice_s = 0.0, other_voices_s = 0.0, player_s = 0.0;
    int iteration = 0;
    for (auto _ : state) {
        ++iteration;
        // A key not sung before, so that every stage it reaches misses.
        const auto new_key = static_cast<std::uint8_t>(changed->key + iteration);

        // The reference first: the phrase alone with the new key, saved
        // untimed, then its stem.
        auto saved = velmora::project::save_with_settings(
            phrase_project, *with_key(phrase_base, phrase_changed_id, new_key), render_settings());
        if (!saved) {
            fail("save the phrase", saved.error().display());
        }
        double model_s = 0.0;
        const Timed p = render_phrase(phrase_lane, *saved, model_s);

        const double cpu = process_cpu_s();
        const Clock::time_point start = Clock::now();
        BakePhases phases;
        const std::shared_ptr<const score::ScoreDocument> edited =
            with_key(base, changed_id, new_key);
        workers::StemsBaked baked =
            lane.bake(project, voice_tracks(kChannels), edited, std::move(held), &phases);
        held = std::move(baked.held);
        heard = player.take(std::move(baked.stems), probe_frame, heard);
        const Timed e{seconds_since(start), process_cpu_s() - cpu};
        // The changed voice planned alone, after the edit.
        const Clock::time_point plan_start = Clock::now();
        if (auto planned = velmora::project::vocal_render_source_with_settings(
                *edited, score::MidiChannel{0}, render_settings());
            !planned) {
            fail("plan the changed voice", planned.error().display());
        }
        const double plan = seconds_since(plan_start);
        const double definition = definition_parse_s(project, "voice-1");
        const double md5 = stem_md5_s(held, "voice-1");
        // Only the changed voice may render, and it must.
        if (phases.missed_tracks.empty() ||
            std::ranges::any_of(phases.missed_tracks,
                                [](const std::string& track) { return track != "voice-1"; })) {
            fail("edit", "the bake did not miss the cache on the changed voice alone");
        }
        std::fprintf(
            stderr,
            "key %u: edit to ear %.3f s (save %.3f, changed voice %.3f, other voices "
            "%.3f, player %.3f), phrase %.3f s (models %.3f s), plan %.3f s, definition %.3f s, "
            "stem md5 %.3f s, project %.1f MB\n",
            static_cast<unsigned>(new_key), e.wall_s, phases.first_stage_s,
            phases.second_track_s - phases.first_stage_s, phases.end_s - phases.second_track_s,
            e.wall_s - phases.end_s, p.wall_s, model_s, plan, definition, md5, project_mb(project));
        save_s += phases.first_stage_s;
        changed_voice_s += phases.second_track_s - phases.first_stage_s;
        other_voices_s += phases.end_s - phases.second_track_s;
        player_s += e.wall_s - phases.end_s;
        edit.wall_s += e.wall_s;
        edit.cpu_s += e.cpu_s;
        phrase.wall_s += p.wall_s;
        phrase.cpu_s += p.cpu_s;
        phrase_model_s += model_s;
        plan_s += plan;
        definition_s += definition;
        md5_s += md5;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["edit_s"] = edit.wall_s / n;
    state.counters["edit_cpu_s"] = edit.cpu_s / n;
    state.counters["phrase_s"] = phrase.wall_s / n;
    state.counters["phrase_cpu_s"] = phrase.cpu_s / n;
    state.counters["phrase_model_s"] = phrase_model_s / n;
    state.counters["save_s"] = save_s / n;
    state.counters["changed_voice_s"] = changed_voice_s / n;
    state.counters["other_voices_s"] = other_voices_s / n;
    state.counters["player_s"] = player_s / n;
    state.counters["ratio"] = edit.wall_s / phrase.wall_s;
    state.counters["plan_s"] = plan_s / n;
    state.counters["definition_s"] = definition_s / n;
    state.counters["stem_md5_s"] = md5_s / n;
    state.counters["floor_ratio"] = (plan_s + definition_s + md5_s + phrase.wall_s) / phrase.wall_s;
    // The workspace project's size after the cold bake and after every
    // edit's bake, and its growth over them: bounded by what the edits
    // render anew, since superseded snapshots and stems are deleted.
    state.counters["project_cold_mb"] = cold_mb;
    state.counters["project_mb"] = project_mb(project);
    state.counters["project_growth"] = project_mb(project) / cold_mb;
}
BENCHMARK(BM_EditToEar)
    ->Iterations(kIterations)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The studio's mix of every voice of a project through the lane's engine
// child, at the project's revision.
double studio_mix(Lane& lane, const fs::path& project) {
    auto store = velmora::store::ProjectStore::open_existing(project);
    if (!store) {
        fail("open the mix project", store.error().display());
    }
    auto revision = store->revision();
    if (!revision) {
        fail("read the mix project's revision", revision.error().display());
    }
    const Clock::time_point start = Clock::now();
    auto events = lane.slot()->request_streaming(
        *revision, vs::RequestKind::EnsureStage{"", vs::Stage::Mix},
        [] { return velmora::engine::CancelLevel::None; }, [](const vs::Event&) {},
        [](const velmora::diagnostics::ParsedLogLine&) {});
    const double wall = seconds_since(start);
    if (!events) {
        fail("mix", events.error().display());
    }
    return wall;
}

// A cold bake of sixteen voices against the studio's cold mix of the same
// definitions, in the same repetition: the song on every channel, each a
// semitone lower than the one before it, so that no two voices share a model
// run. Reference: a fresh project and engine child given the document by a
// bake of no voices (untimed: it saves the document, as the bake does), then
// its mix, every stage of every voice rendered and the mix stored (mix_s).
// Case: the editor's "Bake stems" job of all sixteen voices on another fresh
// project and engine child, from the job's start (the save included) to its
// result (bake_s). Reported: both, and ratio = bake_s / mix_s. Target: ratio
// at most 1.2.
void BM_ColdBakeAgainstMix(benchmark::State& state) {
    const DataFolder folder;
    const score::ScoreDocument doc =
        song(song_notes(), [](std::uint8_t channel) { return static_cast<int>(channel); });
    double mix_s = 0.0;
    double bake_s = 0.0;
    int repetition = 0;
    for (auto _ : state) {
        ++repetition;
        const fs::path mix_project =
            folder.path() / ("mix" + std::to_string(repetition)) / "song.velmora";
        const fs::path bake_project =
            folder.path() / ("bake" + std::to_string(repetition)) / "song.velmora";
        Lane mix_lane(folder.plugins());
        (void)mix_lane.bake(mix_project, {}, std::make_shared<score::ScoreDocument>(doc));
        const double mix = studio_mix(mix_lane, mix_project);

        Lane bake_lane(folder.plugins());
        const Clock::time_point start = Clock::now();
        (void)bake_lane.bake(bake_project, voice_tracks(kChannels),
                             std::make_shared<score::ScoreDocument>(doc));
        const double bake = seconds_since(start);
        std::fprintf(stderr, "cold bake of %d voices %.2f s, studio mix %.2f s\n", kChannels, bake,
                     mix);
        mix_s += mix;
        bake_s += bake;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["mix_s"] = mix_s / n;
    state.counters["bake_s"] = bake_s / n;
    state.counters["ratio"] = bake_s / mix_s;
}
BENCHMARK(BM_ColdBakeAgainstMix)
    ->Iterations(1)
    ->Apply(velmora::bench::repetitions<3>)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    return velmora::bench::run_with_runtime(argc, argv);
}
