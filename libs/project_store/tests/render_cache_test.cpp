/*
 * Exercises the render cache of a project store: storing artifacts by track, stage and key,
 * looking them up, pinning, evicting, encoding float arrays and compacting. Each test opens its
 * own store, in memory except where file size matters, writes through the public calls and then
 * reads back through other calls or through SQL on the same connection. The helpers supply
 * artifacts with fixed fields and hand-made zstd frames, so that a test can compare stored bytes
 * or feed the decoder damaged ones. Writes that bypass the checks go straight to `track_cache`
 * with SQL.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.hpp"
#include "velmora/base/hash.hpp"
#include "velmora/store/project_store.hpp"
#include "velmora/store/render_cache.hpp"

namespace velmora::store {
namespace {

using testing::expect_error;
using testing::expect_ok;
using testing::memory_store;
using testing::open_store;
using testing::RawDb;
using velmora::test_support::ScratchFolder;

// Takes the characters by range, so a NUL inside the text is kept and no terminator is added: "x"
// gives one byte.
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

// Fixes every field but key and payload, so two artifacts built here with the same arguments are
// the same put. It is unpinned because its stage is one that may not be pinned; a test that needs
// a pin changes the stage as well.
NewCacheArtifact json_artifact(std::string_view key, std::span<const std::uint8_t> payload) {
    return NewCacheArtifact{.track_id = "voice-1",
                            .stage = "phone_plan",
                            .cache_key = key,
                            .origin = "editor",
                            .codec = "json",
                            .provenance_ron = "()",
                            .payload = payload,
                            .pinned = false};
}

// Counts with SQL rather than with the cache's own lookups, so that a row the lookups miss still
// shows. COUNT(*) yields one row even for an empty table, which is why the step must succeed.
std::uint64_t row_count(const ProjectStore& store) {
    auto query = expect_ok(store.connection().prepare("SELECT COUNT(*) FROM track_cache"));
    EXPECT_TRUE(expect_ok(query.step()));
    return expect_ok(query.column_u64(0));
}

// Compresses in one call at level 3. The one-shot call knows the whole length, so the frame header
// declares the content size. FloatArraysRoundTrip compares a stored payload with this output byte
// for byte, so the level here must stay the one the store uses.
std::vector<std::uint8_t> zstd_frame(std::string_view content) {
    // The bound covers the worst case, incompressible input included, so the call cannot run out
    // of room; the resize below cuts the buffer to the bytes written.
    std::vector<std::uint8_t> out(ZSTD_compressBound(content.size()));
    const std::size_t n = ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3);
    EXPECT_FALSE(ZSTD_isError(n));
    out.resize(n);
    return out;
}

// A frame whose header does not declare its content size, as a streaming
// writer that never learns the length produces.
std::vector<std::uint8_t> zstd_frame_without_size(std::string_view content) {
    // The context is owned by this function and released below, once the last call on it is done.
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    std::vector<std::uint8_t> out(ZSTD_compressBound(content.size()) + 64);
    ZSTD_inBuffer in{content.data(), content.size(), 0};
    ZSTD_outBuffer dst{out.data(), out.size(), 0};
    // The input goes in with `ZSTD_e_continue` first. Were the first call to carry `ZSTD_e_end`
    // with all the input, zstd would know the length and write it in the header. Empty content
    // would skip this loop and meet exactly that case, so the content must not be empty.
    while (in.pos < in.size) {
        EXPECT_FALSE(ZSTD_isError(ZSTD_compressStream2(cctx, &dst, &in, ZSTD_e_continue)));
    }
    // The call returns how much is still to be flushed; zero means the frame's end has been
    // written.
    while (ZSTD_compressStream2(cctx, &dst, &in, ZSTD_e_end) != 0) {
    }
    ZSTD_freeCCtx(cctx);
    out.resize(dst.pos);
    // Confirms the property the frame is built for: a decoder learns nothing about the size from
    // the header and has to apply its limit while it decodes.
    EXPECT_EQ(ZSTD_getFrameContentSize(out.data(), out.size()), ZSTD_CONTENTSIZE_UNKNOWN);
    return out;
}

// Puts one artifact twice and then asks for it through each kind of lookup. The lookups by track,
// stage and key report a miss as a successful empty value, while the lookup by id, tested further
// down, reports it as an error.
TEST(RenderCache, SamePutTwiceKeepsOneRowAndOneId) {
    const ProjectStore store = memory_store();
    const auto payload = bytes_of("{\"phones\":[]}");
    const CacheArtifact first = expect_ok(store.put_cache(json_artifact("k", payload)));
    const CacheArtifact second = expect_ok(store.put_cache(json_artifact("k", payload)));
    // Equality of the whole records means the second put handed back the same id and values; the
    // count then shows that it added no row.
    EXPECT_EQ(first, second);
    EXPECT_EQ(row_count(store), 1u);
    EXPECT_EQ(expect_ok(store.cache_by_id(first.artifact_id)), first);
    EXPECT_EQ(expect_ok(store.find_cache("voice-1", "phone_plan", "k")), first);
    // The other key and the other track each miss on their own, so neither part of the place is
    // ignored.
    EXPECT_EQ(expect_ok(store.find_cache("voice-1", "phone_plan", "other")), std::nullopt);
    EXPECT_EQ(expect_ok(store.find_cache("voice-2", "phone_plan", "k")), std::nullopt);
    EXPECT_EQ(expect_ok(store.find_cache_id("voice-1", "phone_plan", "k")), first.artifact_id);
    EXPECT_EQ(expect_ok(store.find_cache_id("voice-1", "phone_plan", "other")), std::nullopt);
    EXPECT_EQ(expect_ok(store.find_cache_id("voice-2", "phone_plan", "k")), std::nullopt);
    // The head must agree with the one derived from the full row, as the two are obtained in
    // different ways.
    EXPECT_EQ(expect_ok(store.find_cache_head("voice-1", "phone_plan", "k")),
              CacheArtifactHead::of(first));
    // The payload has 13 bytes, and the head gives that size.
    EXPECT_EQ(expect_ok(store.find_cache_head("voice-1", "phone_plan", "k"))->payload_size,
              payload.size());
    EXPECT_EQ(expect_ok(store.find_cache_head("voice-1", "phone_plan", "other")), std::nullopt);
    EXPECT_EQ(expect_ok(store.find_cache_head("voice-2", "phone_plan", "k")), std::nullopt);
    // An empty payload has a head of size 0.
    const CacheArtifact empty = expect_ok(store.put_cache(json_artifact("e", {})));
    EXPECT_EQ(expect_ok(store.find_cache_head("voice-1", "phone_plan", "e")),
              CacheArtifactHead::of(empty));
}

// Puts two artifacts at the same track, stage and key with every other value different, and checks
// that the second overwrites the row instead of adding one.
TEST(RenderCache, ReplacementTakesEveryValueAndRetiresTheOldId) {
    const ProjectStore store = memory_store();
    const auto old_payload = bytes_of("old");
    // The stage is `selected_f0` because the row starts out pinned and no other stage may be.
    const CacheArtifact old_row = expect_ok(store.put_cache(NewCacheArtifact{
        .track_id = "voice-1",
        .stage = "selected_f0",
        .cache_key = "k",
        .origin = "engine",
        .codec = "json",
        .provenance_ron = "a",
        .payload = old_payload,
        .pinned = true,
    }));
    // Reads the rowid of whichever row comes first, so it is meaningful only while the table holds
    // a single row.
    const auto rowid = [&] {
        auto q = expect_ok(store.connection().prepare("SELECT rowid FROM track_cache"));
        EXPECT_TRUE(expect_ok(q.step()));
        return expect_ok(q.column_i64(0));
    };
    const std::int64_t rowid_before = rowid();

    const auto new_payload = bytes_of("new");
    const CacheArtifact new_row = expect_ok(store.put_cache(NewCacheArtifact{
        .track_id = "voice-1",
        .stage = "selected_f0",
        .cache_key = "k",
        .origin = "editor",
        .codec = "utf8",
        .provenance_ron = "b",
        .payload = new_payload,
        .pinned = false,
    }));
    // The id is derived from the payload, so "new" in place of "old" has to give another one.
    EXPECT_NE(new_row.artifact_id, old_row.artifact_id);
    EXPECT_EQ(expect_ok(store.cache_by_id(new_row.artifact_id)), new_row);
    EXPECT_EQ(new_row.origin, "editor");
    EXPECT_EQ(new_row.codec, "utf8");
    EXPECT_EQ(new_row.provenance_ron, "b");
    EXPECT_FALSE(new_row.pinned);  // an unpinned put unpins the row
    EXPECT_EQ(new_row.payload, new_payload);
    EXPECT_EQ(row_count(store), 1u);
    EXPECT_EQ(rowid(), rowid_before);  // the eviction place stays

    // The old id was overwritten along with the row. Asking for it is an error of the NotFound
    // kind, whose text carries the id.
    const StoreError gone = expect_error(store.cache_by_id(old_row.artifact_id));
    EXPECT_TRUE(gone.is<StoreError::NotFound>());
    EXPECT_EQ(gone.display(),
              fmt::format("artifact not found: artifact `{}`", old_row.artifact_id));
}

// Pins down what the artifact id is made of: BLAKE3 over track, stage, key and payload. Ids stored
// in existing files depend on this recipe, so a change to it shows here.
TEST(RenderCache, ArtifactIdHashesTrackStageKeyAndPayloadOnly) {
    const ProjectStore store = memory_store();
    const auto payload = bytes_of("payload");
    const CacheArtifact base_row = expect_ok(store.put_cache(json_artifact("k", payload)));
    // The expected value is built independently of `cache_artifact_id`, which the next check then
    // ties to the same result.
    EXPECT_EQ(base_row.artifact_id,
              base::blake3_hex_concat({"voice-1", "phone_plan", "k", "payload"}));
    EXPECT_EQ(base_row.artifact_id, cache_artifact_id("voice-1", "phone_plan", "k", payload));

    // Origin, codec, provenance and pin do not enter the id.
    const CacheArtifact other_fields = expect_ok(store.put_cache(NewCacheArtifact{
        .track_id = "voice-1",
        .stage = "selected_f0",
        .cache_key = "k",
        .origin = "x",
        .codec = "ron",
        .provenance_ron = "(z)",
        .payload = payload,
        .pinned = true,
    }));
    // This row differs from the first in stage, so its id differs too, but the expected value is
    // computed without its origin, codec, provenance or pin.
    EXPECT_EQ(other_fields.artifact_id, cache_artifact_id("voice-1", "selected_f0", "k", payload));
    // Same place and payload as the first row with three other fields changed: the put replaces
    // the row, yet the id stays.
    NewCacheArtifact unpinned = json_artifact("k", payload);
    unpinned.origin = "engine";
    unpinned.codec = "utf8";
    unpinned.provenance_ron = "other";
    EXPECT_EQ(expect_ok(store.put_cache(unpinned)).artifact_id, base_row.artifact_id);

    // One letter differs and the length does not, so the id must follow the payload's content and
    // not just its size.
    const auto changed = bytes_of("paylaad");
    EXPECT_NE(expect_ok(store.put_cache(json_artifact("k", changed))).artifact_id,
              base_row.artifact_id);
    // With an empty payload the parts "a", "b" and "c" hash like the single text "abc": they are
    // joined without separators.
    const std::vector<std::uint8_t> empty;
    EXPECT_EQ(cache_artifact_id("a", "b", "c", empty), base::blake3_hex("abc"));
}

// Checks the pin rule on both ways in, the array put and the plain put, and then what a pin is
// good for: surviving an eviction that keeps nothing.
TEST(RenderCache, OnlySelectedF0MayBePinned) {
    const ProjectStore store = memory_store();
    const std::vector<float> curve{220.0f, 221.5f};
    const StoreError refused =
        expect_error(store.put_f32_cache("voice-1", "predicted_f0", "k", "engine", true, "()",
                                         std::vector<std::uint64_t>{2}, curve));
    EXPECT_EQ(refused, StoreError::invalid("only selected_f0 artifacts may be pinned"));
    // A longer name, another case and a trailing space are all refused, so the stage is compared
    // exactly and not by prefix or loosely.
    for (std::string_view stage : {"SelectedF0GuestFx", "Selected_f0", "selected_f0 "}) {
        NewCacheArtifact a = json_artifact("k", bytes_of("x"));
        a.stage = stage;
        a.pinned = true;
        EXPECT_TRUE(expect_error(store.put_cache(a)).is<StoreError::Invalid>()) << stage;
    }
    // The refusals come before anything is written.
    EXPECT_EQ(row_count(store), 0u);

    const CacheArtifact pinned = expect_ok(store.put_f32_cache(
        "voice-1", "selected_f0", "k", "engine", true, "()", std::vector<std::uint64_t>{2}, curve));
    EXPECT_TRUE(pinned.pinned);
    // Five unpinned rows under keys of their own, u0 to u4, give the eviction something to delete
    // next to the pinned row.
    for (int i = 0; i < 5; ++i) {
        expect_ok(store.put_cache(json_artifact(fmt::format("u{}", i), bytes_of("x"))));
    }
    // A limit of 0 asks for everything to go. The five unpinned rows do and are counted; the
    // pinned one stays although the limit is then exceeded by one.
    EXPECT_EQ(expect_ok(store.evict_unpinned(0)), 5u);
    EXPECT_EQ(expect_ok(store.cache_by_id(pinned.artifact_id)), pinned);
    EXPECT_EQ(row_count(store), 1u);
}

// Runs `evict_unpinned` on stores of different mixtures. The limit counts pinned rows too, but
// only unpinned ones are deleted, so the number deleted is the smaller of rows minus limit and the
// number of unpinned rows.
TEST(RenderCache, EvictionRemovesTheOldestUnpinnedRows) {
    struct Case {
        int rows;
        int pinned;  // spread evenly over the rows
        std::uint64_t keep;
        std::uint64_t deleted;
    };
    // With 300 rows and a limit of 256 the excess is 44. With 10 pinned there are 290 candidates
    // and 44 go; with 290 pinned only 10 candidates exist, so 10 go and the store stays above its
    // limit. A limit of 1000 exceeds the rows and must give 0 rather than wrap around.
    const Case cases[] = {
        {300, 10, 256, 44}, {300, 290, 256, 10}, {300, 0, 300, 0}, {300, 0, 1000, 0}, {3, 1, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} rows, {} pinned, keep {}", c.rows, c.pinned, c.keep));
        const ProjectStore store = memory_store();
        std::set<std::string> pinned_keys;
        std::vector<std::string> unpinned_keys;  // in insertion (rowid) order
        for (int i = 0; i < c.rows; ++i) {
            const std::string key = fmt::format("key-{:03}", i);
            // Pins row i where the running quotient steps up. For 10 pins in 300 rows that is i =
            // 29, 59 and so on to 299, since 29 * 10 / 300 is 0 and 30 * 10 / 300 is 1. The steps
            // add up to exactly `c.pinned`.
            const bool pin = (i * c.pinned) / c.rows != ((i + 1) * c.pinned) / c.rows;
            const auto payload = bytes_of(key);
            NewCacheArtifact a = json_artifact(key, payload);
            // All rows share the one stage that may be pinned, so pinned and unpinned rows differ
            // in nothing but the pin.
            a.stage = "selected_f0";
            a.pinned = pin;
            expect_ok(store.put_cache(a));
            (pin ? (void)pinned_keys.insert(key) : unpinned_keys.push_back(key));
        }
        // Guards the spreading formula; with another number of pins the expected deletions would
        // mean nothing.
        ASSERT_EQ(pinned_keys.size(), static_cast<std::size_t>(c.pinned));

        EXPECT_EQ(expect_ok(store.evict_unpinned(c.keep)), c.deleted);
        EXPECT_EQ(row_count(store), c.rows - c.deleted);
        // The keys are in insertion order, so the first `c.deleted` of them must be gone and the
        // rest present. This catches an eviction that deletes the right number of the wrong rows.
        for (std::size_t i = 0; i < unpinned_keys.size(); ++i) {
            const bool expected_present = i >= c.deleted;
            EXPECT_EQ(
                expect_ok(store.find_cache("voice-1", "selected_f0", unpinned_keys[i])).has_value(),
                expected_present)
                << unpinned_keys[i];
        }
        for (const std::string& key : pinned_keys) {
            EXPECT_TRUE(expect_ok(store.find_cache("voice-1", "selected_f0", key)).has_value());
        }
    }
}

// Eviction by place: the unpinned rows the caller does not keep go, in one
// transaction; pinned rows stay whatever the caller says.
TEST(RenderCache, EvictionByPlaceSparesPinnedAndKeptRows) {
    const ProjectStore store = memory_store();
    // `stays` is the expected outcome: true where the row is pinned or kept by the caller.
    struct Row {
        std::string_view track;
        std::string_view stage;
        std::string_view key;
        bool pinned;
        bool kept;  // by the caller
        bool stays;
    };
    const Row rows[] = {
        {"voice-1", "timing", "t1", false, true, true},
        {"voice-1", "timing", "t0", false, false, false},
        {"voice-1", "selected_f0", "s0", true, false, true},
        {"voice-2", "timing", "t1", false, false, false},  // another track's row of a kept key
        {"voice-2", "mel", "m1", false, true, true},
    };
    for (const Row& row : rows) {
        const auto payload = bytes_of(fmt::format("{}/{}/{}", row.track, row.stage, row.key));
        NewCacheArtifact a = json_artifact(row.key, payload);
        a.track_id = row.track;
        a.stage = row.stage;
        a.pinned = row.pinned;
        expect_ok(store.put_cache(a));
    }
    std::vector<CacheRowKey> asked;
    // The callback returns true for a row that is to stay. It also records each row it is asked
    // about, so that the test can see which ones were offered.
    const std::uint64_t evicted = expect_ok(store.evict_unpinned_unless([&](const CacheRowKey& r) {
        asked.push_back(r);
        // Compares all three parts of the place. By key alone, the "t1" row of voice-2 would be
        // kept because of the one of voice-1.
        return std::ranges::any_of(rows, [&](const Row& row) {
            return row.kept && row.track == r.track_id && row.stage == r.stage &&
                   row.key == r.cache_key;
        });
    }));
    // The two that go are t0 of voice-1 and t1 of voice-2.
    EXPECT_EQ(evicted, 2u);
    EXPECT_EQ(asked.size(), 4u);  // the pinned row is never offered
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{}/{}/{}", row.track, row.stage, row.key));
        EXPECT_EQ(expect_ok(store.find_cache(row.track, row.stage, row.key)).has_value(),
                  row.stays);
    }
    // Keeping everything is a valid answer and evicts nothing.
    EXPECT_EQ(expect_ok(store.evict_unpinned_unless([](const CacheRowKey&) { return true; })), 0u);
}

// Stores an array, reads it back and then takes the payload apart with zstd itself, so that both
// the round trip and the bytes on disk are fixed.
TEST(RenderCache, FloatArraysRoundTrip) {
    const ProjectStore store = memory_store();
    std::vector<float> mel(200);
    for (std::size_t i = 0; i < mel.size(); ++i) {
        mel[i] = -11.5f + 0.37f * static_cast<float>(i);
    }
    // Negative zero, the smallest subnormal and the largest finite value are finite and must be
    // accepted, and they are the ones a conversion or a flush to zero would alter.
    mel[3] = -0.0f;
    mel[4] = std::numeric_limits<float>::denorm_min();
    mel[5] = std::numeric_limits<float>::max();
    const std::vector<std::uint64_t> shape{2, 100};
    const CacheArtifact stored = expect_ok(
        store.put_f32_cache("voice-1", "mel", "mel:k", "engine", false, "(a: 1)", shape, mel));
    EXPECT_EQ(stored.codec, "f32le+zstd");
    EXPECT_EQ(stored.provenance_ron, array_provenance_ron(shape, "(a: 1)"));
    const std::vector<float> back = expect_ok(store.decode_f32_cache(stored.artifact_id));
    // Has to stop the test on a mismatch, because the loop below indexes both arrays by the size
    // of the first.
    ASSERT_EQ(back.size(), mel.size());
    for (std::size_t i = 0; i < mel.size(); ++i) {
        // Compares bit patterns, because -0.0f == 0.0f would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back[i]), std::bit_cast<std::uint32_t>(mel[i]));
    }

    // The payload is one frame of the little-endian values, with the content
    // size and without a checksum: what the one-shot compressor writes at
    // the same level.
    std::string raw(mel.size() * 4, '\0');
    // 200 values of four bytes make 800; a frame holding more would fail to fit, one holding less
    // would return a smaller number.
    ASSERT_EQ(ZSTD_decompress(raw.data(), raw.size(), stored.payload.data(), stored.payload.size()),
              raw.size());
    EXPECT_EQ(static_cast<std::uint8_t>(raw[0]), 0x00);  // -11.5f = 0xC1380000
    EXPECT_EQ(static_cast<std::uint8_t>(raw[2]), 0x38);
    EXPECT_EQ(static_cast<std::uint8_t>(raw[3]), 0xC1);
    EXPECT_EQ(ZSTD_getFrameContentSize(stored.payload.data(), stored.payload.size()), raw.size());
    EXPECT_EQ(stored.payload, zstd_frame(raw));

    // An empty array is a frame with empty content and the one-line shape.
    const CacheArtifact empty = expect_ok(store.put_f32_cache(
        "voice-1", "selected_f0", "e", "editor", false, "", std::vector<std::uint64_t>{}, {}));
    // No values still means a real frame, whose header declares a size of 0. An empty payload
    // would not decode as one.
    EXPECT_FALSE(empty.payload.empty());
    EXPECT_EQ(ZSTD_getFrameContentSize(empty.payload.data(), empty.payload.size()), 0u);
    EXPECT_EQ(expect_ok(store.decode_f32_cache(empty.artifact_id)), std::vector<float>{});
    EXPECT_NE(empty.provenance_ron.find("\r\n  shape: [],\r\n"), std::string::npos);
}

// Puts NaN and both infinities in the middle of otherwise good values, where a check of the first
// or last element would miss them.
TEST(RenderCache, NonFiniteValuesAreRefusedBeforeWriting) {
    const ProjectStore store = memory_store();
    for (const float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        const std::vector<float> values{1.0f, bad, 2.0f};
        EXPECT_EQ(expect_error(store.put_f32_cache("voice-1", "predicted_f0", "k", "engine", false,
                                                   "", std::vector<std::uint64_t>{3}, values)),
                  StoreError::invalid("array contains non-finite f32"));
        // The encoder refuses on its own with the same error, so callers that use it without a
        // store get the same rule.
        EXPECT_EQ(expect_error(encode_f32_zstd(values)),
                  StoreError::invalid("array contains non-finite f32"));
    }
    EXPECT_EQ(row_count(store), 0u);
}

TEST(RenderCache, ArraysTheReaderWouldRefuseAreNeverStored) {
    const ProjectStore store = memory_store();
    const float value = 0.0f;
    // Never read: the length is refused first.
    const std::span<const float> too_long(&value, kMaxDecodedArrayBytes / 4 + 1);
    // The limit of 1073741824 bytes holds 268435456 values, and the span claims one more. The
    // shape gives the same count, so the length is the only thing wrong with the call. The numbers
    // are spelled out in the text, so changing the limit means changing this message.
    EXPECT_EQ(
        expect_error(store.put_f32_cache("voice-1", "mel", "k", "engine", false, "",
                                         std::vector<std::uint64_t>{too_long.size()}, too_long)),
        StoreError::invalid("array of 268435457 values exceeds 1073741824 bytes"));
    EXPECT_EQ(row_count(store), 0u);
}

// Stores payloads that cannot be decoded and checks the message for each. `put_cache` accepts them
// as they are; it is `decode_f32_cache` that finds the fault and names the artifact.
TEST(RenderCache, UndecodableArraysAreCorrupt) {
    // A small limit lets the oversized cases stay small.
    constexpr std::size_t kCap = 4096;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Eight bytes hold two values, 0.0 and then NaN, so the check has to go past the first one.
    std::string nan_bytes(8, '\0');
    std::memcpy(nan_bytes.data() + 4, &nan, 4);
    // Sixteen zero bytes are four good values. The two damaged frames start from this one, so each
    // fails only for the byte taken away or added.
    const auto valid = zstd_frame(std::string(16, '\0'));
    auto truncated = valid;
    truncated.pop_back();
    // A byte after a complete frame must make the payload corrupt instead of being ignored; zstd
    // reads it as the start of another frame.
    auto trailing = valid;
    trailing.push_back(0x00);

    struct Case {
        std::string name;
        std::string codec;
        std::vector<std::uint8_t> payload;
        std::string message;
    };
    // The two oversized cases need different checks. One frame declares 4100 bytes, four over the
    // limit, and can be refused from its header; the other holds 1 MiB and declares nothing, so it
    // is stopped only by counting while decoding.
    const std::vector<Case> cases = {
        {"other codec", "json", bytes_of("[1.0]"), "unexpected codec `json`"},
        {"ten bytes", "f32le+zstd", zstd_frame("0123456789"),
         "decoded byte length 10 is not a multiple of four"},
        {"nan", "f32le+zstd", zstd_frame(nan_bytes), "decoded array contains non-finite f32"},
        {"not zstd", "f32le+zstd", bytes_of("plain text"), "Unknown frame descriptor"},
        {"truncated", "f32le+zstd", truncated, "truncated zstd frame"},
        {"trailing byte", "f32le+zstd", trailing, "Unknown frame descriptor"},
        {"declared bomb", "f32le+zstd", zstd_frame(std::string(kCap + 4, '\0')),
         "decoded array exceeds 4096 bytes"},
        {"streamed bomb", "f32le+zstd", zstd_frame_without_size(std::string(1 << 20, '\0')),
         "decoded array exceeds 4096 bytes"},
    };
    const ProjectStore store = memory_store();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name is the key, so each case gets its own row and its own id for the message.
        NewCacheArtifact a = json_artifact(c.name, c.payload);
        a.codec = c.codec;
        const CacheArtifact stored = expect_ok(store.put_cache(a));
        const StoreError error = expect_error(store.decode_f32_cache(stored.artifact_id, kCap));
        EXPECT_EQ(error.display(),
                  StoreError::corrupt("array", stored.artifact_id, c.message).display());
        EXPECT_EQ(expect_ok(store.cache_by_id(stored.artifact_id)), stored);  // left unchanged
    }
    // Exactly at the cap decodes.
    const auto at_cap = decode_f32_zstd(zstd_frame(std::string(kCap, '\0')), kCap);
    ASSERT_TRUE(at_cap.has_value());
    // 4096 bytes are 1024 values, so the limit itself is allowed and only sizes above it are
    // refused.
    EXPECT_EQ(at_cap->size(), kCap / 4);
    // An id that no row has is NotFound and not a corrupt array.
    EXPECT_EQ(expect_error(store.decode_f32_cache("0123")),
              StoreError::not_found("artifact `0123`"));
}

// SQLite lets a column hold a value of another type, so a row can carry text where the payload's
// blob belongs. Reading it must fail and not convert.
TEST(RenderCache, WrongColumnTypeIsSql) {
    const ProjectStore store = memory_store();
    // The values are given by position, so a change to the columns of `track_cache` has to be
    // followed here.
    expect_ok(store.connection().execute(
        "INSERT INTO track_cache VALUES ('voice-1', 'mel', 'k', 'id', 'o', 0, 'json', 'p', "
        "'text, not a blob')"));
    EXPECT_TRUE(expect_error(store.find_cache("voice-1", "mel", "k")).is<StoreError::Sql>());
    // The id and the head do not return the payload, yet they refuse the row just as the full
    // lookup does, so a caller cannot be told that an artifact exists which it then cannot read.
    EXPECT_TRUE(expect_error(store.find_cache_id("voice-1", "mel", "k")).is<StoreError::Sql>());
    EXPECT_TRUE(expect_error(store.find_cache_head("voice-1", "mel", "k")).is<StoreError::Sql>());
    EXPECT_TRUE(expect_error(store.cache_by_id("id")).is<StoreError::Sql>());
}

// Fixes the provenance text to the byte: CRLF line ends, two-space indents, a comma after each
// item and the details as an escaped string. In the details both kinds of quote get a backslash,
// the newline becomes \n and the combining accent is written as its code point.
TEST(RenderCache, ProvenanceText) {
    const std::string details = "say \"hi\", it's\nca\xcc\x81";  // c + U+0301
    EXPECT_EQ(array_provenance_ron(std::vector<std::uint64_t>{2, 100}, details),
              "(\r\n"
              "  dtype: \"f32_le\",\r\n"
              "  shape: [\r\n"
              "    2,\r\n"
              "    100,\r\n"
              "  ],\r\n"
              "  details_ron: \"say \\\"hi\\\", it\\'s\\nca\\u{301}\",\r\n"
              ")");
    // Without dimensions the list closes on its own line instead of opening a block.
    EXPECT_EQ(array_provenance_ron({}, details),
              "(\r\n"
              "  dtype: \"f32_le\",\r\n"
              "  shape: [],\r\n"
              "  details_ron: \"say \\\"hi\\\", it\\'s\\nca\\u{301}\",\r\n"
              ")");
}

TEST(RenderCache, ContentCacheKey) {
    // The explicit length of 25 is 18 characters, the NUL and 6 more. Without it the view would
    // end at the NUL and leave out the second part.
    EXPECT_EQ(content_cache_key("preview_definition", "(a: 1)"),
              base::blake3_hex(std::string_view("preview_definition\0(a: 1)", 25)));
    EXPECT_EQ(content_cache_key("", ""), base::blake3_hex(std::string_view("\0", 1)));
    // The NUL between the parts is what tells these two apart; joined directly, both would read
    // "abc".
    EXPECT_NE(content_cache_key("ab", "c"), content_cache_key("a", "bc"));
}

// A store in memory has no file to measure, so both sizes are 0 while the count of evicted rows is
// still real: one of two goes, then none.
TEST(RenderCache, CompactionInMemoryReportsZeroSizes) {
    const ProjectStore store = memory_store();
    expect_ok(store.put_cache(json_artifact("a", bytes_of("x"))));
    expect_ok(store.put_cache(json_artifact("b", bytes_of("y"))));
    EXPECT_EQ(expect_ok(store.compact_cache(1)), (CacheCompaction{1, 0, 0}));
    EXPECT_EQ(expect_ok(store.compact_cache(1)), (CacheCompaction{0, 0, 0}));
}

// Fills a file with 3000 arrays, keeps 10 and compares the reported sizes with the ones the file
// system gives.
TEST(RenderCache, CompactionShrinksAProjectFile) {
    ScratchFolder dir;
    const fs::path path = dir / "song.velmora";
    const ProjectStore store = open_store(path);
    std::vector<float> curve(1000);
    expect_ok(store.connection().execute("BEGIN"));  // one commit for the set-up
    for (int i = 0; i < 3000; ++i) {
        for (std::size_t j = 0; j < curve.size(); ++j) {
            // Each row gets a curve of its own. The values stay below 100003, which a float holds
            // exactly, and the largest intermediate sum is about 128 million, well inside an int.
            curve[j] = static_cast<float>((i * 7919 + static_cast<int>(j) * 104729) % 100003);
        }
        expect_ok(store.put_f32_cache("voice-1", "predicted_f0", fmt::format("k{}", i), "engine",
                                      false, "", std::vector<std::uint64_t>{curve.size()}, curve));
    }
    expect_ok(store.connection().execute("COMMIT"));
    // Moves what the journal still holds into the file, so that the size measured next covers all
    // the rows and can equal `size_before`.
    expect_ok(store.checkpoint());
    const std::uint64_t size_on_disk = fs::file_size(path);
    // Without automatic checkpoints, only the compaction's own checkpoint
    // can bring the vacuumed pages from the journal into the file.
    expect_ok(store.connection().execute("PRAGMA wal_autocheckpoint = 0"));

    const CacheCompaction result = expect_ok(store.compact_cache(10));
    EXPECT_EQ(result.rows_evicted, 2990u);
    EXPECT_EQ(result.size_before, size_on_disk);
    // One row in 300 is left, so a tenth of the old size leaves ample room for the schema and
    // partly filled pages.
    EXPECT_LT(result.size_after, result.size_before / 10);
    // The reported size must be the file's size after the final checkpoint, not one computed
    // before it.
    EXPECT_EQ(result.size_after, fs::file_size(path));
    EXPECT_EQ(row_count(store), 10u);

    // Another connection reads the compacted file.
    RawDb raw(path);
    EXPECT_EQ(raw.integer("SELECT COUNT(*) FROM track_cache"), 10);
}

}  // namespace
}  // namespace velmora::store
