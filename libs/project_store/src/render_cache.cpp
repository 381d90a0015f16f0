/*
 * Keeps rendered artifacts in the `track_cache` table, one row per track id, stage and cache key,
 * and finds, evicts and compacts them. Float arrays are checked, packed as zstd frames and written
 * through the same upsert as other payloads; reading one back goes by artifact id and unpacks the
 * frame under a byte limit. The artifact id is a hash over the row's key and payload, so it
 * changes with the stored bytes. Lookups that need only the id or the head leave the payload
 * unread and fall back to the full read when a column does not come out as expected. Eviction
 * passes over pinned rows, and shrinking the database file is a separate step after it.
 */
#include <zstd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "store_internal.hpp"
#include "velmora/base/escape.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/store/project_store.hpp"

namespace velmora::store {

namespace {

// The order is a contract with read_row_columns (0 to 7) and read_artifact (payload at 8). The
// trailing space lets callers append "FROM ..." directly.
constexpr std::string_view kColumns =
    "SELECT track_id, stage, cache_key, artifact_id, origin, pinned, codec, "
    "provenance_ron, payload ";

struct CCtxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
    void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// zstd returns sizes and error codes through the same `size_t`, so `code` must already have tested
// true with ZSTD_isError.
StoreError zstd_io_error(std::size_t code) {
    return StoreError::io(std::make_error_code(std::errc::io_error), ZSTD_getErrorName(code));
}

// The columns a row and its head share, first in both queries: track id,
// stage, cache key, artifact id, origin, pinned, codec, provenance.
template <class Row>
StoreResult<void> read_row_columns(const detail::Statement& row, Row& out) {
    VELMORA_TRY(out.track_id, row.column_text(0));
    VELMORA_TRY(out.stage, row.column_text(1));
    VELMORA_TRY(out.cache_key, row.column_text(2));
    VELMORA_TRY(out.artifact_id, row.column_text(3));
    VELMORA_TRY(out.origin, row.column_text(4));
    VELMORA_TRY(const std::int64_t pinned, row.column_i64(5));
    // Any nonzero integer counts as pinned, though write_cache_row stores just 0 or 1.
    out.pinned = pinned != 0;
    VELMORA_TRY(out.codec, row.column_text(6));
    VELMORA_TRY(out.provenance_ron, row.column_text(7));
    return {};
}

// Fits only queries that begin with kColumns: in the query of find_cache_head, column 8 is the
// payload's type, not the payload.
StoreResult<CacheArtifact> read_artifact(const detail::Statement& row) {
    CacheArtifact a;
    VELMORA_TRY_VOID(read_row_columns(row, a));
    VELMORA_TRY(a.payload, row.column_blob(8));
    return a;
}

// Used only on big-endian machines.
[[maybe_unused]] std::uint32_t load_le32(const std::uint8_t* p) {
    // Each byte is widened before its shift, so that a high top byte does not shift into the sign
    // bit of an int. The bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

// Zero also stands for "no size to be had": an in-memory project or a file whose size cannot be
// read. compact_cache reports it as is instead of failing.
std::uint64_t file_size_or_zero(const std::filesystem::path& path) {
    if (path == std::filesystem::path(kInMemoryPath)) {
        return 0;
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

// Carries over everything but the payload, of which just the byte count stays. find_cache_head
// uses it to cut a fully read artifact down to a head.
CacheArtifactHead CacheArtifactHead::of(const CacheArtifact& artifact) {
    return CacheArtifactHead{
        .track_id = artifact.track_id,
        .stage = artifact.stage,
        .cache_key = artifact.cache_key,
        .artifact_id = artifact.artifact_id,
        .origin = artifact.origin,
        .pinned = artifact.pinned,
        .codec = artifact.codec,
        .provenance_ron = artifact.provenance_ron,
        .payload_size = artifact.payload.size(),
    };
}

// Origin, codec, provenance and the pinned flag do not enter the hash: writing the same payload
// again under the same key keeps the id even when those change.
std::string cache_artifact_id(std::string_view track_id, std::string_view stage,
                              std::string_view cache_key, std::span<const std::uint8_t> payload) {
    base::Blake3Hasher hasher;
    hasher.update(track_id).update(stage).update(cache_key).update(std::as_bytes(payload));
    return hasher.finish_hex();
}

// The NUL after the namespace marks where it ends, so "ab" with "c" and "a" with "bc" feed the
// hasher different bytes. This holds as long as the namespace itself contains no NUL.
std::string content_cache_key(std::string_view ns, std::string_view content) {
    base::Blake3Hasher hasher;
    hasher.update_nul_terminated(ns).update(content);
    return hasher.finish_hex();
}

// NaN and infinities are refused before any work, matching the check at the end of
// decode_f32_zstd. An empty array is valid and gives a frame with no content, which decodes to an
// empty array again.
std::expected<std::vector<std::uint8_t>, StoreError> encode_f32_zstd(
    std::span<const float> values) {
    if (!detail::all_finite(values)) {
        return std::unexpected(StoreError::invalid("array contains non-finite f32"));
    }
    // The frame holds little-endian bytes: on a little-endian machine those
    // are the values as they lie in memory.
    std::vector<std::uint8_t> swapped;
    std::span<const std::uint8_t> raw(reinterpret_cast<const std::uint8_t*>(values.data()),
                                      values.size() * 4);
    // Elsewhere each value is written out low byte first: 1.0f has the bits 0x3F800000 and becomes
    // 00 00 80 3F.
    if constexpr (std::endian::native != std::endian::little) {
        swapped.resize(values.size() * 4);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const auto bits = std::bit_cast<std::uint32_t>(values[i]);
            swapped[i * 4] = static_cast<std::uint8_t>(bits);
            swapped[i * 4 + 1] = static_cast<std::uint8_t>(bits >> 8);
            swapped[i * 4 + 2] = static_cast<std::uint8_t>(bits >> 16);
            swapped[i * 4 + 3] = static_cast<std::uint8_t>(bits >> 24);
        }
        // From here `raw` points into `swapped`, which is declared outside this block so that it
        // lives until compression ends.
        raw = swapped;
    }

    const std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
    if (!cctx) {
        return std::unexpected(StoreError::io(std::make_error_code(std::errc::not_enough_memory),
                                              "cannot create a zstd compression context"));
    }
    // The frame parameters are fixed: the payload's bytes enter the artifact id.
    for (const auto& [param, value] :
         {std::pair{ZSTD_c_compressionLevel, kF32ZstdLevel}, std::pair{ZSTD_c_contentSizeFlag, 1},
          std::pair{ZSTD_c_checksumFlag, 0}}) {
        if (const std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), param, value);
            ZSTD_isError(rc)) {
            return std::unexpected(zstd_io_error(rc));
        }
    }
    // The pledge must equal the bytes fed in, or zstd fails the frame. With the content size flag
    // set it lands in the frame header, where decode_f32_zstd reads it to size its result up
    // front.
    if (const std::size_t rc = ZSTD_CCtx_setPledgedSrcSize(cctx.get(), raw.size());
        ZSTD_isError(rc)) {
        return std::unexpected(zstd_io_error(rc));
    }

    std::vector<std::uint8_t> out(ZSTD_compressBound(raw.size()));
    ZSTD_inBuffer in{raw.data(), raw.size(), 0};
    ZSTD_outBuffer dst{out.data(), out.size(), 0};
    for (;;) {
        // With ZSTD_e_end the return value is the number of bytes still to be flushed. Zero means
        // the frame is complete; anything else that is not an error calls for another round.
        const std::size_t remaining = ZSTD_compressStream2(cctx.get(), &dst, &in, ZSTD_e_end);
        if (ZSTD_isError(remaining)) {
            return std::unexpected(zstd_io_error(remaining));
        }
        if (remaining == 0) {
            break;
        }
        if (dst.pos == dst.size) {  // cannot happen with the bound, but never loop forever
            out.resize(out.size() * 2);
            // The resize may have moved the buffer, so its address is taken again. `dst.pos`
            // stays, since the bytes written so far were moved along.
            dst.dst = out.data();
            dst.size = out.size();
        }
    }
    // The bound is a worst case; the unused tail must go, because the vector's length becomes the
    // payload's length and enters the hash.
    out.resize(dst.pos);
    return out;
}

// `max_bytes` is enforced twice: on the size the first frame declares, before anything is
// allocated for it, and on the bytes that really come out, since a header may state no size and
// further frames may follow. Errors are plain text, which decode_f32_cache wraps with the
// artifact's id.
std::expected<std::vector<float>, std::string> decode_f32_zstd(
    std::span<const std::uint8_t> payload, std::size_t max_bytes) {
    const std::string too_large = fmt::format("decoded array exceeds {} bytes", max_bytes);
    const unsigned long long declared = ZSTD_getFrameContentSize(payload.data(), payload.size());
    // The two sentinels are huge unsigned values and would otherwise be reported as too large. An
    // unreadable header is left for ZSTD_decompressStream to name.
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR &&
        declared > max_bytes) {
        return std::unexpected(too_large);
    }

