#pragma once

// A voice's F0 effects from plugin packages, as the render jobs run them in
// the editor: the voice's runnable layers, the per-frame context they
// receive, their run over an F0 buffer, and the cache keys of the result.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/language/score.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/plugins/host/post_pitch_layers.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::workers::jobs {

// One phone of a run: its phoneme and full-context label (absent when empty),
// its start and end (100 ns units) and the pitch of its note (0 without one).
using GuestPhone = plugin::LabelSummary;

// The per-frame context of a guest run.
struct GuestContext {
    std::vector<float> score_f0;                       // Hz of the frame's note, else 0
    std::vector<std::int64_t> alignment;               // 1-based phone; below 1: none
    std::vector<GuestPhone> phones;                    // one per phone
    std::vector<std::optional<std::string>> note_ids;  // the frame's phone's note id

    // The view run_post_pitch reads: 10 ms frames, unvoiced frames kept.
    [[nodiscard]] plugins::host::PostPitchView view() const;

    bool operator==(const GuestContext&) const = default;
};

// One phone's start and end in the engine's timing, 100 ns units.
using PhoneTime = std::pair<std::int64_t, std::int64_t>;

// 440 * 2^((midi - 69) / 12) in double precision, as a float.
[[nodiscard]] float note_hz(std::uint8_t midi);

// The labels of a timing text: one per line that is not blank (a line feed
// ends a line, a carriage return before it is dropped), each the fields after
// the first two joined by single spaces (empty with two fields or fewer).
[[nodiscard]] std::vector<std::string> guest_labels(std::string_view timing_text);

// The context of `frame_count` frames over n phones; nothing when there are
// no frames or no phones, when the three lists are not all of length n, or
// when the phone durations cannot be aligned to the frames (a phone of zero
// length, for one).
[[nodiscard]] std::optional<GuestContext> build_guest_context(
    std::span<const PhoneTime> phone_times, std::span<const language::EngineRow> rows,
    std::span<const std::string> labels, std::uint64_t frame_count);

// The runnable layers of a definition, over the plugin registry read anew
// from the application's plugins folder. A package's describe script runs
// once per process for the same bytes (store::DescribeMemo).
[[nodiscard]] std::vector<plugins::host::GuestLayer> resolve_guest_layers(
    const track::VocalTrackDefinition& definition);

// Runs the definition's layers over `f0` in place. Success also when there
// are no layers or no context could be built (then `f0` is unchanged); a
// failed run answers run_post_pitch's text.
[[nodiscard]] std::expected<void, std::string> apply_guest_post_pitch(
    const track::VocalTrackDefinition& definition, std::span<const PhoneTime> phone_times,
    std::span<const std::string> labels, std::span<const language::EngineRow> rows,
    std::span<float> f0);

// The key of a chain of layers: each layer as its package id, the key of its
// entry script, its files ("name:" and the file's key, joined by ",") and its
// parameters as one compact JSON object, with nothing between them; the
// layers joined by "|" and hashed as "guest_fx_chain".
[[nodiscard]] std::string guest_fx_cache_key(std::span<const plugins::host::GuestLayer> layers);

// The key and provenance of a processed F0 over the selected F0 `base_id`.
[[nodiscard]] std::string guest_f0_cache_key(std::string_view base_id, std::string_view chain_key);
[[nodiscard]] std::string guest_f0_provenance(std::string_view base_id);

}  // namespace velmora::workers::jobs
