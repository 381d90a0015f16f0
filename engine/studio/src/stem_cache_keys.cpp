#include "quorvantel/studio/stem_cache_keys.hpp"

#include <optional>
#include <utility>

#include "quorvantel/progress/observer.hpp"
#include "quorvantel/studio/section_tables.hpp"
#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/stage_texts.hpp"

namespace quorvantel::studio {

std::expected<StemCacheKeys, StudioFailure> current_stem_cache_keys(
    const std::filesystem::path& project_path, std::span<const std::string> track_ids) {
    VELMORA_TRY(velmora::store::ProjectStore store,
                detail::from_store(velmora::store::ProjectStore::open_existing(project_path)));
    StemCacheKeys keys;
    if (track_ids.empty()) {
        return keys;
    }
    // A chain over empty section tables loads no model; it only reads here.
    SectionTables sections;
    const StageChain chain(store, sections);
    const velmora::studio::Request request;
    const progress::CancellationToken never_cancelled;
    const EventSink drop_events =
        [](const velmora::studio::Event&) -> std::expected<void, SinkError> { return {}; };
    detail::FingerprintMemo fingerprints;
    for (const std::string& track_id : track_ids) {
        VELMORA_TRY(const velmora::track::VocalTrackDefinition definition,
                    chain.definition(track_id));
        detail::TrackRun run(store, request, track_id, definition, never_cancelled, drop_events,
                             &fingerprints);
        VELMORA_TRY(const std::string timing_key, run.timing_key());
        VELMORA_TRY(const std::optional<std::string> timing_id,
                    detail::from_store(
                        store.find_cache_id(track_id, velmora::track::stage::kTiming, timing_key)));
        if (!timing_id.has_value()) {
            continue;
        }
        VELMORA_TRY_VOID(run.frames(*timing_id));
        VELMORA_TRY(std::string stem_key, run.stem_key(*timing_id));
        keys.insert_or_assign(track_id, std::move(stem_key));
    }
    return keys;
}

}  // namespace quorvantel::studio
