#pragma once

// The keys under which the studio stores each voice's stem, worked out from
// the project file and the voice-model folders alone, without a model loaded:
// the editor finds the stems it can play without asking the engine. They are
// made by the stage chain the engine renders with (track_run.hpp), so they are
// the engine's keys byte for byte.

#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "quorvantel/studio/failure.hpp"
#include "velmora/store/render_cache.hpp"

namespace quorvantel::studio {

// Track id to stem cache key (64 lower-case hex characters).
using StemCacheKeys = std::map<std::string, std::string, std::less<>>;

// Opens the project with `ProjectStore::open_existing` (so a missing or
// older file is a failure and is left as it is) and, for each track in
// order, reads its committed definition as `StudioEngine::definition` does,
// fingerprints its voice folder, and looks its timing up under the timing
// key. A track whose timing is not cached gets no key. Otherwise the cached
// timing is read over the definition's label score for the frame count, a
// pinned selected F0 is checked against it, and the selected-F0, mel and stem
// keys follow. Any failure ends the whole call with the engine's failure; a
// repeated id keeps its last key; an empty list gives an empty map. The
// definitions read are kept for later calls over the same project (for the
// few projects asked over last), each used again only while its row's digest
// of its text is unchanged, with the frame count of the timing artifact last
// read over it (an artifact's id is the digest of its content); the voice
// folder is fingerprinted on every call. Calls run one at a time.
[[nodiscard]] std::expected<StemCacheKeys, StudioFailure> current_stem_cache_keys(
    const std::filesystem::path& project_path, std::span<const std::string> track_ids);

// The render-cache rows the committed definitions of `track_ids` name, read
// as current_stem_cache_keys reads them (and sharing what it keeps): each
// track's phone plan, engine score, timing and predicted F0; the selected F0
// made from the predicted one when that one is cached; and, when the timing
// is cached, the selected F0 the later stages build on and the mel. A row
// not cached yet is named all the same. Any failure ends the whole call.
[[nodiscard]] std::expected<std::vector<velmora::store::CacheRowKey>, StudioFailure>
current_stage_cache_keys(const std::filesystem::path& project_path,
                         std::span<const std::string> track_ids);

}  // namespace quorvantel::studio
