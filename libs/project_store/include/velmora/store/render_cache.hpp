#pragma once

// The render cache's records and the codec of its float arrays. The
// operations that read and write rows are methods of `ProjectStore`; the
// stage and codec texts the two programs write are the table in
// velmora/track/stage_texts.hpp.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/store/error.hpp"
#include "velmora/track/stage_texts.hpp"

namespace velmora::store {

// The largest array payload that decoding inflates (1 GiB); a frame that
// declares or produces more is refused as corrupt.
inline constexpr std::size_t kMaxDecodedArrayBytes = std::size_t{1} << 30;

// The level of every float-array frame.
inline constexpr int kF32ZstdLevel = 3;

// One row of the render cache, owning its texts and bytes.
struct CacheArtifact {
    std::string track_id;
    std::string stage;
    std::string cache_key;
    std::string artifact_id;  // 64 lower-case hex digits
    std::string origin;
    bool pinned = false;
    std::string codec;
    std::string provenance_ron;
    std::vector<std::uint8_t> payload;
    bool operator==(const CacheArtifact&) const = default;
};

// One row of the render cache without its payload, which is left unread:
// every other column, and the payload's size in bytes.
struct CacheArtifactHead {
    std::string track_id;
    std::string stage;
    std::string cache_key;
    std::string artifact_id;
    std::string origin;
    bool pinned = false;
    std::string codec;
    std::string provenance_ron;
    std::uint64_t payload_size = 0;
    bool operator==(const CacheArtifactHead&) const = default;

    // The head of a whole row.
    static CacheArtifactHead of(const CacheArtifact& artifact);
};

// What a put stores; the store computes the artifact id. The views must
// outlive the call.
struct NewCacheArtifact {
    std::string_view track_id;
    std::string_view stage;
    std::string_view cache_key;
    std::string_view origin;
    std::string_view codec;
    std::string_view provenance_ron;
    std::span<const std::uint8_t> payload;
    bool pinned = false;
};

// Where a row lives: its track, stage and key, which a definition's stage
// chain names.
struct CacheRowKey {
    std::string track_id;
    std::string stage;
    std::string cache_key;
    auto operator<=>(const CacheRowKey&) const = default;
};

// The result of `ProjectStore::compact_cache`.
struct CacheCompaction {
    std::uint64_t rows_evicted = 0;
    std::uint64_t size_before = 0;  // bytes of the project file; 0 when unreadable
    std::uint64_t size_after = 0;
    bool operator==(const CacheCompaction&) const = default;
};

// BLAKE3 of track id, stage, cache key and payload, concatenated without
// separators; origin, codec, provenance and pin do not enter it.
std::string cache_artifact_id(std::string_view track_id, std::string_view stage,
                              std::string_view cache_key, std::span<const std::uint8_t> payload);

// BLAKE3 of the namespace, one NUL byte and the content, as 64 hex digits.
std::string content_cache_key(std::string_view ns, std::string_view content);

// One zstd frame (level 3, no dictionary, content size written, no
// checksum) of the values as little-endian 4-byte floats. A NaN or an
// infinity fails with `Invalid`; a compressor failure is `Io`.
std::expected<std::vector<std::uint8_t>, StoreError> encode_f32_zstd(std::span<const float> values);

// The values of a float-array payload, or a message naming the fault: the
// decompressor's error, a length that is not a multiple of four, a
// non-finite value, or more than `max_bytes` of output.
std::expected<std::vector<float>, std::string> decode_f32_zstd(
    std::span<const std::uint8_t> payload, std::size_t max_bytes = kMaxDecodedArrayBytes);

// The provenance text of a float array: a pretty, unnamed RON record with
// `dtype` "f32_le", the shape one dimension a line and the details as a RON
// string; CR LF between lines, none after the last.
std::string array_provenance_ron(std::span<const std::uint64_t> shape,
                                 std::string_view details_ron);

}  // namespace velmora::store