    const std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
    if (!dctx) {
        return std::unexpected(std::string("cannot create a zstd decompression context"));
    }
    // Decoded straight into the values: sized by the declared content when
    // there is one, grown a stream block at a time past it (another frame
    // may follow) or without it.
    std::vector<float> values;
    if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR) {
        // Rounded up to whole floats: 10 declared bytes give 3 values, or 12 bytes of room. The
        // odd length itself is refused after decoding.
        values.resize((static_cast<std::size_t>(declared) + 3) / 4);
    }
    const std::size_t block = (ZSTD_DStreamOutSize() + 3) / 4;
    std::size_t used = 0;  // bytes decoded
    ZSTD_inBuffer in{payload.data(), payload.size(), 0};
    for (;;) {
        // zstd needs room to make progress, so a full buffer grows before the call. A single frame
        // of the declared size fills the buffer exactly and leaves the loop below without growing
        // it.
        if (used == values.size() * 4) {
            values.resize(values.size() + block);
        }
        ZSTD_outBuffer out{reinterpret_cast<std::uint8_t*>(values.data()) + used,
                           values.size() * 4 - used, 0};
        const std::size_t hint = ZSTD_decompressStream(dctx.get(), &out, &in);
        if (ZSTD_isError(hint)) {
            return std::unexpected(std::string(ZSTD_getErrorName(hint)));
        }
        // `used` never exceeds `max_bytes` here, so the subtraction cannot wrap. With a limit of
        // 100 and 96 bytes used, a round that yields 8 more is refused, as only 4 are left. The
        // test follows the write, so the buffer may overshoot the limit by about one block.
        if (out.pos > max_bytes - used) {
            return std::unexpected(too_large);
        }
        used += out.pos;
        // Input left over means more of this frame or another one, so the loop goes on.
        if (in.pos == in.size) {
            if (hint == 0) {
                break;  // the last frame is complete and flushed
            }
            // The input is used up but the frame is not finished. A full output buffer may mean
            // zstd still holds decoded bytes, so another round follows; with room to spare it had
            // nothing more to give, and the frame lacks input.
            if (out.pos < out.size) {
                return std::unexpected(std::string("truncated zstd frame"));
            }
        }
    }

