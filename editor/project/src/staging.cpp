/*
 * Turns a score document into the draft of a project snapshot, and stages that draft when the
 * caller asks for it. Each channel that has notes is one voice; voices are prepared side by side,
 * while a callback takes them in channel order, copies their resolved settings into a copy of the
 * score, picks their revision and writes their cache rows. The score's own row is reserved first
 * and filled last, because its text has to include what the voices wrote back. A planning error
 * only leaves its voice out, while any other error ends the staging; nothing here takes back cache
 * rows already put.
 */
#include "velmora/project/staging.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "prepared_voice.hpp"
#include "render_source_with_registry.hpp"
#include "snapshot_draft.hpp"
#include "store_failure.hpp"
#include "velmora/base/checked.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/base/try.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/project/render_source_memo.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/voices.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/definition_memo.hpp"

namespace velmora::project {

namespace {

// Read beside the committed revision, so that a new save is numbered past the autosave as well.
constexpr std::string_view kAutosaveHead = "autosave_snapshot_id";

// One past the larger of the store's revision and the autosave's edit revision. With a store at 4
// and an autosave at 9 the result is 10; with no autosave it is 5.
std::expected<std::uint64_t, ProjectError> next_revision(const store::ProjectStore& store) {
    VELMORA_TRY(std::uint64_t revision, store_failure(store.revision()));
    // Having no autosave is an empty optional and not a failure; only a read that fails ends the
    // staging here.
    VELMORA_TRY(const std::optional<std::int64_t> autosave,
                store_failure(store.head_snapshot_id(kAutosaveHead)));
    if (autosave) {
        VELMORA_TRY(const store::ProjectSnapshot snapshot,
                    store_failure(store.snapshot(*autosave)));
        revision = std::max(revision, snapshot.edit_revision);
    }
    // At the largest 64-bit value the revision stays there, where a plain addition would wrap to 0
    // and sort below everything saved before.
    return base::saturating_add<std::uint64_t>(revision, 1);
}

// The committed revision when the committed definition renders as the
// voice does, else `next`. A committed digest equal to the voice's own
// stands for the voice's own text, and one the process's definition memo
// holds for a text it read from this project then, so the committed text is
// read only when neither does.
std::uint64_t voice_revision(const store::ProjectStore& store, const PreparedVoice& voice,
                             std::uint64_t next) {
    const store::StoreResult<store::TrackDefinitionHead> head =
        store.track_definition_head(voice.source.track_id);
    // Equal digests do not settle the question alone: renders_like still decides, and its no gives
    // the voice `next`.
    if (head && head->definition_hash == voice.definition_hash) {
        return voice.renders_like(store.path(), voice.definition_hash, voice.ron) ? head->revision
                                                                                  : next;
    }
    // A head that cannot be read is not an error here; control falls through to the full read
    // below.
    if (head) {
        if (const std::shared_ptr<const track::VocalTrackDefinition> read =
                track::DefinitionMemo::shared().find(store.path(), head->definition_hash)) {
            return voice.renders_like(*read) ? head->revision : next;
        }
    }
    const store::StoreResult<store::TrackDefinition> committed =
        store.track_definition(voice.source.track_id);
    // A voice with no readable committed definition, such as one saved for the first time, counts
    // as changed. The read error itself is dropped, so this choice cannot fail the staging.
    if (!committed ||
        !voice.renders_like(store.path(), committed->definition_hash, committed->ron)) {
        return next;
    }
    return committed->revision;
}

// Whether the cache holds the row exactly as putting it would leave it: then
// the put is skipped, sparing the write of its payload. The payload is
// compared by its artifact id (which digests it) and its size, the other
// columns as they are; a row that does not read is put again.
bool holds(const store::ProjectStore& store, const store::NewCacheArtifact& row,
           std::string_view artifact_id) {
    const store::StoreResult<std::optional<store::CacheArtifactHead>> found =
        store.find_cache_head(row.track_id, row.stage, row.cache_key);
    // A failed lookup and an absent row both answer false, so in doubt the row is written again.
    if (!found || !*found) {
        return false;
    }
    const store::CacheArtifactHead& held = **found;
    // The provenance names the source revision, so a voice that moved from revision 4 to 5 has its
    // rows put again even when the payload is the same.
    return held.artifact_id == artifact_id && held.payload_size == row.payload.size() &&
           held.origin == row.origin && held.pinned == row.pinned && held.codec == row.codec &&
           held.provenance_ron == row.provenance_ron;
}

// Needs the revision voice_revision chose: an unchanged voice keeps its old number, its provenance
// text then matches the held row, and the write can be skipped. The first failed put returns at
// once, leaving an earlier row written.
std::expected<void, ProjectError> put_stage_rows(const store::ProjectStore& store,
                                                 const PreparedVoice& voice,
                                                 std::uint64_t revision) {
    const std::string provenance = fmt::format("(source_revision:{},)", revision);
    const std::array<store::NewCacheArtifact, 2> rows = voice.stage_rows(provenance);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The ids are matched to the rows by index, so stage_rows and stage_row_ids have to keep
        // the same order.
        if (holds(store, rows[i], voice.stage_row_ids[i])) {
            continue;
        }
        VELMORA_TRY(const store::CacheArtifact stored, store_failure(store.put_cache(rows[i])));
        (void)stored;
    }
    return {};
}

// The resolved voice settings, written into the stored copy's cast.
void write_back(score::VocalCast& cast, const track::VocalTrackDefinition& definition) {
    // A blank path means no model was resolved, and the cast then keeps its own path and id.
    if (!base::is_blank(definition.model_path)) {
        cast.model_path = definition.model_path;
        const std::optional<std::string> model_id =
            score::voices::model_id_from_path(definition.model_path);
        const std::optional<std::string> cast_model =
            score::voices::model_id_from_cast_id(cast.cast_id);
        // The cast is realigned only when the path names a model and the cast's id names none or
        // another one. A difference in ASCII case alone does not count, so the id keeps its
        // spelling.
        if (model_id && (!cast_model || !base::equals_ignore_ascii_case(*model_id, *cast_model))) {
            cast.align_with_model_path(definition.model_path);
        }
    }
    cast.timing_edits = definition.timing_edits;
    cast.pitch_influence_amount = definition.pitch_influence_amount;
    cast.pitch_influence_enabled = definition.pitch_influence_enabled;
    cast.pitch_influence_policy = definition.pitch_influence_policy;
    // An empty list that is not explicit states no choice, so the cast's list is left alone. The
    // flag travels with the list because voice_layers reads an empty list differently when it is
    // explicit.
    if (definition.plugin_layers_explicit || !definition.plugin_layers.empty()) {
        cast.plugin_layers = definition.plugin_layers;
        cast.plugin_layers_explicit = definition.plugin_layers_explicit;
    }
}

}  // namespace

