#pragma once

// The cache keys of the rendered stages of a voice track, the digest of an F0
// curve and the provenance text of stage artifacts. A key is the lower-case
// hex BLAKE3 digest of a list of parts; each stage's key holds the keys of the
// stages it was made from, so a change anywhere upstream changes every later
// key. The editor links this code to find rendered stems itself, so every
// byte here (part order, texts, separators, hex case) is part of the stored
// project format.
//
// The editor reaches them through engine/studio's `current_stem_cache_keys`, which walks the
// studio's own stage chain (definition preparation, fingerprint guard, timed-score read, F0
// check), so the editor links `quorvantel_studio`. The post-pitch part of a key is the engine's
// hook chain's own key, which the caller passes in.

#include <cstddef>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "velmora/store/audio.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"
#include "velmora/track/stage_texts.hpp"

namespace velmora::stage_keys {

using studio::Stage;

// ---- the artifact table -----------------------------------------------------

// The stage and codec texts of the render cache are the one table in
// velmora/track/stage_texts.hpp.

// Origins: the stage chain, and the F0 regeneration from a cursor.
inline constexpr std::string_view kEngineOrigin = "quorvantel";
inline constexpr std::string_view kRegenerateOrigin = "regenerate_from_cursor";

// Stems are mono clips of their voice track; the mix is a stereo clip filed
// under a track id of its own.
inline constexpr store::AudioRole kStemRole = store::AudioRole::Stem;
inline constexpr store::AudioRole kMixRole = store::AudioRole::Mix;
inline constexpr std::string_view kMixTrackId = "__mix__";

// ---- fixed key parts --------------------------------------------------------

// Versions the frame layout of the engine rows every stage is built on.
inline constexpr std::string_view kEngineRowsLayout = "unsplit_engine_rows_v2_exact_frame_ticks";
// Versions the rules by which the engine's score cuts and aligns acoustic
// rows (quorvantel/score/acoustic.hpp); any deliberate change to those rules
// changes this text.
inline constexpr std::string_view kAcousticRowsVersion =
    "private_authored_note_rows_v7_post_slur_owner_boundary";
// Versions the rules by which the selected F0 is made from the predicted one.
inline constexpr std::string_view kPitchSelectionVersion = "pitch_selection_v6_no_authored_f0";

// ---- keys --------------------------------------------------------------------

// BLAKE3 over every part followed by one NUL byte (the last one too), as 64
// lower-case hex digits. An empty list hashes no bytes.
std::string hash_parts(std::span<const std::string_view> parts);
std::string hash_parts(std::initializer_list<std::string_view> parts);

// The stage's text in the render cache and in its keys ("timing",
// "predicted_f0", ...).
std::string_view stage_text(Stage stage);

// The key of one rendered stage: the stage text, the engine version, the row
// layout, `threads` in decimal, the stage's provider as written (timing,
// pitch for both F0 stages, melspec, vocoder; `provider` when the stage's own
// field is absent, and for stages without a provider field of their own), the
// acoustic-rows version except for Timing, `runtime_id` and
// `runtime_version` when present (an empty one is an empty part), the pitch
// seed for PredictedF0 only, then `extra` in order.
std::string stage_key(Stage stage, const track::VocalTrackDefinition& definition,
                      std::span<const std::string_view> extra);

// T: Timing over the engine-score key and the voice-model fingerprint.
std::string timing_source_key(const track::VocalTrackDefinition& definition,
                              std::string_view fingerprint);
// P: PredictedF0 over T and the fingerprint.
std::string predicted_f0_source_key(const track::VocalTrackDefinition& definition,
                                    std::string_view fingerprint);
// The key the selected-F0 stage stores under: "selected_f0", the engine
// version, the selection version, P, the predicted artifact's id and
// `post_pitch_key`, the definition's post-pitch hook key (the engine's
// `hooks::post_pitch_cache_key_from_definition`, worked out by the caller
// because the hook chain is engine code); not a stage_key.
std::string selected_f0_source_key(std::string_view predicted_key,
                                   std::string_view predicted_artifact_id,
                                   std::string_view post_pitch_key);
// M: Mel over T, S and the fingerprint, where S is the selected-F0 key as
// the later stages see it (selected_f0_key_for_later_stages).
std::string mel_source_key(const track::VocalTrackDefinition& definition,
                           std::string_view fingerprint, std::string_view selected_key);
// The stem key: Stem over T, S, M and the fingerprint.
std::string stem_source_key(const track::VocalTrackDefinition& definition,
                            std::string_view fingerprint, std::string_view selected_key,
                            std::string_view mel_key);

// The same keys over the keys they contain, worked out once by the caller:
// `engine_score_key` is the definition's engine_score_cache_key, `timing_key`
// its T over the same fingerprint. Byte for byte the keys above.
std::string timing_key_over(const track::VocalTrackDefinition& definition,
                            std::string_view engine_score_key, std::string_view fingerprint);
std::string predicted_f0_key_over(const track::VocalTrackDefinition& definition,
                                  std::string_view timing_key, std::string_view fingerprint);
std::string mel_key_over(const track::VocalTrackDefinition& definition, std::string_view timing_key,
                         std::string_view selected_key, std::string_view fingerprint);
std::string stem_key_over(const track::VocalTrackDefinition& definition,
                          std::string_view timing_key, std::string_view selected_key,
                          std::string_view mel_key, std::string_view fingerprint);

// The key of an F0 curve: BLAKE3 over "selected_f0", one NUL byte and each
// value's IEEE bit pattern as four little-endian bytes, bit for bit (0.0 and
// -0.0 differ).
std::string f32_values_key(std::span<const float> values);

// The provenance of a stage artifact:
// (parents:["a","b"],engine_version:"0.1.0-beta.1",), the ids written as
// they are (they are hex digests).
std::string parents_ron(std::span<const std::string_view> parent_ids);
std::string parents_ron(std::initializer_list<std::string_view> parent_ids);

// S, the selected-F0 key that the mel, stem and mix stages build on, shared
// by the engine and the editor so that both find the same stems:
// - a definition naming a pinned `selected_f0_artifact` gives the
//   f32_values_key of that curve, loaded by `load_pinned(artifact id)`;
// - otherwise `find_predicted(predicted_key)` looks the predicted-F0 artifact
//   up and S = selected_f0_source_key(predicted_key, A, post_pitch_key()),
//   where A is the found artifact's id, or predicted_key itself when there is
//   none, and `post_pitch_key()` gives the definition's post-pitch hook key
//   (asked for only here, since the hook chain is resolved to key it).
// `find_predicted` returns std::expected<std::optional<std::string>, E> (the
// artifact id) and `load_pinned` std::expected<std::vector<float>, E> with one
// error type E, which is what a failure returns.
template <class FindPredicted, class LoadPinned, class PostPitchKey>
auto selected_f0_key_for_later_stages(const track::VocalTrackDefinition& definition,
                                      std::string_view predicted_key,
                                      FindPredicted&& find_predicted, LoadPinned&& load_pinned,
                                      PostPitchKey&& post_pitch_key)
    -> std::expected<std::string,
                     typename std::invoke_result_t<FindPredicted&, std::string_view>::error_type> {
    using Found = std::invoke_result_t<FindPredicted&, std::string_view>;
    using Loaded = std::invoke_result_t<LoadPinned&, std::string_view>;
    using Error = typename Found::error_type;
    static_assert(std::is_same_v<Found, std::expected<std::optional<std::string>, Error>>);
    static_assert(std::is_same_v<Loaded, std::expected<std::vector<float>, Error>>);
    static_assert(std::is_same_v<std::invoke_result_t<PostPitchKey&>, std::string>);

    if (definition.selected_f0_artifact.has_value()) {
        Loaded values =
            std::invoke(load_pinned, std::string_view(*definition.selected_f0_artifact));
        if (!values.has_value()) {
            return std::unexpected(std::move(values.error()));
        }
        return f32_values_key(*values);
    }
    Found found = std::invoke(find_predicted, predicted_key);
    if (!found.has_value()) {
        return std::unexpected(std::move(found.error()));
    }
    const std::string_view source = found->has_value() ? std::string_view(**found) : predicted_key;
    return selected_f0_source_key(predicted_key, source, std::invoke(post_pitch_key));
}

}  // namespace velmora::stage_keys