    if (used % 4 != 0) {
        return std::unexpected(
            fmt::format("decoded byte length {} is not a multiple of four", used));
    }
    // Cuts off the room that was allocated but not filled: 12 bytes used leave 3 values.
    values.resize(used / 4);
    // The values still hold the frame's little-endian bytes. They are reassembled before the
    // finite check, which would otherwise judge swapped bits.
    if constexpr (std::endian::native != std::endian::little) {
        for (float& value : values) {
            std::uint8_t bytes[4];
            std::memcpy(bytes, &value, 4);
            value = std::bit_cast<float>(load_le32(bytes));
        }
    }
    if (!detail::all_finite(values)) {
        return std::unexpected(std::string("decoded array contains non-finite f32"));
    }
    return values;
}

// Builds RON text with CRLF line ends, one dimension to a line: the shape {2, 3} gives the lines
// "2," and "3," inside the brackets. The shape is recorded as passed in. The details are
// themselves RON text and go in as an escaped string, not as nested structure.
std::string array_provenance_ron(std::span<const std::uint64_t> shape,
                                 std::string_view details_ron) {
    std::string out = "(\r\n  dtype: \"f32_le\",\r\n";
    if (shape.empty()) {
        out += "  shape: [],\r\n";
    } else {
        out += "  shape: [\r\n";
        for (const std::uint64_t dim : shape) {
            fmt::format_to(std::back_inserter(out), "    {},\r\n", dim);
        }
        out += "  ],\r\n";
    }
    out += "  details_ron: ";
    base::append_ron_string(out, details_ron);
    out += ",\r\n)";
    return out;
}

