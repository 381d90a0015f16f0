#include "quorvantel/studio/stem_cache_keys.hpp"

#include <algorithm>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/studio/section_tables.hpp"
#include "quorvantel/studio/stage_chain.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "stage_support.hpp"
#include "track_run.hpp"
#include "velmora/stage_keys/stage_keys.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/stage_texts.hpp"

namespace quorvantel::studio {

namespace {

// The committed definitions earlier calls read, by project, the one used
// longest ago first. The editor asks again over the same project after every
// save, and reading and parsing a long song's definition, and reading its
// timing back for the frame count, cost more than everything else here; an
// unchanged row's text is then neither read nor parsed again, nor the same
// timing artifact read again. A few projects are kept, since the editor asks
// over more than one (its workspace, the saved file, a reference phrase's
// project) and a call over one must not cost another its definitions. One
// call at a time holds them, since a run fills in what a definition
// determines as it goes.
struct KeptDefinitions {
    // Room for the workspace, the saved file and a phrase's project, and
    // one more.
    static constexpr std::size_t capacity = 4;

    std::mutex mutex;
    std::list<std::pair<std::string, StageChain::CommittedTracks>> projects;

    // The definitions kept for `project`, taken out; none when none are.
    StageChain::CommittedTracks take(std::string_view project) {
        const auto found = std::ranges::find(
            projects, project, [](const auto& entry) -> std::string_view { return entry.first; });
        if (found == projects.end()) {
            return {};
        }
        StageChain::CommittedTracks tracks = std::move(found->second);
        projects.erase(found);
        return tracks;
    }

    // Keeps `tracks` for `project` as the one used last.
    void keep(std::string project, StageChain::CommittedTracks tracks) {
        projects.emplace_back(std::move(project), std::move(tracks));
        if (projects.size() > capacity) {
            projects.pop_front();
        }
    }
};

KeptDefinitions& kept_definitions() {
    static KeptDefinitions kept;
    return kept;
}

// Hands the chain's committed definitions back on every way out of the call:
// those of `track_ids` as this call read them (an id whose read failed is
// kept no more), the project's other kept tracks as they were.
class KeepDefinitions {
  public:
    KeepDefinitions(KeptDefinitions& kept, std::string project, StageChain& chain,
                    StageChain::CommittedTracks others, std::span<const std::string> track_ids)
        : kept_(kept),
          project_(std::move(project)),
          chain_(chain),
          others_(std::move(others)),
          track_ids_(track_ids) {}
    KeepDefinitions(const KeepDefinitions&) = delete;
    KeepDefinitions& operator=(const KeepDefinitions&) = delete;
    ~KeepDefinitions() {
        StageChain::CommittedTracks read = chain_.take_committed();
        StageChain::CommittedTracks kept = std::move(others_);
        for (const std::string& track_id : track_ids_) {
            if (auto found = read.find(track_id); found != read.end()) {
                kept.insert_or_assign(track_id, found->second);
            } else if (auto stale = kept.find(track_id); stale != kept.end()) {
                kept.erase(stale);
            }
        }
        kept_.keep(std::move(project_), std::move(kept));
    }

