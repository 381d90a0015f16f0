/*
 * Pins the exact bytes behind the stage keys, so that a change of part order, text or separator
 * fails a test. Expected keys are mostly built by nul_joined and oracle, which join all the bytes
 * before hashing and so share none of PartFeeder's buffering. worked_example supplies the base
 * definition, which the tests copy and alter one or a few fields at a time. The chain helper runs
 * timing, predicted F0, selected F0, mel and stem in that order, to show how far a change travels.
 * Callbacks with fixed answers stand in for the artifact lookups.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/base/hash.hpp"
#include "velmora/stage_keys/stage_keys.hpp"

namespace velmora::stage_keys {
namespace {

using track::VocalTrackDefinition;
using namespace std::literals;

// The oracle: the parts written out by hand, each followed by NUL, hashed in
// one call.
std::string nul_joined(std::initializer_list<std::string_view> parts) {
    std::string bytes;
    for (std::string_view part : parts) {
        bytes += part;
        bytes += '\0';
    }
    return bytes;
}

std::string oracle(std::initializer_list<std::string_view> parts) {
    return velmora::base::blake3_hex(nul_joined(parts));
}

const std::string kFingerprint(64, 'f');
// These texts are written out again instead of being read from the library, so changing one there
// fails the tests here.
constexpr std::string_view kVersion = "0.1.0-beta.1";
constexpr std::string_view kLayout = "unsplit_engine_rows_v2_exact_frame_ticks";
constexpr std::string_view kRows = "private_authored_note_rows_v7_post_slur_owner_boundary";

// threads 4, provider cpu, pitch_provider cuda, seed 7, nothing else set.
VocalTrackDefinition worked_example() {
    VocalTrackDefinition d;
    d.threads = 4;
    d.provider = "cpu";
    d.pitch_provider = "cuda";
    d.pitch_seed = 7;
    return d;
}

TEST(stage_keys, HashPartsTerminatesEveryPart) {
    // Digests from an independent BLAKE3 tool over the same bytes.
    EXPECT_EQ(hash_parts({"abc"}),
              "960c08df92e4b6652918bbc41593191cc313c212ffa49cd9acad649af3c2e45b");
    // Without terminators this would hash the same bytes as the list {"abc"} and give the same
    // digest.
    EXPECT_EQ(hash_parts({"a", "bc"}),
              "9911a7ae6567fd584db9c3ee5e90492ca7c38065d579f0208eb6a256063c5da9");
    // An empty list gives the BLAKE3 digest of empty input.
    EXPECT_EQ(hash_parts({}), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    // The sv suffix keeps the NUL inside the text; as a plain C string it would end after "abc".
    EXPECT_EQ(hash_parts({"abc"}), velmora::base::blake3_hex("abc\0"sv));
    // Empty parts still count: two of them leave two NUL bytes.
    EXPECT_EQ(hash_parts({"", ""}), velmora::base::blake3_hex("\0\0"sv));

    // Parts that fill, cross and outgrow the feeding buffer.
    const std::string a(1023, 'a');
    // With its NUL, the 1023-byte part fills the 1024-byte buffer exactly. The 1024-byte part
    // fills it alone, so its NUL needs a flush first. The 3000-byte part never fits and goes
    // straight to the hasher, after whatever was pending.
    const std::string b(1024, 'b');
    const std::string c(3000, 'c');
    for (const auto& parts : std::vector<std::vector<std::string_view>>{
             {a}, {a, "x"}, {b}, {b, b}, {"x", c, "y"}, {c, a, b, c}}) {
        std::string bytes;
        for (std::string_view part : parts) {
            bytes += part;
            bytes += '\0';
        }
        EXPECT_EQ(hash_parts(parts), velmora::base::blake3_hex(bytes)) << parts.size();
        // Here six definition parts come before the same lists, so the long parts meet the buffer
        // at a different offset than in hash_parts.
        EXPECT_EQ(stage_key(Stage::Mel, worked_example(), parts),
                  velmora::base::blake3_hex(
                      nul_joined({"mel", kVersion, kLayout, "4", "cpu", kRows}) + bytes));
    }
}

TEST(stage_keys, WorkedExampleTimingAndPredictedParts) {
    const VocalTrackDefinition d = worked_example();
    const std::string e = d.engine_score_cache_key();
    // Timing has no provider of its own here, so it takes "cpu", and its list has no rows version.
    const std::string t = oracle({"timing", kVersion, kLayout, "4", "cpu", e, kFingerprint});
    EXPECT_EQ(timing_source_key(d, kFingerprint), t);
    // The seed 7 stands after the rows version and before T, and the provider is now "cuda".
    EXPECT_EQ(
        predicted_f0_source_key(d, kFingerprint),
        oracle({"predicted_f0", kVersion, kLayout, "4", "cuda", kRows, "7", t, kFingerprint}));

    VocalTrackDefinition with_runtime = d;
    with_runtime.runtime_id = "ort";
    with_runtime.runtime_version = "1.24.1";
    const std::string rt =
        oracle({"timing", kVersion, kLayout, "4", "cpu", "ort", "1.24.1", e, kFingerprint});
    // The runtime texts follow the provider for Timing. For PredictedF0 they stand between the
    // rows version and the seed, and they count a second time through the changed timing key rt.
    EXPECT_EQ(timing_source_key(with_runtime, kFingerprint), rt);
    EXPECT_EQ(predicted_f0_source_key(with_runtime, kFingerprint),
              oracle({"predicted_f0", kVersion, kLayout, "4", "cuda", kRows, "ort", "1.24.1", "7",
                      rt, kFingerprint}));
}

TEST(stage_keys, LaterStagesTakeTheirOwnProviderAndTheRowsVersion) {
    VocalTrackDefinition d = worked_example();
    d.melspec_provider = "dml";
    const std::string t = timing_source_key(d, kFingerprint);
    const std::string p = predicted_f0_source_key(d, kFingerprint);
    const std::string a(64, 'a');
    const std::string h = "pitch-expression@1.0.0:" + std::string(64, 'e');
    const std::string s = selected_f0_source_key(p, a, h);
    // The selected-F0 key has its own short list: no layout, threads or provider, only the
    // selection version and the three texts passed in.
    EXPECT_EQ(s, oracle({"selected_f0", kVersion, "pitch_selection_v6_no_authored_f0", p, a, h}));
    const std::string m = mel_source_key(d, kFingerprint, s);
    EXPECT_EQ(m, oracle({"mel", kVersion, kLayout, "4", "dml", kRows, t, s, kFingerprint}));
    // No vocoder provider: the stem falls back to `provider`.
    EXPECT_EQ(stem_source_key(d, kFingerprint, s, m),
              oracle({"stem", kVersion, kLayout, "4", "cpu", kRows, t, s, m, kFingerprint}));
    // The SelectedF0 stage key reads the pitch provider, as PredictedF0 does.
    EXPECT_EQ(stage_key(Stage::SelectedF0, d, {}),
              oracle({"selected_f0", kVersion, kLayout, "4", "cuda", kRows}));
}

TEST(stage_keys, DefinitionTextsAreWrittenAsStored) {
    VocalTrackDefinition d = worked_example();
    d.threads = 12;
    // Upper case and the trailing space must come through untouched; trimming or folding the text
    // would change the key.
    d.provider = "CUDA ";
    d.pitch_provider.reset();
    d.runtime_version = "";
    const std::array<std::string_view, 1> extra{"x"};
    // The absent runtime_id adds nothing, while the empty runtime_version adds the one empty part
    // before "x". The provider is not normalised.
    EXPECT_EQ(stage_key(Stage::Timing, d, extra),
              oracle({"timing", kVersion, kLayout, "12", "CUDA ", "", "x"}));
    // Zero is written as the digit "0", not as an empty part. With pitch_provider reset,
    // PredictedF0 falls back to "CUDA " as well.
    d.threads = 0;
    EXPECT_EQ(stage_key(Stage::PredictedF0, d, {}),
              oracle({"predicted_f0", kVersion, kLayout, "0", "CUDA ", kRows, "", "7"}));
}

TEST(stage_keys, AbsentRuntimeAddsNoPart) {
    VocalTrackDefinition absent = worked_example();
    VocalTrackDefinition empty = absent;
    empty.runtime_id = "";
    for (const Stage stage : {Stage::Timing, Stage::PredictedF0, Stage::Mel, Stage::Stem}) {
        // The two lists differ by a single NUL byte, the terminator of the empty runtime_id.
        EXPECT_NE(stage_key(stage, absent, {}), stage_key(stage, empty, {}));
    }
    EXPECT_NE(timing_source_key(absent, kFingerprint), timing_source_key(empty, kFingerprint));
}

TEST(stage_keys, ProviderFieldsReachOnlyTheirStages) {
    const VocalTrackDefinition base = [] {
        VocalTrackDefinition d = worked_example();
        d.pitch_provider.reset();
        return d;
    }();
    const std::string t = timing_source_key(base, kFingerprint);
    const std::string p = predicted_f0_source_key(base, kFingerprint);

    VocalTrackDefinition same_timing = base;
    // This equals the fallback provider, so the key cannot tell a text set on the stage from one
    // taken from provider.
    same_timing.timing_provider = "cpu";
    EXPECT_EQ(timing_source_key(same_timing, kFingerprint), t);
    EXPECT_EQ(predicted_f0_source_key(same_timing, kFingerprint), p);

    VocalTrackDefinition pitch = base;
    pitch.pitch_provider = "cuda";
    // The pitch provider must not reach T, or changing it would also render the timing again.
    // PredictedF0 goes from "cpu" to "cuda" and gets a new key.
    EXPECT_EQ(timing_source_key(pitch, kFingerprint), t);
    EXPECT_NE(predicted_f0_source_key(pitch, kFingerprint), p);
}

// A post-pitch hook key as the engine's hook chain writes it.
constexpr std::string_view kHooks =
    "pitch-expression@1.0.0:caf54833ab8ce91accf29f2e1d091977d9c78947f7d2bf577a164718b0ffe048";

// The whole chain as the mel and stem stages see it.
struct Chain {
    std::string t, p, s, m, stem;
};

// Whichever callback runs ignores the key it is given. predicted_id counts only when the
// definition pins no curve, and pinned only when it does.
Chain chain(const VocalTrackDefinition& d, const std::optional<std::string>& predicted_id,
            const std::vector<float>& pinned) {
    Chain c;
    c.t = timing_source_key(d, kFingerprint);
    c.p = predicted_f0_source_key(d, kFingerprint);
    auto s = selected_f0_key_for_later_stages(
        d, c.p,
        [&](std::string_view) -> std::expected<std::optional<std::string>, int> {
            return predicted_id;
        },
        [&](std::string_view) -> std::expected<std::vector<float>, int> { return pinned; },
        [] { return std::string(kHooks); });
    // Neither callback returns an error here, so the empty fallback is not used.
    c.s = s.value_or("");
    c.m = mel_source_key(d, kFingerprint, c.s);
    c.stem = stem_source_key(d, kFingerprint, c.s, c.m);
    return c;
}

TEST(stage_keys, SeedReachesEveryStageAfterTiming) {
    VocalTrackDefinition seeded = worked_example();
    seeded.pitch_seed = 8;

    // No predicted artifact is found, so S is built with P in both places. The seed change from 7
    // to 8 enters at P and passes from there into S, M and the stem key.
    const Chain a = chain(worked_example(), std::nullopt, {});
    const Chain b = chain(seeded, std::nullopt, {});
    EXPECT_EQ(a.t, b.t);
    EXPECT_NE(a.p, b.p);
    EXPECT_NE(a.s, b.s);
    EXPECT_NE(a.m, b.m);
    EXPECT_NE(a.stem, b.stem);

    // A pinned curve cuts the seed off the later stages.
    VocalTrackDefinition pinned = worked_example();
    pinned.selected_f0_artifact = std::string(64, 'c');
    VocalTrackDefinition pinned_seeded = pinned;
    pinned_seeded.pitch_seed = 8;
    const std::vector<float> curve{0.0F, 220.0F, 221.5F};
    const Chain c = chain(pinned, std::nullopt, curve);
    const Chain d = chain(pinned_seeded, std::nullopt, curve);
    EXPECT_EQ(c.t, d.t);
    // P still depends on the seed, but S now comes from the curve's values alone, so M and the
    // stem key stay equal.
    EXPECT_NE(c.p, d.p);
    EXPECT_EQ(c.s, d.s);
    EXPECT_EQ(c.m, d.m);
    EXPECT_EQ(c.stem, d.stem);
}

TEST(stage_keys, LaterSelectedKeyRule) {
    VocalTrackDefinition d = worked_example();
    const std::string p = predicted_f0_source_key(d, kFingerprint);
    const std::string found(64, 'b');
    std::vector<std::string> asked;
    std::vector<std::string> loaded;
    // Records each lookup, then gives one of three results: an error for "fails", the artifact id
    // for p, and no artifact for another key.
    auto find = [&](std::string_view key) -> std::expected<std::optional<std::string>, int> {
        asked.emplace_back(key);
        if (key == "fails") {
            return std::unexpected(1);
        }
        return key == p ? std::optional<std::string>(found) : std::nullopt;
    };
    auto load = [&](std::string_view id) -> std::expected<std::vector<float>, int> {
        loaded.emplace_back(id);
        if (id == "broken") {
            return std::unexpected(2);
        }
        return std::vector<float>{100.0F, 0.0F};
    };

    // The hook key is worked out only for a curve that is not pinned.
    int keyed = 0;
    auto hooks = [&] {
        ++keyed;
        return std::string(kHooks);
    };

    EXPECT_EQ(selected_f0_key_for_later_stages(d, p, find, load, hooks),
              selected_f0_source_key(p, found, kHooks));
    const std::string other(64, 'd');
    // With no artifact under this key, the key itself takes the artifact id's place, so it is
    // hashed twice.
    EXPECT_EQ(selected_f0_key_for_later_stages(d, other, find, load, hooks),
              selected_f0_source_key(other, other, kHooks));
    // A failed lookup is returned as it is, before the hook key is asked for. That is why keyed is
    // 2 after three calls.
    EXPECT_EQ(selected_f0_key_for_later_stages(d, "fails", find, load, hooks),
              (std::expected<std::string, int>(std::unexpected(1))));
    EXPECT_EQ(asked, (std::vector<std::string>{p, other, "fails"}));
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(keyed, 2);

    asked.clear();
    d.selected_f0_artifact = "pinned-id";
    const std::vector<float> curve{100.0F, 0.0F};
    // The pinned id serves only to load the curve; the result depends on the loaded values and on
    // neither the id nor p.
    EXPECT_EQ(selected_f0_key_for_later_stages(d, p, find, load, hooks), f32_values_key(curve));
    d.selected_f0_artifact = "broken";
    // A pinned curve that fails to load gives the error and does not fall back to the predicted
    // F0, so asked stays empty.
    EXPECT_EQ(selected_f0_key_for_later_stages(d, p, find, load, hooks),
              (std::expected<std::string, int>(std::unexpected(2))));
    EXPECT_EQ(loaded, (std::vector<std::string>{"pinned-id", "broken"}));
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(keyed, 2);
}

TEST(stage_keys, CurveKeyHashesBitPatterns) {
    // An empty curve still hashes the name and its NUL, twelve bytes in all.
    EXPECT_EQ(f32_values_key({}),
              "4cbe912226365d7463032ceaea2a0a64a8d13f8a5a12ff0accac69b960b52a99");
    const std::vector<float> positive{0.0F};
    const std::vector<float> negative{-0.0F};
    // The two zeros compare equal as floats, but -0.0 has its sign bit set, so its last byte is
    // 0x80 instead of 0x00.
    EXPECT_NE(f32_values_key(positive), f32_values_key(negative));
    // 1.0 = 0x3F800000 and 440.0 = 0x43DC0000, least significant byte first.
    const std::vector<float> two{1.0F, 440.0F};
    // The first NUL ends the name and the next eight bytes are the two floats. No NUL follows the
    // last value.
    EXPECT_EQ(f32_values_key(two),
              velmora::base::blake3_hex("selected_f0\0\x00\x00\x80\x3F\x00\x00\xDC\x43"sv));
    EXPECT_EQ(f32_values_key(negative),
              velmora::base::blake3_hex("selected_f0\0\x00\x00\x00\x80"sv));
}

TEST(stage_keys, ParentsProvenance) {
    // Without parents the brackets stay, and the comma after the engine version is still written.
    EXPECT_EQ(parents_ron({}), R"((parents:[],engine_version:"0.1.0-beta.1",))");
    EXPECT_EQ(parents_ron({"p", "q"}), R"((parents:["p","q"],engine_version:"0.1.0-beta.1",))");
}

}  // namespace
}  // namespace velmora::stage_keys