StoreResult<CacheArtifact> ProjectStore::put_cache(const NewCacheArtifact& artifact) const {
    VELMORA_TRY(CacheArtifact stored, write_cache_row(artifact));
    // The row as written, built from the inputs: reading it back with a
    // second statement could meet the other program's replacement or
    // eviction and report a successful write as missing.
    stored.payload.assign(artifact.payload.begin(), artifact.payload.end());
    return stored;
}

// The one place that writes a row. The returned record has an empty payload, which the caller
// fills in: put_cache copies its input, put_f32_cache moves the buffer it encoded.
StoreResult<CacheArtifact> ProjectStore::write_cache_row(const NewCacheArtifact& artifact) const {
    // Both evictions skip pinned rows, so a pinned row stays until it is written again without the
    // flag. The check comes before any SQL runs.
    if (artifact.pinned && artifact.stage != track::stage::kSelectedF0) {
        return std::unexpected(StoreError::invalid("only selected_f0 artifacts may be pinned"));
    }
    CacheArtifact stored{
        .track_id = std::string(artifact.track_id),
        .stage = std::string(artifact.stage),
        .cache_key = std::string(artifact.cache_key),
        .artifact_id = cache_artifact_id(artifact.track_id, artifact.stage, artifact.cache_key,
                                         artifact.payload),
        .origin = std::string(artifact.origin),
        .pinned = artifact.pinned,
        .codec = std::string(artifact.codec),
        .provenance_ron = std::string(artifact.provenance_ron),
        .payload = {},
    };
    // On a conflict the existing row is updated, not deleted and inserted again, so it keeps its
    // rowid and with it its place in the eviction order of evict_unpinned. The pinned flag is
    // overwritten too.
    VELMORA_TRY(detail::Statement insert,
                connection_.prepare(
                    "INSERT INTO track_cache (track_id, stage, cache_key, artifact_id, origin, "
                    "pinned, codec, provenance_ron, payload) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
                    "ON CONFLICT(track_id, stage, cache_key) DO UPDATE SET "
                    "artifact_id = excluded.artifact_id, origin = excluded.origin, "
                    "pinned = excluded.pinned, codec = excluded.codec, "
                    "provenance_ron = excluded.provenance_ron, payload = excluded.payload"));
    VELMORA_TRY_VOID(insert.bind_text(1, stored.track_id));
    VELMORA_TRY_VOID(insert.bind_text(2, stored.stage));
    VELMORA_TRY_VOID(insert.bind_text(3, stored.cache_key));
    VELMORA_TRY_VOID(insert.bind_text(4, stored.artifact_id));
    VELMORA_TRY_VOID(insert.bind_text(5, stored.origin));
    VELMORA_TRY_VOID(insert.bind_i64(6, stored.pinned ? 1 : 0));
    VELMORA_TRY_VOID(insert.bind_text(7, stored.codec));
    VELMORA_TRY_VOID(insert.bind_text(8, stored.provenance_ron));
    VELMORA_TRY_VOID(insert.bind_blob_in_place(9, artifact.payload));
    VELMORA_TRY_VOID(insert.run());
    return stored;
}

// A missing row is an ordinary cache miss and gives an empty optional. cache_by_id and
// decode_f32_cache, which are handed an id, answer not_found instead.
StoreResult<std::optional<CacheArtifact>> ProjectStore::find_cache(
    std::string_view track_id, std::string_view stage, std::string_view cache_key) const {
    VELMORA_TRY(detail::Statement query,
                connection_.prepare(std::string(kColumns) +
                                    "FROM track_cache WHERE track_id = ?1 AND stage = ?2 AND "
                                    "cache_key = ?3"));
    VELMORA_TRY_VOID(query.bind_text(1, track_id));
    VELMORA_TRY_VOID(query.bind_text(2, stage));
    VELMORA_TRY_VOID(query.bind_text(3, cache_key));
    VELMORA_TRY(const bool has_row, query.step());
    if (!has_row) {
        return std::optional<CacheArtifact>{};
    }
    VELMORA_TRY(CacheArtifact artifact, read_artifact(query));
    return std::optional<CacheArtifact>(std::move(artifact));
}

