// The project's stereo mix: every vocal track brought to its stem, the stems
// mixed with each track's gain, pan, mute and solo, and the clip stored under
// "__mix__" by a key over the stems' keys and those settings.

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/studio/stages.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/base/float_text.hpp"
#include "velmora/base/log.hpp"
#include "velmora/stage_keys/stage_keys.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/track/definition_memo.hpp"

namespace quorvantel::studio {

using namespace velmora::stage_keys;

namespace vs = velmora::studio;
namespace vb = velmora::base;
using detail::from_engine;
using detail::from_store;
using velmora::track::VocalTrackDefinition;

std::string mix_key(std::span<const MixEntry> entries) {
    std::vector<std::string> texts;
    texts.reserve(entries.size() * 2);
    for (const MixEntry& entry : entries) {
        texts.push_back(vb::mix_key_float(entry.gain));
        texts.push_back(vb::mix_key_float(entry.pan));
    }
    std::vector<std::string_view> parts;
    parts.reserve(1 + entries.size() * 6);
    parts.push_back(velmora::track::stage::kMix);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MixEntry& entry = entries[i];
        parts.push_back(entry.track_id);
        parts.push_back(entry.stem_key);
        parts.push_back(texts[2 * i]);
        parts.push_back(texts[2 * i + 1]);
        parts.push_back(entry.mute ? "true" : "false");
        parts.push_back(entry.solo ? "true" : "false");
    }
    return hash_parts(parts);
}

namespace {

// The score document's row holds another record.
constexpr std::string_view kScoreTrackId = "__score__";
// What the mix's own reading of a definition logs its repair under.
constexpr std::string_view kMixSource = "mix track definition";

std::expected<void, StudioFailure> send(const vs::Request& request, vs::EventKind kind,
                                        const EventSink& sink) {
    auto sent = sink(vs::Event::for_request(request, std::move(kind)));
    if (!sent) {
        return std::unexpected(StudioFailure::from_generic(sent.error()));
    }
    return {};
}

}  // namespace

