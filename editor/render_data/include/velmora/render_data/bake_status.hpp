#pragma once

// How far the engine preview of the active voice has come, as the piano
// roll's bake band shows it. The application keeps one record while a voice
// preview is tracked; job polling and results move it on.

#include <cstdint>
#include <optional>
#include <string>

namespace velmora::render_data {

enum class BakePhase : std::uint8_t {
    Queued = 0,
    Baking = 1,
    Ready = 2,
    Failed = 3,
    Cancelled = 4,
};

// A span of 10 ms frames.
struct BakePhrase {
    std::uint64_t start_frame = 0;
    std::uint64_t end_frame = 0;

    bool operator==(const BakePhrase&) const = default;
};

// A new record is queued, with zero counters and no phrase.
struct BakeStatus {
    std::string track_id;  // "voice-{}" with the channel number + 1 (1 to 16)
    // The phrase most recently predicted; present only while baking.
    std::optional<BakePhrase> phrase;
    // Frontier of frames whose pitch is ready; never decreases while the record lives.
    std::uint64_t ready_frames = 0;
    std::uint64_t total_frames = 0;  // largest total frame count reported
    BakePhase phase = BakePhase::Queued;

    bool operator==(const BakeStatus&) const = default;
};

}  // namespace velmora::render_data