// A caller that names no memo gets the one shared by the whole process.
std::expected<store::ProjectSnapshot, ProjectError> stage_with_store(
    const store::ProjectStore& store, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings) {
    return stage_with_store(store, doc, settings, &RenderSourceMemo::shared());
}

std::expected<store::ProjectSnapshot, ProjectError> stage_with_store(
    const store::ProjectStore& store, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, RenderSourceMemo* memo) {
    StagingOptions options;
    options.memo = memo;
    return stage_with_store(store, doc, settings, options);
}

// The shorter overloads end here. The cache rows are put while the draft is made, so they are
// already in the store if stage_snapshot then fails.
std::expected<store::ProjectSnapshot, ProjectError> stage_with_store(
    const store::ProjectStore& store, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, const StagingOptions& options) {
    VELMORA_TRY(const store::SnapshotDraft draft, snapshot_draft(store, doc, settings, options));
    return store_failure(store.stage_snapshot(draft));
}

std::expected<store::SnapshotDraft, ProjectError> snapshot_draft(
    const store::ProjectStore& store, const score::ScoreDocument& doc,
    const VocalRenderSettings& settings, const StagingOptions& options) {
    // Read once, before any voice, so that the score and every changed voice of this staging carry
    // the same number.
    VELMORA_TRY(const std::uint64_t next, next_revision(store));
    // Write-backs go into this copy. The caller's document stays unchanged, which also lets the
    // preparing threads read it while casts are being written.
    score::ScoreDocument stored = doc;

    // The set drops duplicates and sorts: notes on channels 3, 0 and 3 give the voices 0 and 3. A
    // score without notes has no voices and yields the score row alone.
    std::set<score::MidiChannel> distinct;
    for (const score::Note& note : doc.notes) {
        distinct.insert(note.channel);
    }
    const std::vector<score::MidiChannel> channels(distinct.begin(), distinct.end());

    // One load of the plugins folder serves every voice of this staging, and
    // the modules are found here, before the voices are prepared on threads
    // that only read them.
    const plugins::store::PluginRegistry registry =
        channels.empty() ? plugins::store::PluginRegistry{} : load_plugin_registry();
    LanguageModules modules(registry);
    // Pointers to what find returned, index for index with `channels`. They require `modules` to
    // outlive the run and find to leave earlier results in place.
    std::vector<const FoundModule*> found;
    found.reserve(channels.size());
    for (const score::MidiChannel channel : channels) {
        found.push_back(&modules.find(channel_cast(doc, channel)));
    }

    std::vector<store::TrackDefinition> tracks;
    tracks.reserve(channels.size() + 1);
    // The score's row holds the front place with an empty digest and text until the voices are
    // written. It always takes `next`, even when every voice keeps an older revision.
    tracks.push_back({std::string(score::kScoreTrackId), next, {}, {}});

    // Each voice is written once every voice before it is: in channel order,
    // as the voices come in. The first failure that ends the staging stops
    // the voices not yet begun.
    using Prepared = std::expected<std::shared_ptr<const PreparedVoice>, ProjectError>;
    // One slot per voice, so that each thread writes only its own. An ended voice whose slot is
    // still empty was begun after the failure.
    std::vector<std::optional<Prepared>> prepared(channels.size());
    // Which voices have ended: kept on this thread, which reads a voice only
    // once it is told the voice ended.
    std::vector<bool> ended(channels.size(), false);
    std::optional<ProjectError> failure;
    // Atomic because the preparing threads read it while the callback sets it.
    std::atomic<bool> stopped{false};
    std::size_t written = 0;
    // Takes the unbroken run of ended voices from `written` on. If three voices end in the order
    // 2, 0, 1, the first call writes nothing, the second writes 0 and the third writes 1 and 2.
    const auto write_ready = [&] {
        for (; !failure && written < channels.size() && ended[written]; ++written) {
            const score::MidiChannel channel = channels[written];
            if (!prepared[written]) {
                break;  // begun after the failure
            }
            Prepared& voice = *prepared[written];
            if (!voice) {
                // The voice gets no track row and no cache rows and its cast is not written back,
                // but its notes stay in the stored score.
                if (const ProjectError::Planning* failed =
                        voice.error().get_if<ProjectError::Planning>()) {
                    // The log counts channels from one, so channel 0 appears as 1; the callback
                    // below gets the channel as it is.
                    base::log_event(base::LogLevel::Warn, kLogTarget,
                                    "saving authored score without a render source for this voice",
                                    {{"channel", std::uint64_t{channel.value} + 1},
                                     {"error", failed->message}});
                    if (options.on_unplanned) {
                        options.on_unplanned(channel, failed->message);
                    }
                    continue;
                }
                failure = std::move(voice.error());
                break;
            }
            write_back(stored.cast_mut(channel), (*voice)->source.definition);
            // Chosen before the rows are put, because their provenance carries this number.
            const std::uint64_t revision = voice_revision(store, **voice, next);
            tracks.push_back(
                {(*voice)->source.track_id, revision, (*voice)->definition_hash, (*voice)->ron});
            if (std::expected<void, ProjectError> put = put_stage_rows(store, **voice, revision);
                !put) {
                // The track is already in the list at this point, which does no harm: a failure
                // discards the whole list. The loop ends at its next test.
                failure = std::move(put.error());
            }
        }
        if (failure) {
            stopped = true;
        }
    };
    // Runs on the side-by-side threads. It is handed no store and writes nothing but its own slot,
    // which leaves all store access to the calling function and write_ready.
    const auto prepare = [&](std::size_t i) {
        if (stopped) {
            return;  // after the failure: never written
        }
        std::expected<VoiceInputs, ProjectError> inputs =
            voice_inputs(doc, channels[i], registry, *found[i]);
        if (!inputs) {
            prepared[i] = Prepared(std::unexpected(std::move(inputs.error())));
            return;
        }
        prepared[i] = prepare_voice(*inputs, settings, options.memo);
    };
    std::size_t done = 0;
    if (!channels.empty() && options.on_voices) {
        options.on_voices(0, channels.size());
    }
    // Zero means the caller set no limit, and the thread count of the render settings is used.
    const std::size_t side_by_side =
        options.side_by_side != 0 ? options.side_by_side : settings.threads;
    // The voice has to be marked as ended before write_ready runs, or a voice that ends last would
    // never be written.
    base::run_side_by_side("velmora-voices", channels.size(), side_by_side, prepare,
                           [&](std::size_t i) {
                               ended[i] = true;
                               write_ready();
                               // With three voices the reports are 0, 1 and 2 of 3; the end of the
                               // last one is not reported. Voices that failed or were skipped
                               // count as done too.
                               if (++done < channels.size() && options.on_voices) {
                                   options.on_voices(done, channels.size());
                               }
                           });
    if (failure) {
        return std::unexpected(std::move(*failure));
    }

    // Made only now, since write_back has changed the casts; an earlier text would miss the
    // resolved settings.
    ron::Result<std::string> score_text = stored.to_ron_string();
    if (!score_text) {
        return std::unexpected(ProjectError::Ron{score_text.error().to_string()});
    }
    // The digest is taken before the text is moved into the row.
    tracks.front().definition_hash = store::definition_hash(*score_text);
    tracks.front().ron = std::move(*score_text);

    store::SnapshotDraft draft;
    draft.kind = store::SnapshotKind::Manual;
    draft.edit_revision = next;
    draft.metadata = {{"score_name", stored.name}};
    draft.tracks = std::move(tracks);
    return draft;
}

}  // namespace velmora::project
