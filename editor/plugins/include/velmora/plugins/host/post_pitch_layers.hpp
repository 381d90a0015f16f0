#pragma once

// A voice's F0 effects from plugin packages: which installed packages apply
// to one voice's render definition, and the run of those layers, one after the
// other in one guest runtime, over a copy of the voice's F0 curve.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/plugins/files/guest_files.hpp"
#include "velmora/plugins/host/profile.hpp"
#include "velmora/plugins/store/plugin_record.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::plugins::host {

// The log target of the layers' warnings and the guests' diagnostics.
inline constexpr std::string_view post_pitch_log_target = "velmora::plugins::host";

// One runnable layer.
struct GuestLayer {
    std::string package_id;
    // The whole entry script, as read and verified.
    std::string source;
    // A copy of the package record's map; the bytes stay shared.
    files::GuestFiles files;
    // The voice's parameter values for this package.
    json::Object parameters;

    bool operator==(const GuestLayer&) const = default;
};

// The read-only input of a run besides the curve; every span is borrowed from
// the caller and must outlive the run.
struct PostPitchView {
    std::span<const float> score_f0;                       // "scoreF0", Hz per frame
    std::span<const std::int64_t> alignment;               // one value per frame
    std::span<const plugin::LabelSummary> labels;          // the voice's labels
    std::span<const std::optional<std::string>> note_ids;  // "noteIds", null for none
    std::uint32_t frame_ms = 10;                           // "frameMs"
    // When set, the run may not change which frames are voiced (not sent).
    bool preserves_unvoiced = true;
};

// A frame is unvoiced below this many hertz; a NaN counts as voiced.
inline constexpr float unvoiced_below_hz = 40.0f;

// The layers of one voice, in run order. Never fails: every candidate left
// out is one warning event (target post_pitch_log_target, field `package_id`).
//  1. Records are indexed by manifest id; of two with one id the later wins.
//  2. Candidates: the enabled entries of `plugin_layers` in list order,
//     repeats kept; when that list is empty and not explicit, every enabled
//     record offering postPitch whose describe role is not language, or whose
//     describe id is the definition's `language_module_id`, stably by
//     (manifest `order`, id bytes); when empty and explicit, none.
//  3. The first failing check skips the candidate with its warning:
//     "post-pitch layer enabled but package not discovered on disk";
//     "post-pitch layer failed digest verification" (a "hash mismatch" record);
//     "post-pitch layer is globally disabled";
//     "plugin does not describe a postPitch operation";
//     "language-owned post-pitch layer does not match this voice" (field
//     `selected_language_package`: the definition's id, or "none");
//  4. the entry is read through store::read_verified_entry: a digest that no
//     longer matches gives the digest warning above, any other failure
//     "post-pitch guest entry unreadable" (field `path`).
//  5. Parameters: the definition's entry for the id, else none.
[[nodiscard]] std::vector<GuestLayer> resolve_layers(
    std::span<const store::PluginRecord> records,
    const velmora::track::VocalTrackDefinition& definition);

// Runs the layers over `f0`. On success `f0` holds the result; on failure it
// is left byte for byte as it was, and the text says why:
//  - no layers: success, with no check and no runtime;
//  - "guest post-pitch context mismatch: {} frames but score_f0={},
//    alignment={}, note_ids={}" (the curve's length first; labels not counted);
//  - the session's set-up failures (Profile::post_pitch with `budget`, `file`
//    holding one entry per layer), "missing __loadBuf", "missing __getOutBuf";
//  - "eval {id}: {}", "{id} has no invoke: {}", and "{id} has no invoke: the
//    entry script registered no invoke function" when a script left the
//    invoke function of the script before it in place;
//  - "create f0 buffer: {}", "load f0 buffer: {}", "create score_f0 buffer: {}",
//    "load score_f0 buffer: {}";
//  - per layer: "serialize {id} request: {}", "invoke {id}: {}", "invoke {id}
//    promise: {}", "invoke {id} non-string: {}", "{id} response JSON: {}",
//    "{id}: {error message or "plugin error"}", "__getOutBuf({out id}): {}",
//    "{id} resolved yield is not Float32Array: {kind}", "reload {id} yield
//    buffer: {}";
//  - the result, in this order: "f0 buffer detached after post-pitch", "f0
//    buffer misaligned for f32", "post-pitch buffer length {} != input {}",
//    then frame by frame "post-pitch produced non-finite f0 at frame {}" and
//    "post-pitch flipped unvoiced frame {}".
// Each answer's `diagnostics` elements are logged at debug ("guest post-pitch
// diagnostic", fields `package_id` and `diagnostic`).
[[nodiscard]] std::expected<void, std::string> run_post_pitch(
    std::span<const GuestLayer> layers, const PostPitchView& context, std::span<float> f0,
    std::chrono::milliseconds budget = default_budget);

}  // namespace velmora::plugins::host
