#include "jobs/cache_eviction.hpp"

#include <algorithm>
#include <set>
#include <utility>

#include "quorvantel/studio/stem_cache_keys.hpp"

namespace velmora::workers::jobs {

namespace {

// The rows the voices' committed definitions name, and the voices whose rows
// could not be worked out: all at once, and voice by voice when one of them
// fails the call.
struct NamedRows {
    std::vector<store::CacheRowKey> rows;
    std::set<std::string, std::less<>> failed;
};

NamedRows named_rows(const store::ProjectStore& store, const std::vector<std::string>& voices) {
    NamedRows result;
    if (auto rows = quorvantel::studio::current_stage_cache_keys(store.path(), voices)) {
        result.rows = std::move(*rows);
        return result;
    }
    for (const std::string& voice : voices) {
        if (auto rows = quorvantel::studio::current_stage_cache_keys(store.path(), {&voice, 1})) {
            result.rows.insert(result.rows.end(), rows->begin(), rows->end());
        } else {
            result.failed.insert(voice);
        }
    }
    return result;
}

}  // namespace

std::expected<CacheEviction, std::string> evict_superseded_cache(
    const store::ProjectStore& store, std::span<const store::CacheRowKey> previous,
    std::span<const store::CacheRowKey> put) {
    auto defined = store.track_definition_hashes();
    if (!defined) {
        return std::unexpected(defined.error().display());
    }
    std::vector<std::string> voices;
    voices.reserve(defined->size());
    for (const store::TrackDefinitionHash& row : *defined) {
        voices.push_back(row.track_id);
    }
    NamedRows named = named_rows(store, voices);
    named.rows.insert(named.rows.end(), put.begin(), put.end());
    std::set<store::CacheRowKey> kept(named.rows.begin(), named.rows.end());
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
    std::ranges::sort(named.rows);
    const auto repeated = std::ranges::unique(named.rows);
    named.rows.erase(repeated.begin(), repeated.end());
    return CacheEviction{*evicted, std::move(named.rows)};
}

}  // namespace velmora::workers::jobs
