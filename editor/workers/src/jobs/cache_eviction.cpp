#include "jobs/cache_eviction.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "jobs/voice_by_voice.hpp"
#include "quorvantel/studio/stem_cache_keys.hpp"
#include "velmora/score/note.hpp"

namespace velmora::workers::jobs {

namespace {

// The rows the voices' committed definitions name, and the voices whose rows
// could not be worked out.
VoiceAnswers<std::vector<store::CacheRowKey>> named_rows(const store::ProjectStore& store,
                                                         const std::vector<std::string>& voices) {
    return ask_all_then_each<std::vector<store::CacheRowKey>>(
        voices,
        [&](std::span<const std::string> some) {
            return quorvantel::studio::current_stage_cache_keys(store.path(), some);
        },
        [](std::vector<store::CacheRowKey>& rows, std::vector<store::CacheRowKey>& more) {
            rows.insert(rows.end(), more.begin(), more.end());
        });
}

}  // namespace

std::expected<CacheEviction, std::string> evict_superseded_cache(
    const store::ProjectStore& store, std::span<const store::CacheRowKey> previous,
    std::span<const store::CacheRowKey> put) {
    auto defined = store.track_definition_hashes();
    if (!defined) {
        return std::unexpected(defined.error().display());
    }
    // The score's own row is no voice: it names no stage, and asking for it
    // would fail the one call for every voice. Its rows, if any, are kept.
    std::vector<std::string> voices;
    voices.reserve(defined->size());
    for (const store::TrackDefinitionHash& row : *defined) {
        if (row.track_id != score::kScoreTrackId) {
            voices.push_back(row.track_id);
        }
    }
    VoiceAnswers<std::vector<store::CacheRowKey>> named = named_rows(store, voices);
    named.failed.emplace(score::kScoreTrackId);
    named.answer.insert(named.answer.end(), put.begin(), put.end());
    std::set<store::CacheRowKey> kept(named.answer.begin(), named.answer.end());
    kept.insert(previous.begin(), previous.end());
    auto evicted = store.evict_unpinned_unless([&](const store::CacheRowKey& row) {
        return named.failed.contains(row.track_id) || kept.contains(row);
    });
    if (!evicted) {
        return std::unexpected(evicted.error().display());
    }
    if (auto given = store.give_back_free_pages(); !given) {
        return std::unexpected(given.error().display());
    }
    std::ranges::sort(named.answer);
    const auto repeated = std::ranges::unique(named.answer);
    named.answer.erase(repeated.begin(), repeated.end());
    return CacheEviction{*evicted, std::move(named.answer)};
}

}  // namespace velmora::workers::jobs