StoreResult<std::optional<std::string>> ProjectStore::find_cache_id(
    std::string_view track_id, std::string_view stage, std::string_view cache_key) const {
    // typeof() leaves a large payload unread.
    VELMORA_TRY(detail::Statement query,
                connection_.prepare("SELECT artifact_id, typeof(payload) FROM track_cache WHERE "
                                    "track_id = ?1 AND stage = ?2 AND cache_key = ?3"));
    VELMORA_TRY_VOID(query.bind_text(1, track_id));
    VELMORA_TRY_VOID(query.bind_text(2, stage));
    VELMORA_TRY_VOID(query.bind_text(3, cache_key));
    VELMORA_TRY(const bool has_row, query.step());
    if (!has_row) {
        return std::optional<std::string>{};
    }
    // Held as results, not unwrapped with VELMORA_TRY, so that a column that does not read leads
    // to the full read below and not straight to an error.
    auto id = query.column_text(0);
    auto type = query.column_text(1);
    if (!id || !type || *type != "blob") {
        // Read in full, so that it fails as find_cache does.
        VELMORA_TRY(const auto artifact, find_cache(track_id, stage, cache_key));
        // The second read is a statement of its own and may find the row gone; transform then
        // passes the empty optional on.
        return artifact.transform([](const CacheArtifact& a) { return a.artifact_id; });
    }
    return std::optional<std::string>(std::move(*id));
}

StoreResult<std::optional<CacheArtifactHead>> ProjectStore::find_cache_head(
    std::string_view track_id, std::string_view stage, std::string_view cache_key) const {
    // typeof() and length() leave a large payload unread.
    VELMORA_TRY(detail::Statement query,
                connection_.prepare("SELECT track_id, stage, cache_key, artifact_id, origin, "
                                    "pinned, codec, provenance_ron, typeof(payload), "
                                    "length(payload) FROM track_cache WHERE track_id = ?1 AND "
                                    "stage = ?2 AND cache_key = ?3"));
    VELMORA_TRY_VOID(query.bind_text(1, track_id));
    VELMORA_TRY_VOID(query.bind_text(2, stage));
    VELMORA_TRY_VOID(query.bind_text(3, cache_key));
    VELMORA_TRY(const bool has_row, query.step());
    if (!has_row) {
        return std::optional<CacheArtifactHead>{};
    }
    // The lambda catches the early returns of VELMORA_TRY: a failure inside ends only the lambda
    // and leads to the full read, so the error made here does not reach the caller.
    auto head = [&]() -> StoreResult<CacheArtifactHead> {
        CacheArtifactHead h;
        VELMORA_TRY_VOID(read_row_columns(query, h));
        VELMORA_TRY(const std::string type, query.column_text(8));
        if (type != "blob") {
            return std::unexpected(StoreError::invalid("payload is not a blob"));
        }
        // For a blob, length() counts bytes, which is why the type is checked first: for text it
        // would count characters.
        VELMORA_TRY(h.payload_size, query.column_u64(9));
        return h;
    }();
    if (!head) {
        // Read in full, so that it fails as find_cache does.
        VELMORA_TRY(const auto artifact, find_cache(track_id, stage, cache_key));
        return artifact.transform(CacheArtifactHead::of);
    }
    return std::optional<CacheArtifactHead>(std::move(*head));
}

StoreResult<CacheArtifact> ProjectStore::cache_by_id(std::string_view artifact_id) const {
    VELMORA_TRY(
        detail::Statement query,
        connection_.prepare(std::string(kColumns) + "FROM track_cache WHERE artifact_id = ?1"));
    VELMORA_TRY_VOID(query.bind_text(1, artifact_id));
    VELMORA_TRY(const bool has_row, query.step());
    if (!has_row) {
        return std::unexpected(StoreError::not_found(fmt::format("artifact `{}`", artifact_id)));
    }
    return read_artifact(query);
}

