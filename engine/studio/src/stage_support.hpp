#pragma once

// What the stage functions share: failure shorthands, the payload text of a
// cache row, and the announcement of a stage's lookup.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "quorvantel/error/error.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/stage_events.hpp"
#include "velmora/base/try.hpp"
#include "velmora/stage_keys/stage_keys.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/studio/records.hpp"

namespace quorvantel::studio::detail {

using namespace velmora::stage_keys;

inline StudioFailure invalid_project(std::string message) {
    return {velmora::studio::FailureCode::InvalidProject, std::move(message), false};
}

// A store result with its error converted.
template <class T>
std::expected<T, StudioFailure> from_store(velmora::store::StoreResult<T> result) {
    if (!result) {
        return std::unexpected(StudioFailure::from_store(result.error()));
    }
    if constexpr (std::is_void_v<T>) {
        return {};
    } else {
        return std::move(*result);
    }
}

// An engine result with its error converted.
template <class T>
std::expected<T, StudioFailure> from_engine(std::expected<T, error::Error> result) {
    if (!result) {
        return std::unexpected(StudioFailure::from_engine(result.error()));
    }
    return std::move(*result);
}

inline std::string_view payload_text(const velmora::store::CacheArtifact& artifact) {
    return {reinterpret_cast<const char*>(artifact.payload.data()), artifact.payload.size()};
}

inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Announces a stage's lookup (emit_cache with hit = `found` present) and
// passes `found` on: the id the stage answers with when it was stored.
inline std::expected<std::optional<std::string>, StudioFailure> announce_lookup(
    const velmora::studio::Request& request, std::string_view track_id,
    velmora::studio::Stage stage, std::string_view key, std::optional<std::string> found,
    const EventSink& sink) {
    if (auto sent = emit_cache(request, track_id, stage, key, found.has_value(), sink); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return found;
}

}  // namespace quorvantel::studio::detail
