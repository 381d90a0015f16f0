#pragma once

// The first-run check: one whole render of a fixed three-phone score on a
// voice-model folder, on the CPU, its artifacts stored as a render would
// store them, in a project store that lives only in memory.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "velmora/base/error.hpp"

namespace quorvantel::output {

// The track every first-run artifact belongs to, with its cache key and
// origin.
inline constexpr std::string_view kFirstRunTrack = "__first_run__";
inline constexpr std::string_view kFirstRunCacheKey = "first-run";
inline constexpr std::string_view kFirstRunOrigin = "velmora_first_run";

// The first-run score: three labels, each line ended by a line feed.
inline constexpr std::string_view kFirstRunScore =
    "0 800000 xx^xx-k+a=xx/A:0/E:A4]xx\n"
    "0 800000 xx^k-a+i=xx/A:0/E:A4]xx\n"
    "800000 1600000 k^a-i+xx=xx/A:0/E:Bb4]xx\n";

struct FirstRunCounts {
    std::uint64_t f0_frames = 0;
    std::uint64_t samples = 0;  // mono 48 kHz

    bool operator==(const FirstRunCounts&) const = default;
};

// The first-run score rendered with the folder's voice (one thread, the CPU,
// `runtime_library`, no hooks) and its timing text, raw F0, mel and waveform
// stored in that order, each naming the one before as its parent. A failure
// is the failing step's context over the engine's or the store's error:
// "open first-run in-memory project", "record first-run model metadata",
// "parse first-run score", "load singer bundle `{folder}`", "render first-run
// score", "serialize first-run timing", "store first-run timing", "store
// first-run F0", "store first-run mel", "store first-run waveform". Nothing
// observes cancellation; nothing outlives the call.
[[nodiscard]] velmora::base::Result<FirstRunCounts> run_first_inference(
    const std::filesystem::path& model_dir, const std::filesystem::path& runtime_library);

}  // namespace quorvantel::output