StoreResult<CacheArtifact> ProjectStore::put_f32_cache(
    std::string_view track_id, std::string_view stage, std::string_view cache_key,
    std::string_view origin, bool pinned, std::string_view details_ron,
    std::span<const std::uint64_t> shape, std::span<const float> values) const {
    // What the reader would refuse is never stored.
    if (values.size() > kMaxDecodedArrayBytes / sizeof(float)) {
        return std::unexpected(StoreError::invalid(fmt::format(
            "array of {} values exceeds {} bytes", values.size(), kMaxDecodedArrayBytes)));
    }
    // The payload and the provenance are locals that stay alive across the write. The payload may
    // be moved into the record only after write_cache_row has returned, since the insert reads its
    // bytes.
    VELMORA_TRY(std::vector<std::uint8_t> payload, encode_f32_zstd(values));
    const std::string provenance = array_provenance_ron(shape, details_ron);
    VELMORA_TRY(CacheArtifact stored, write_cache_row(NewCacheArtifact{
                                          .track_id = track_id,
                                          .stage = stage,
                                          .cache_key = cache_key,
                                          .origin = origin,
                                          .codec = track::codec::kF32Zstd,
                                          .provenance_ron = provenance,
                                          .payload = payload,
                                          .pinned = pinned,
                                      }));
    // The encoded payload itself becomes the record's, uncopied.
    stored.payload = std::move(payload);
    return stored;
}

StoreResult<std::vector<float>> ProjectStore::decode_f32_cache(std::string_view artifact_id,
                                                               std::size_t max_bytes) const {
    // Decoded from the payload where SQLite holds it: a copy of a large
    // payload costs a good part of its decoding.
    VELMORA_TRY(
        detail::Statement query,
        connection_.prepare("SELECT codec, payload FROM track_cache WHERE artifact_id = ?1"));
    VELMORA_TRY_VOID(query.bind_text(1, artifact_id));
    VELMORA_TRY(const bool has_row, query.step());
    if (!has_row) {
        return std::unexpected(StoreError::not_found(fmt::format("artifact `{}`", artifact_id)));
    }
    VELMORA_TRY(const std::string codec, query.column_text(0));
    // Checked before the payload is touched, so that bytes of another codec are reported by codec
    // name and not as a broken zstd frame.
    if (codec != track::codec::kF32Zstd) {
        return std::unexpected(StoreError::corrupt("array", std::string(artifact_id),
                                                   fmt::format("unexpected codec `{}`", codec)));
    }
    // The view points into the query's current row. It is valid only until the statement is
    // stepped, reset or destroyed, so decoding must finish while `query` is alive.
    VELMORA_TRY(const std::span<const std::uint8_t> payload, query.column_blob_view(1));
    auto values = decode_f32_zstd(payload, max_bytes);
    if (!values) {
        return std::unexpected(
            StoreError::corrupt("array", std::string(artifact_id), std::move(values.error())));
    }
    return std::move(*values);
}

// `keep` is measured against all rows, but only unpinned ones go, lowest rowid first. With 10
// rows, 3 of them pinned, `keep` = 5 removes 5 of the 7 unpinned rows; `keep` = 2 asks for 8,
// removes all 7 and leaves the 3 pinned rows.
StoreResult<std::uint64_t> ProjectStore::evict_unpinned(std::uint64_t keep) const {
    VELMORA_TRY(detail::Statement count_query,
                connection_.prepare("SELECT COUNT(*) FROM track_cache"));
    VELMORA_TRY(const bool has_row, count_query.step());
    if (!has_row) {
        return std::unexpected(detail::sql_error(detail::kSqlError, "COUNT(*) returned no row"));
    }
    VELMORA_TRY(const std::uint64_t count, count_query.column_u64(0));
    // Also guards the unsigned subtraction below, which would wrap if `keep` were larger.
    if (count <= keep) {
        return std::uint64_t{0};
    }
    VELMORA_TRY(detail::Statement remove,
                connection_.prepare("DELETE FROM track_cache WHERE artifact_id IN ("
                                    "SELECT artifact_id FROM track_cache WHERE pinned = 0 "
                                    "ORDER BY rowid LIMIT ?1)"));
    // A row count always fits a signed 64-bit integer.
    VELMORA_TRY_VOID(remove.bind_i64(1, static_cast<std::int64_t>(count - keep)));
    VELMORA_TRY_VOID(remove.run());
    // Taken from SQLite, not from `count - keep`, because pinned rows can make the real number
    // smaller.
    return static_cast<std::uint64_t>(connection_.changes());
}

