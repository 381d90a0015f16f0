// The stem bake: save, then per voice its definition (read unless the job
// holds it) and guest pre-pass, then one request for every voice's stem,
// which the engine renders side by side; while the voices are kept resident,
// a stem the job does not hold is read on a thread of its own, and the stem
// clips and render-cache rows the bake superseded are deleted on another;
// last come the reference recordings.

#include "velmora/workers/jobs/bake_stems.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "jobs/cache_eviction.hpp"
#include "jobs/kind_handlers.hpp"
#include "jobs/reference_clips.hpp"
#include "jobs/stem_pruning.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/plugins/host/post_pitch_layers.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/definition_memo.hpp"
#include "velmora/track/records.hpp"
#include "velmora/track/stage_texts.hpp"
#include "velmora/workers/jobs/bake_progress.hpp"
#include "velmora/workers/jobs/component_residency.hpp"
#include "velmora/workers/jobs/guest_post_pitch.hpp"
#include "velmora/workers/jobs/inference_metrics.hpp"
#include "velmora/workers/jobs/preview_jobs.hpp"
#include "velmora/workers/reference_casts.hpp"

namespace velmora::workers::jobs {

namespace fs = std::filesystem;
namespace stage = track::stage;
namespace codec = track::codec;

namespace {

constexpr std::string_view kPreviewOrigin = "velmora_preview";
constexpr std::string_view kGuestOrigin = "velmora_guest_fx";
constexpr std::string_view kGuestDefinitionProvenance = "(bake_guest_fx:true,)";

// A step's value, or the result that ends the bake.
template <class T>
using Step = std::expected<T, IoResult>;

std::unexpected<IoResult> fail(std::string message) {
    return std::unexpected<IoResult>(Failed{std::move(message)});
}

std::unexpected<IoResult> engine_stop(std::string_view context, const engine::EngineError& error) {
    if (error.is<engine::EngineError::Cancelled>()) {
        return std::unexpected<IoResult>(Cancelled{});
    }
    return std::unexpected<IoResult>(failure_result(engine_failure(context, error)));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::shared_ptr<const std::vector<float>> shared_samples(std::vector<float> samples) {
    return std::make_shared<const std::vector<float>>(std::move(samples));
}

// The bake's guest run over a base F0: nothing when there is no change, else
// the processed values; failures without the job's "apply guest post-pitch"
// prefix.
std::expected<std::optional<std::vector<float>>, std::string> run_guest_layers(
    const track::VocalTrackDefinition& definition,
    std::span<const plugins::host::GuestLayer> layers, std::string_view timing_text,
    std::span<const float> base_f0) {
    if (layers.empty()) {
        return std::nullopt;
    }
    if (!definition.engine_score) {
        return std::unexpected(
            std::string("track definition has no engine score for guest post-pitch"));
    }
    const language::EngineScore& engine_score = *definition.engine_score;
    auto timing = render_data::EngineTimingTrack::from_lab(timing_text, engine_score);
    if (!timing) {
        return std::unexpected(fmt::format("decode timing preview: {}", timing.error()));
    }
    std::vector<PhoneTime> phone_times;
    phone_times.reserve(timing->phones.size());
    for (const auto& phone : timing->phones) {
        phone_times.emplace_back(phone.start_100ns, phone.end_100ns);
    }
    const std::vector<std::string> labels = guest_labels(timing_text);
    const std::optional<GuestContext> context =
        build_guest_context(phone_times, engine_score.rows, labels, base_f0.size());
    if (!context) {
        return std::nullopt;
    }
    std::vector<float> values(base_f0.begin(), base_f0.end());
    VELMORA_TRY_VOID(plugins::host::run_post_pitch(layers, context->view(), values));
    return values;
}

// Every reference clip of a project file, read without writing: none from
// a file that is not there.
store::StoreResult<std::vector<store::AudioTrack>> recordings_of(const fs::path& project) {
    auto store = store::ProjectStore::open_existing(project);
    if (!store) {
        if (store.error().missing_file()) {
            return std::vector<store::AudioTrack>{};
        }
        return std::unexpected(std::move(store.error()));
    }
    return store->audio_by_role(store::AudioRole::Reference);
}

// A voice's stem as a bake collects it: handed back from what the job holds,
// or being read from the project on a thread of its own (with a connection
// of its own, as a store connection serves one thread at a time).
class PendingStem {
  public:
    static PendingStem ready(HeldStem stem) {
        PendingStem pending;
        pending.audio_id_ = stem.audio_id;
        pending.ready_ = std::move(stem);
        return pending;
    }

    // Reads the audio of `stem.audio_id` into `stem.stem`, which names the
    // track.
    static PendingStem load(const fs::path& project, HeldStem stem) {
        PendingStem pending;
        pending.audio_id_ = stem.audio_id;
        pending.loading_ = std::async(
            std::launch::async, [project, stem = std::move(stem)]() mutable -> Step<HeldStem> {
                const std::string& track_id = stem.stem.id;
                const auto failure = [&](const store::StoreError& error) {
                    return fail(fmt::format("Load stem `{}`: {}", track_id, error.display()));
                };
                auto store = store::ProjectStore::open_existing(project);
                if (!store) {
                    return failure(store.error());
                }
                auto audio = store->audio(stem.audio_id);
                if (!audio) {
                    return failure(audio.error());
                }
                stem.stem =
                    playback::TrackBuffer{track_id, shared_samples(std::move(audio->samples)),
                                          audio->channels, audio->sample_rate, 0};
                return stem;
            });
        return pending;
    }

    // The id of the stem's audio, known before it is read.
    const std::string& audio_id() const { return audio_id_; }

    // The stem, once read; waits for the read.
    Step<HeldStem> take() {
        if (ready_) {
            return std::move(*ready_);
        }
        return loading_.get();
    }

  private:
    PendingStem() = default;

    std::string audio_id_;
    std::optional<HeldStem> ready_;
    std::future<Step<HeldStem>> loading_;
};

// The voice tracks of the channels without a note: no bake renders them,
// so a stem of theirs is one nothing should play.
std::vector<std::string> silent_voices(const DocumentSnapshot& document) {
    std::vector<std::string> silent;
    for (std::uint8_t c = 0; c < 16; ++c) {
        const score::MidiChannel channel{c};
        if (!document || std::ranges::none_of(document->notes, [&](const score::Note& note) {
                return note.channel == channel;
            })) {
            silent.push_back(score::voice_track_id(channel));
        }
    }
    return silent;
}

// What a bake's housekeeping leaves: the warnings of what failed, and the
// render-cache rows named now (what the next bake is handed).
struct Housekept {
    std::vector<diagnostics::ParsedLogLine> warnings;
    std::vector<store::CacheRowKey> named_rows;
};

// The housekeeping of a bake that feeds none of its stems, run on a thread
// of its own with a store connection of its own while the bake goes on: the
// stem clips the bake superseded deleted, keeping those it answers with
// (`in_use`), and every stem of a voice without notes (`silent`), then the
// render-cache rows that neither the committed
// definitions, nor `previous` (those of the bake before), nor `put` (the
// bake's own) name. A failure only warns; a failed or abandoned eviction
// hands on `previous`. Dropped before it is taken, when the bake ends
// without a result, it skips the eviction unless that has begun, and waits
// for the thread.
class Housekeeping {
  public:
    Housekeeping(fs::path project, std::vector<std::string> in_use, std::vector<std::string> silent,
                 std::span<const store::CacheRowKey> previous,
                 std::span<const store::CacheRowKey> put)
        : project_(std::move(project)),
          in_use_(std::move(in_use)),
          silent_(std::move(silent)),
          previous_(previous.begin(), previous.end()),
          put_(put.begin(), put.end()),
          thread_([this](const std::stop_token& stop) { keep(stop); }) {}

    Housekeeping(const Housekeeping&) = delete;
    Housekeeping& operator=(const Housekeeping&) = delete;
    Housekeeping(Housekeeping&&) = delete;
    Housekeeping& operator=(Housekeeping&&) = delete;
    ~Housekeeping() = default;

    // What it left, once it has ended; waits for it.
    Housekept take() {
        thread_.join();
        return std::move(done_);
    }

  private:
    void keep(const std::stop_token& stop) {
        done_.named_rows = previous_;
        auto store = store::ProjectStore::open_existing(project_);
        if (!store) {
            const std::string text = store.error().display();
            warn_pruning(text);
            warn_eviction(text);
            return;
        }
        if (auto pruned = prune_superseded_stems(*store, in_use_, silent_); !pruned) {
            warn_pruning(pruned.error());
        }
        if (stop.stop_requested()) {
            return;
        }
        auto evicted = evict_superseded_cache(*store, previous_, put_);
        if (!evicted) {
            warn_eviction(evicted.error());
            return;
        }
        done_.named_rows = std::move(evicted->current);
    }

    void warn_pruning(std::string_view text) {
        done_.warnings.push_back(
            diagnostics::ParsedLogLine{fmt::format("Could not delete superseded stems: {}", text),
                                       std::string(kStemPruningLogTarget), base::LogLevel::Warn});
    }

    void warn_eviction(std::string_view text) {
        done_.warnings.push_back(diagnostics::ParsedLogLine{
            fmt::format("Could not delete superseded cache rows: {}", text),
            std::string(kCacheEvictionLogTarget), base::LogLevel::Warn});
    }

    fs::path project_;
    std::vector<std::string> in_use_;
    std::vector<std::string> silent_;
    std::vector<store::CacheRowKey> previous_;
    std::vector<store::CacheRowKey> put_;
    Housekept done_;
    // Last, so that it starts once the rest is made and is joined before the
    // rest goes.
    std::jthread thread_;
};

// One bake's state: its own store connection at the revision read first,
// the engine child and the progress aggregator of all its requests.
class StemBake {
  public:
    StemBake(BakeStems job, const JobRun& run, store::ProjectStore store, std::uint64_t revision)
        : job_(std::move(job)),
          run_(run),
          store_(std::move(store)),
          revision_(revision),
          progress_(job_.active_track, std::max<std::uint64_t>(job_.track_ids.size(), 1)) {}

    Step<StemsBaked> run() {
        if (auto ensured = ensure_engine(run_.engine(), run_.services().launch, job_.project_path,
                                         revision_, job_.runtime_library);
            !ensured) {
            return std::unexpected(failure_result(std::move(ensured.error())));
        }

        // Every voice's definition and guest pre-pass first, one voice at a
        // time; then the stems of them all in one request, which the engine
        // renders side by side.
        std::vector<Committed> committed;
        committed.reserve(job_.track_ids.size());
        for (const std::string& track_id : job_.track_ids) {
            VELMORA_TRY(Committed read, committed_definition(track_id));
            if (!resolve_guest_layers(*read.second).empty()) {
                // Taken from the result in place: GCC's -O2 takes a moved-out
                // optional F0 for one that may be read uninitialised.
                Step<std::optional<render_data::RenderedF0>> guest_f0 =
                    guest_pre_pass(track_id, *read.second);
                if (!guest_f0) {
                    return std::unexpected(std::move(guest_f0.error()));
                }
                if (track_id == job_.active_track && guest_f0->has_value()) {
                    active_f0_ = std::move(*guest_f0);
                }
            }
            committed.push_back(std::move(read));
        }
        engine::EventList events;
        if (!job_.track_ids.empty()) {
            VELMORA_TRY(events, request(studio::request_kind::EnsureStems{job_.track_ids},
                                        "Render voice stem"));
            collect_metrics(events);
        }

        // A stem the engine answers with anew is read on a thread of its own,
        // and what the bake superseded is deleted on another, while the
        // voices are kept resident.
        std::vector<PendingStem> pending;
        pending.reserve(job_.track_ids.size());
        std::vector<std::string> answered;
        answered.reserve(job_.track_ids.size());
        for (std::size_t i = 0; i < job_.track_ids.size(); ++i) {
            VELMORA_TRY(PendingStem stem, answered_stem(job_.track_ids[i], committed[i], events));
            answered.push_back(stem.audio_id());
            pending.push_back(std::move(stem));
        }
        Housekeeping housekeeping(job_.project_path, std::move(answered),
                                  silent_voices(job_.document), job_.named_rows, put_rows_);
        // After the stems, so that the voices' sections are not all resident
        // on their own threads while the engine renders the voices side by
        // side.
        VELMORA_TRY_VOID(keep_singers_hot());
        StemsBaked baked;
        baked.stems.reserve(job_.track_ids.size());
        baked.held.reserve(job_.track_ids.size());
        for (PendingStem& stem : pending) {
            VELMORA_TRY(HeldStem held, stem.take());
            baked.stems.push_back(held.stem);
            baked.held.push_back(std::move(held));
        }
        add_references(baked);
        Housekept housekept = housekeeping.take();
        for (diagnostics::ParsedLogLine& warning : housekept.warnings) {
            run_.log_sink()(std::move(warning));
        }
        baked.named_rows = std::move(housekept.named_rows);

        engine::EngineChild& child = *run_.engine();
        baked.diagnostics = child.take_diagnostics();
        if (active_f0_) {
            baked.f0_track = job_.active_track;
            baked.f0 = std::move(active_f0_);
        }
        baked.engine_info = child.info();
        baked.document = job_.document;
        return baked;
    }

  private:
    // A voice's committed definition with its row's digest.
    using Committed = std::pair<std::string, std::shared_ptr<const track::VocalTrackDefinition>>;

    // One request at the bake's revision, its events observed by the bake's
    // progress.
    Step<engine::EventList> request(const studio::RequestKind& kind, std::string_view context) {
        const auto on_event = [this](const studio::Event& event) {
            if (auto update = progress_.observe(event)) {
                update->fraction = after_bake_save(update->fraction);
                run_.send(update->progress(run_.task_id()));
            }
        };
        auto events = run_.engine()->request_streaming_inner(revision_, kind, run_.cancel_probe(),
                                                             on_event, run_.log_sink());
        if (!events) {
            return engine_stop(context, events.error());
        }
        return std::move(*events);
    }

    Step<void> keep_singers_hot() {
        studio::request_kind::ModelSectionsKeepAlive keep_alive;
        keep_alive.models.reserve(job_.track_ids.size());
        for (const std::string& track_id : job_.track_ids) {
            keep_alive.models.push_back(cast_component_residency(track_id, std::nullopt));
        }
        VELMORA_TRY(const engine::EventList events,
                    request(std::move(keep_alive), "Keep bake singers hot"));
        (void)events;
        return {};
    }

    // A failed metrics append only warns.
    void collect_metrics(std::span<const studio::Event> events) const {
        if (auto warning = collect_inference_metrics(job_.settings, events)) {
            run_.log_sink()(diagnostics::ParsedLogLine{
                std::move(*warning), std::string(kMetricsLogTarget), base::LogLevel::Warn});
        }
    }

    // The first held stem of the track that passes `usable`, if any.
    template <class Usable>
    const HeldStem* held_of(std::string_view track_id, Usable usable) const {
        const auto held = std::ranges::find_if(job_.held, [&](const HeldStem& stem) {
            return stem.stem.id == track_id && usable(stem);
        });
        return held != job_.held.end() ? &*held : nullptr;
    }

    // The track's committed definition with its row's digest: the held
    // reading when the row holds the digest it was read under, else a copy
    // of the reading of that digest the process's definition memo holds for
    // the project (so that a voice held under another digest never gets a
    // held object back), else the row's text read now and kept in the memo.
    Step<Committed> committed_definition(const std::string& track_id) const {
        const auto read_failure = [&](const store::StoreError& error) {
            return fail(fmt::format("Read track `{}` definition: {}", track_id, error.display()));
        };
        auto digest = store_.track_definition_hash(track_id);
        if (!digest) {
            return read_failure(digest.error());
        }
        if (const HeldStem* held = held_of(track_id, [&](const HeldStem& stem) {
                return stem.definition != nullptr && stem.definition_hash == *digest;
            })) {
            return std::pair{std::move(*digest), held->definition};
        }
        track::DefinitionMemo& memo = track::DefinitionMemo::shared();
        if (const std::shared_ptr<const track::VocalTrackDefinition> kept =
                memo.find(store_.path(), *digest)) {
            return std::pair{std::move(*digest),
                             std::make_shared<const track::VocalTrackDefinition>(*kept)};
        }
        auto stored = store_.track_definition(track_id);
        if (!stored) {
            return read_failure(stored.error());
        }
        auto definition = memo.read(store_.path(), stored->definition_hash, stored->ron);
        if (!definition) {
            return fail(
                fmt::format("Track `{}` definition: {}", track_id, definition.error().to_string()));
        }
        return std::pair{std::move(stored->definition_hash), std::move(*definition)};
    }

    // The track's stem as the stems request answered it: held when the job
    // holds that audio, else read; the active track's F0 from the request
    // unless its guest pre-pass gave one.
    Step<PendingStem> answered_stem(const std::string& track_id, const Committed& committed,
                                    std::span<const studio::Event> events) {
        const auto& [definition_hash, definition] = committed;
        const std::optional<std::string> audio_id =
            current_artifact(events, track_id, studio::Stage::Stem);
        if (!audio_id) {
            return fail(fmt::format("Stem `{}` completed without an audio artifact", track_id));
        }
        if (track_id == job_.active_track && !active_f0_) {
            if (const auto f0_id = current_artifact(events, track_id, studio::Stage::SelectedF0)) {
                auto f0 = load_rendered_f0(store_, track_id, *f0_id);
                if (!f0) {
                    return fail(std::move(f0.error()));
                }
                active_f0_ = std::move(*f0);
            }
        }
        if (const HeldStem* held = held_of(track_id, [&](const HeldStem& stem) {
                return stem.audio_id == *audio_id && stem.stem.samples != nullptr;
            })) {
            return PendingStem::ready(
                HeldStem{held->audio_id, held->stem, definition_hash, definition});
        }
        return PendingStem::load(
            job_.project_path,
            HeldStem{*audio_id, playback::TrackBuffer{track_id, nullptr, 0, 0, 0}, definition_hash,
                     definition});
    }

    // Replaces the track's selected F0 by its guest layers' output before the
    // stem is rendered; the guest F0 when the layers changed it.
    Step<std::optional<render_data::RenderedF0>> guest_pre_pass(
        const std::string& track_id, const track::VocalTrackDefinition& definition) {
        track::VocalTrackDefinition preview = definition;
        preview.selected_f0_artifact.reset();
        auto preview_ron = preview.to_ron_string();
        if (!preview_ron) {
            return fail(fmt::format("Guest FX definition `{}`: {}", track_id,
                                    preview_ron.error().to_string()));
        }
        const std::string preview_key =
            store::content_cache_key(stage::kPreviewDefinition, *preview_ron);
        auto stored = store_.put_cache(store::NewCacheArtifact{
            track_id, stage::kPreviewDefinition, preview_key, kPreviewOrigin, codec::kRon,
            kGuestDefinitionProvenance, bytes_of(*preview_ron), false});
        if (!stored) {
            return fail(fmt::format("Store guest FX definition: {}", stored.error().display()));
        }
        put_rows_.push_back({track_id, std::string(stage::kPreviewDefinition), preview_key});
        VELMORA_TRY(
            const engine::EventList events,
            request(studio::request_kind::PreviewTimingPitch{track_id, stored->artifact_id, true},
                    "Inject guest FX"));
        collect_metrics(events);

        const auto timing_id = current_artifact(events, track_id, studio::Stage::Timing);
        const auto base_id = current_artifact(events, track_id, studio::Stage::SelectedF0);
        if (!timing_id || !base_id) {
            return std::nullopt;
        }
        auto timing = store_.cache_by_id(*timing_id);
        if (!timing) {
            return fail(fmt::format("Load guest FX timing: {}", timing.error().display()));
        }
        std::string timing_text(timing->payload.begin(), timing->payload.end());
        if (!base::is_valid_utf8(timing_text)) {
            return fail("Guest FX timing artifact is not UTF-8");
        }
        auto base_f0 = load_rendered_f0(store_, track_id, *base_id);
        if (!base_f0) {
            return fail(std::move(base_f0.error()));
        }

        const std::vector<plugins::host::GuestLayer> layers = resolve_guest_layers(definition);
        auto processed = run_guest_layers(definition, layers, timing_text, base_f0->hz);
        if (!processed) {
            return fail(fmt::format("apply guest post-pitch: {}", processed.error()));
        }
        if (!*processed) {
            return std::nullopt;
        }
        std::vector<float>& values = **processed;
        const std::array<std::uint64_t, 1> shape{values.size()};
        auto pinned = store_.put_f32_cache(
            track_id, stage::kSelectedF0, guest_f0_cache_key(*base_id, guest_fx_cache_key(layers)),
            kGuestOrigin, true, guest_f0_provenance(*base_id), shape, values);
        if (!pinned) {
            return fail(fmt::format("apply guest post-pitch: {}", pinned.error().display()));
        }

        track::VocalTrackDefinition overriding = definition;
        overriding.selected_f0_artifact = pinned->artifact_id;
        auto override_ron = overriding.to_ron_pretty();
        if (!override_ron) {
            return fail(fmt::format("Guest FX override `{}`: {}", track_id,
                                    override_ron.error().to_string()));
        }
        if (auto committed = store_.put_track_definition(track_id, revision_, *override_ron);
            !committed) {
            return fail(fmt::format("Persist guest FX override: {}", committed.error().display()));
        }
        auto guest_f0 = render_data::RenderedF0::from_hz(std::move(values));
        if (!guest_f0) {
            return fail(fmt::format("validate guest post-pitch F0: {}", guest_f0.error()));
        }
        return std::move(*guest_f0);
    }

    // The open project's reference recordings after the voice stems: those
    // bound to no channel, and a voice channel's while the bake's document
    // casts it as the reference-audio voice; a channel so cast whose clip
    // the project lacks (or a document never saved) is named. A file that
    // cannot be read leaves them out.
    void add_references(StemsBaked& baked) const {
        const ChannelSet cast =
            job_.document ? reference_cast_channels(*job_.document) : ChannelSet{};
        std::vector<store::AudioTrack> references;
        if (job_.saved_project) {
            auto read = recordings_of(*job_.saved_project);
            if (!read) {
                return;
            }
            references = std::move(*read);
        }
        ChannelSet sung;
        std::size_t named = 0;
        for (store::AudioTrack& clip : references) {
            if (!sung_reference(clip.track_id, cast)) {
                continue;
            }
            auto settings = track::ReferenceSettings::from_ron_str(clip.metadata_ron);
            const track::ReferenceSettings mix = settings ? *settings : track::ReferenceSettings{};
            const bool on_voice = on_voice_track(clip.track_id);
            if (const auto channel = voice_track_channel(clip.track_id)) {
                sung.set(*channel);
            }
            std::string name = on_voice ? clip.track_id : fmt::format("reference-{}", named++);
            if (!on_voice) {
                const auto [left, right] = store::pan_gains(mix.gain, mix.pan);
                baked.reference_mixes.push_back(
                    playback::TrackMix{name, left, right, mix.mute, false});
            }
            baked.stems.push_back(
                playback::TrackBuffer{std::move(name), shared_samples(std::move(clip.samples)),
                                      clip.channels, clip.sample_rate, mix.offset_frames});
        }
        for (std::uint8_t c = 0; c < 16; ++c) {
            if (cast.test(c) && !sung.test(c)) {
                baked.missing_references.push_back(c);
            }
        }
    }

    BakeStems job_;
    const JobRun& run_;
    store::ProjectStore store_;
    std::uint64_t revision_ = 0;
    BakeProgress progress_;
    std::optional<render_data::RenderedF0> active_f0_;
    // The rows the bake put itself (the guest pre-pass's definitions), which
    // its eviction keeps.
    std::vector<store::CacheRowKey> put_rows_;
};

}  // namespace

IoResult stage_and_render_stems(BakeStems job, const JobRun& run) {
    const score::ScoreDocument empty;
    const score::ScoreDocument& document = job.document ? *job.document : empty;
    // No voice reaches the engine without a model folder to sing with.
    if (auto missing = project::voice_without_model(document, job.track_ids)) {
        return Failed{std::move(*missing)};
    }
    if (job.project_path.has_parent_path()) {
        std::error_code error;
        fs::create_directories(job.project_path.parent_path(), error);
        if (error) {
            return Failed{fmt::format("Create autosave directory: {}", error.message())};
        }
    }
    // A voice the save could not plan is saved without a definition: the
    // bake names why rather than the definition it cannot read.
    std::optional<std::string> unplanned;
    project::StagingOptions options = save_progress(run, kBakeSaveShare);
    options.on_unplanned = [&](score::MidiChannel channel, const std::string& error) {
        if (!unplanned && std::ranges::find(job.track_ids, score::voice_track_id(channel)) !=
                              job.track_ids.end()) {
            unplanned = fmt::format("Voice {} has no render source: {}", channel.value + 1, error);
        }
    };
    if (auto saved = project::save_with_settings(job.project_path, document, job.settings, options);
        !saved) {
        return Failed{fmt::format("Sync workspace before bake: {}", saved.error().display())};
    }
    if (unplanned) {
        return Failed{std::move(*unplanned)};
    }
    return render_stems(std::move(job), run);
}

IoResult render_stems(BakeStems job, const JobRun& run) {
    auto store = store::ProjectStore::open(job.project_path);
    if (!store) {
        return Failed{fmt::format("Open stem project: {}", store.error().display())};
    }
    auto revision = store->revision();
    if (!revision) {
        return Failed{fmt::format("Read project revision: {}", revision.error().display())};
    }
    StemBake bake(std::move(job), run, std::move(*store), *revision);
    auto baked = bake.run();
    if (!baked) {
        return std::move(baked.error());
    }
    return std::move(*baked);
}

IoResult bake_stems(BakeStems job, const JobRun& run) {
    return stage_and_render_stems(std::move(job), run);
}

}  // namespace velmora::workers::jobs