  private:
    KeptDefinitions& kept_;
    std::string project_;
    StageChain& chain_;
    StageChain::CommittedTracks others_;
    std::span<const std::string> track_ids_;
};

// Opens the project and calls `per_track(run)` over a run of each track's
// committed definition in order, with the definitions kept between calls.
template <class PerTrack>
std::expected<void, StudioFailure> for_each_committed_run(const std::filesystem::path& project_path,
                                                          std::span<const std::string> track_ids,
                                                          PerTrack&& per_track) {
    VELMORA_TRY(velmora::store::ProjectStore store,
                detail::from_store(velmora::store::ProjectStore::open_existing(project_path)));
    if (track_ids.empty()) {
        return {};
    }
    // A chain over empty section tables loads no model; it only reads here.
    SectionTables sections;
    StageChain chain(store, sections);
    KeptDefinitions& kept = kept_definitions();
    const std::lock_guard lock(kept.mutex);
    std::error_code ec;
    std::string project = std::filesystem::absolute(project_path, ec).lexically_normal().native();
    StageChain::CommittedTracks others = kept.take(project);
    StageChain::CommittedTracks asked;
    for (const std::string& track_id : track_ids) {
        if (auto found = others.extract(track_id)) {
            asked.insert(std::move(found));
        }
    }
    chain.keep_committed(std::move(asked));
    const KeepDefinitions keep(kept, std::move(project), chain, std::move(others), track_ids);
    const velmora::studio::Request request;
    const progress::CancellationToken never_cancelled;
    const EventSink drop_events =
        [](const velmora::studio::Event&) -> std::expected<void, SinkError> { return {}; };
    detail::FingerprintMemo fingerprints;
    for (const std::string& track_id : track_ids) {
        VELMORA_TRY(std::shared_ptr<detail::CommittedTrack> committed,
                    chain.committed_track(track_id));
        detail::TrackRun run(store, request, track_id, std::move(committed), never_cancelled,
                             drop_events, &fingerprints);
        VELMORA_TRY_VOID(per_track(store, run));
    }
    return {};
}

}  // namespace

std::expected<StemCacheKeys, StudioFailure> current_stem_cache_keys(
    const std::filesystem::path& project_path, std::span<const std::string> track_ids) {
    StemCacheKeys keys;
    VELMORA_TRY_VOID(for_each_committed_run(
        project_path, track_ids,
        [&](const velmora::store::ProjectStore& store,
            detail::TrackRun& run) -> std::expected<void, StudioFailure> {
            VELMORA_TRY(const std::string timing_key, run.timing_key());
            VELMORA_TRY(const std::optional<std::string> timing_id,
                        detail::from_store(store.find_cache_id(
                            run.track_id, velmora::track::stage::kTiming, timing_key)));
            if (!timing_id.has_value()) {
                return {};
            }
            VELMORA_TRY_VOID(run.frames(*timing_id));
            VELMORA_TRY(std::string stem_key, run.stem_key(*timing_id));
            keys.insert_or_assign(std::string(run.track_id), std::move(stem_key));
            return {};
        }));
    return keys;
}

std::expected<std::vector<velmora::store::CacheRowKey>, StudioFailure> current_stage_cache_keys(
    const std::filesystem::path& project_path, std::span<const std::string> track_ids) {
    namespace stage = velmora::track::stage;
    std::vector<velmora::store::CacheRowKey> rows;
    VELMORA_TRY_VOID(for_each_committed_run(
        project_path, track_ids,
        [&](const velmora::store::ProjectStore& store,
            detail::TrackRun& run) -> std::expected<void, StudioFailure> {
            const std::string track(run.track_id);
            const auto name = [&](std::string_view stage_text, std::string key) {
                rows.push_back({track, std::string(stage_text), std::move(key)});
            };
            name(stage::kPhonePlan, run.phone_plan_key());
            name(stage::kEngineScore, run.engine_score_key());
            VELMORA_TRY(std::string timing_key, run.timing_key());
            name(stage::kTiming, timing_key);
            VELMORA_TRY(std::string predicted_key, run.predicted_key());
            name(stage::kPredictedF0, predicted_key);
            VELMORA_TRY(
                const std::optional<std::string> predicted_id,
                detail::from_store(store.find_cache_id(track, stage::kPredictedF0, predicted_key)));
            if (predicted_id.has_value()) {
                name(stage::kSelectedF0,
                     velmora::stage_keys::selected_f0_source_key(
                         predicted_key, *predicted_id,
                         hooks::post_pitch_cache_key_from_definition(run.definition)));
            }
            VELMORA_TRY(const std::optional<std::string> timing_id,
                        detail::from_store(store.find_cache_id(track, stage::kTiming, timing_key)));
            if (!timing_id.has_value()) {
                return {};
            }
            VELMORA_TRY_VOID(run.frames(*timing_id));
            VELMORA_TRY(std::string selected_key, run.later_selected_key(*timing_id));
            name(stage::kSelectedF0, std::move(selected_key));
            VELMORA_TRY(std::string mel_key, run.mel_key(*timing_id));
            name(stage::kMel, std::move(mel_key));
            return {};
        }));
    return rows;
}

}  // namespace quorvantel::studio
