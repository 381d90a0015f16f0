#pragma once

// Which voice channels a document casts as the reference-audio voice. A
// channel's reference recording (the clip of role "reference" of its track
// "voice-{n}") is sung only while its cast is that voice; the application
// keeps the recordings its document and its undo history cast, and the
// jobs that save, compact, bake and load audio read and drop clips by it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/workers/types/job_data.hpp"

namespace velmora::workers {

// The channels whose cast is the reference-audio voice.
[[nodiscard]] ChannelSet reference_cast_channels(const score::ScoreDocument& doc);

// "Voice {n} has no reference recording", n the 1-based channel: a voice
// cast as a recording whose clip the file does not hold.
[[nodiscard]] std::string no_reference_recording_text(std::uint8_t channel);

// That text for each channel, in order.
[[nodiscard]] std::vector<std::string> missing_recording_texts(
    std::span<const std::uint8_t> channels);

}  // namespace velmora::workers