std::expected<std::string, StudioFailure> StageChain::ensure_mix(
    const vs::Request& request, const progress::CancellationToken& cancel, const EventSink& sink) {
    // The rows' digests first: a track's text is read only when the kept
    // definition no longer stands for it.
    VELMORA_TRY(const auto hashes, from_store(store_.track_definition_hashes()));
    struct MixTrack {
        std::string track_id;
        // The row read afresh, when nothing kept stands for it.
        std::optional<velmora::store::TrackDefinition> row;
        // The kept definition that still stands for the row, if any.
        std::shared_ptr<detail::CommittedTrack> kept;
    };
    std::vector<MixTrack> tracks;
    // The request's thread budget: the largest thread count of its tracks.
    std::uint64_t budget = 1;
    for (const velmora::store::TrackDefinitionHash& hash : hashes) {
        if (hash.track_id == kScoreTrackId) {
            continue;
        }
        if (auto kept = kept_committed(hash.track_id, hash.definition_hash)) {
            // Read before from the same text: it parses, and its repair is
            // known.
            if (kept->repair.has_value()) {
                log_phone_plan_repair(*kept->repair, kMixSource);
            }
            budget = std::max<std::uint64_t>(budget, kept->definition.threads);
            tracks.push_back({hash.track_id, std::nullopt, std::move(kept)});
            continue;
        }
        VELMORA_TRY(velmora::store::TrackDefinition row,
                    from_store(store_.track_definition(hash.track_id)));
        // Read through the process's memo, so that the track's stages below
        // take this reading rather than parse the text again.
        auto parsed = velmora::track::DefinitionMemo::shared().read(store_.path(),
                                                                    row.definition_hash, row.ron);
        if (!parsed) {
            // A mix without one of the project's voices would be taken for
            // the whole song.
            return std::unexpected(
                StudioFailure{vs::FailureCode::InvalidProject,
                              fmt::format("mix: the definition of track `{}` does not parse: {}",
                                          row.track_id, parsed.error().to_string()),
                              false});
        }
        VocalTrackDefinition repaired = **parsed;
        repair_legacy_phone_plan(repaired, kMixSource);
        budget = std::max<std::uint64_t>(budget, repaired.threads);
        tracks.push_back({hash.track_id, std::move(row), nullptr});
    }

    const std::uint64_t n = tracks.size();
    // Tracks on one voice share its folder's fingerprint for this request.
    detail::FingerprintMemo fingerprints;
    std::vector<std::optional<MixEntry>> entries(tracks.size());
    VELMORA_TRY_VOID(side_by_side(
        tracks.size(), budget, cancel, sink,
        [&](std::size_t i, const progress::CancellationToken& stop,
            const EventSink& track_sink) -> std::expected<void, StudioFailure> {
            const std::string& track_id = tracks[i].track_id;
            VELMORA_TRY_VOID(
                send(request, vs::EventKind::TrackProgress{track_id, i, n}, track_sink));
            // The definition as the stages see it, with its folder resolved,
            // so that the keys here are the ones the stem stage files under.
            std::shared_ptr<detail::CommittedTrack> read;
            if (tracks[i].kept) {
                read = reuse_committed(std::move(tracks[i].kept));
            } else {
                VELMORA_TRY(read, committed(*tracks[i].row));
            }
            detail::TrackRun run(store_, request, track_id, read, stop, track_sink, &fingerprints);
            VELMORA_TRY(const std::string timing_id, timing_stage(run));
            VELMORA_TRY_VOID(run.frames(timing_id));
            VELMORA_TRY(const std::string selected_id, timing_and_selected_f0(run));
            VELMORA_TRY_VOID(
                send(request,
                     vs::EventKind::ArtifactReady{track_id, Stage::SelectedF0, selected_id, false},
                     track_sink));
            VELMORA_TRY(std::string stem_key, run.stem_key(timing_id));
            VELMORA_TRY(std::string stem_id, stem_stage(run));
            entries[i] =
                MixEntry::of(track_id, run.definition, std::move(stem_id), std::move(stem_key));
            return {};
        }));
    std::vector<MixEntry> mixed;
    mixed.reserve(entries.size());
    for (std::optional<MixEntry>& entry : entries) {
        mixed.push_back(std::move(*entry));
    }
    VELMORA_TRY_VOID(
        send(request, vs::EventKind::TrackProgress{std::string(kMixTrackId), n, n}, sink));

    const std::string key = mix_key(mixed);
    VELMORA_TRY(auto found, from_store(store_.find_audio(kMixTrackId, kMixRole, key)));
    VELMORA_TRY(const auto cached, detail::announce_lookup(request, kMixTrackId, Stage::Mix, key,
                                                           std::move(found), sink));
    if (cached.has_value()) {
        return *cached;
    }

    std::vector<velmora::store::AudioTrack> stems;
    stems.reserve(mixed.size());
    for (const MixEntry& entry : mixed) {
        VELMORA_TRY(velmora::store::AudioTrack stem, from_store(store_.audio(entry.stem_audio_id)));
        stems.push_back(std::move(stem));
    }
    std::vector<velmora::store::MixInput> inputs;
    inputs.reserve(mixed.size());
    for (std::size_t i = 0; i < mixed.size(); ++i) {
        const MixEntry& e = mixed[i];
        inputs.push_back({e.track_id, stems[i].samples, stems[i].sample_rate, stems[i].channels,
                          e.gain, e.pan, 0, e.mute, e.solo});
    }
    VELMORA_TRY(const velmora::store::StereoMix mix,
                from_store(velmora::store::mix_stereo(inputs, 1.0F)));
    if (mix.exceeds_full_scale) {
        vb::log_event(vb::LogLevel::Info, kStudioLogTarget, "studio mix exceeds full scale",
                      {{"peak", mix.peak}});
    }
    VELMORA_TRY(std::string audio_id,
                from_store(store_.put_audio(kMixTrackId, kMixRole, velmora::store::kMixSampleRate,
                                            2, key, mix.samples)));
    VELMORA_TRY_VOID(emit_stage_progress(request, kMixTrackId, Stage::Mix, 1.0F, sink));
    return audio_id;
}

}  // namespace quorvantel::studio
