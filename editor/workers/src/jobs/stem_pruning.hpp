#pragma once

// Deleting the stem clips a project no longer reads, after a bake and in a
// compaction.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "velmora/store/project_store.hpp"

namespace velmora::workers::jobs {

// The log target of a pruning failure, which never fails its job.
inline constexpr std::string_view kStemPruningLogTarget = "velmora::workers::stems";

// Deletes, clip by clip, the superseded stem clips of each voice in the
// project `store` is open on. A voice keeps its newest clip (the one the
// sound cache loads), the clips named in `in_use` (a bake's answers) and
// every clip stored under its current stem key: the key of its clip in
// `in_use`, which the engine has just looked up, or else the key
// current_stem_cache_keys works out for its committed definition, before
// anything is deleted. A voice whose key cannot be worked out keeps all its
// clips; a voice without a committed definition keeps its newest. A voice
// of `silent` (one without notes, which no bake renders and nothing plays)
// keeps none. Other roles are never touched. Returns how many clips went,
// or the failure's text (clips deleted before it stay deleted).
[[nodiscard]] std::expected<std::uint64_t, std::string> prune_superseded_stems(
    const store::ProjectStore& store, std::span<const std::string> in_use,
    std::span<const std::string> silent = {});

}  // namespace velmora::workers::jobs