// Selects and deletes in one transaction: the ids to remove are gathered first and deleted after
// the scan has ended, so the scan does not run over a table that is changing. `kept` is called
// while the transaction is open, and its argument is reused for the next row, so it must not hold
// on to the reference.
StoreResult<std::uint64_t> ProjectStore::evict_unpinned_unless(
    const std::function<bool(const CacheRowKey&)>& kept) const {
    VELMORA_TRY(detail::Transaction transaction, detail::Transaction::begin(connection_));
    VELMORA_TRY(detail::Statement rows,
                connection_.prepare("SELECT track_id, stage, cache_key, artifact_id "
                                    "FROM track_cache WHERE pinned = 0"));
    std::vector<std::string> gone;
    CacheRowKey row;
    while (true) {
        VELMORA_TRY(const bool has_row, rows.step());
        if (!has_row) {
            break;
        }
        VELMORA_TRY(row.track_id, rows.column_text(0));
        VELMORA_TRY(row.stage, rows.column_text(1));
        VELMORA_TRY(row.cache_key, rows.column_text(2));
        if (!kept(row)) {
            VELMORA_TRY(std::string id, rows.column_text(3));
            gone.push_back(std::move(id));
        }
    }
    rows.reset();
    VELMORA_TRY(detail::Statement remove,
                connection_.prepare("DELETE FROM track_cache WHERE artifact_id = ?1"));
    for (const std::string& id : gone) {
        VELMORA_TRY_VOID(remove.bind_text(1, id));
        VELMORA_TRY_VOID(remove.run());
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // has to come before the next id is bound.
        remove.reset();
    }
    VELMORA_TRY_VOID(transaction.commit());
    return static_cast<std::uint64_t>(gone.size());
}

// The first call on a database in another mode pays for a full VACUUM; later calls find the
// incremental mode set and only release the pages on the free list.
StoreResult<void> ProjectStore::give_back_free_pages() const {
    constexpr std::int64_t kIncremental = 2;
    VELMORA_TRY(detail::Statement mode, connection_.prepare("PRAGMA auto_vacuum"));
    VELMORA_TRY(const bool has_row, mode.step());
    std::int64_t current = 0;
    if (has_row) {
        VELMORA_TRY(current, mode.column_i64(0));
    }
    // VACUUM fails while another statement on the connection is still active, so the mode query is
    // ended first.
    mode.reset();
    if (current != kIncremental) {
        // For a database that already has tables, a change from no auto-vacuum to incremental
        // takes effect only through the VACUUM that follows, so the two belong together in this
        // order.
        VELMORA_TRY_VOID(connection_.execute("PRAGMA auto_vacuum = INCREMENTAL"));
        VELMORA_TRY_VOID(connection_.execute("VACUUM"));
    } else {
        VELMORA_TRY_VOID(connection_.execute("PRAGMA incremental_vacuum"));
    }
    (void)connection_.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    return {};
}

// Must not be called inside an open transaction, where VACUUM fails. If VACUUM fails after the
// eviction, the error is returned although the rows are already gone.
StoreResult<CacheCompaction> ProjectStore::compact_cache(std::uint64_t keep) const {
    CacheCompaction result;
    result.size_before = file_size_or_zero(path_);
    VELMORA_TRY(result.rows_evicted, evict_unpinned(keep));
    // Deleting rows only puts their pages on the free list; rebuilding the database is what drops
    // them.
    VELMORA_TRY_VOID(connection_.execute("VACUUM"));
    // In WAL mode the compacted pages go to the journal; the file shrinks
    // only once they are checkpointed. A busy checkpoint is not a failure of
    // the compaction.
    (void)connection_.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    // Both sizes are those of the main file alone, without its "-wal" file. After a busy
    // checkpoint this may still be the old size, so a successful result need not show a smaller
    // file.
    result.size_after = file_size_or_zero(path_);
    return result;
}

}  // namespace velmora::store
