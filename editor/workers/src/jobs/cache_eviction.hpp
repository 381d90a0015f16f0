#pragma once

// Deleting the render-cache rows a workspace no longer reads, after a bake
// and when the workspace is compacted.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"

namespace velmora::workers::jobs {

// The log target of an eviction failure, which never fails its job.
inline constexpr std::string_view kCacheEvictionLogTarget = "velmora::workers::cache";

// What an eviction did: the rows it deleted, and the rows named now (what
// the next eviction is handed as `previous`).
struct CacheEviction {
    std::uint64_t rows_evicted = 0;
    std::vector<store::CacheRowKey> current;
};

// Deletes the unpinned render-cache rows of the project `store` is open on
// that neither a voice's committed definition names
// (current_stage_cache_keys), nor `previous` (the rows the definitions named
// at the bake before, so that a return to them, one Undo, finds every stage
// cached), nor `put` (rows the caller has just stored and hands on) does. A
// voice whose rows cannot be worked out keeps all its rows; rows of a track
// without a committed definition go. The pages freed (and those the stems'
// pruning freed) are given back (ProjectStore::give_back_free_pages).
// Returns the failure's text when the committed definitions cannot be listed
// or the rows cannot be deleted (nothing is deleted then), or the pages
// cannot be given back.
[[nodiscard]] std::expected<CacheEviction, std::string> evict_superseded_cache(
    const store::ProjectStore& store, std::span<const store::CacheRowKey> previous,
    std::span<const store::CacheRowKey> put = {});

}  // namespace velmora::workers::jobs
