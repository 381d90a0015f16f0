/*
 * Marks which channels of a score are cast as reference audio and words the messages for voices
 * without a recording.
 */
#include "velmora/workers/reference_casts.hpp"

#include <fmt/format.h>

#include <cstddef>

namespace velmora::workers {

ChannelSet reference_cast_channels(const score::ScoreDocument& doc) {
    ChannelSet channels;
    // Casts beyond the size of the set are ignored, and channels without a cast stay unset.
    for (std::size_t c = 0; c < doc.casts.size() && c < channels.size(); ++c) {
        channels.set(c, doc.casts[c].is_reference_audio());
    }
    return channels;
}

// Channels count from zero and voices from one, so channel 0 reads as `Voice 1`.
std::string no_reference_recording_text(std::uint8_t channel) {
    return fmt::format("Voice {} has no reference recording", channel + 1);
}

std::vector<std::string> missing_recording_texts(std::span<const std::uint8_t> channels) {
    std::vector<std::string> texts;
    texts.reserve(channels.size());
    for (const std::uint8_t channel : channels) {
        texts.push_back(no_reference_recording_text(channel));
    }
    return texts;
}

}  // namespace velmora::workers
