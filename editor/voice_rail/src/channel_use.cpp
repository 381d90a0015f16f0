/*
 * Decides which channels count as used by one shared test, so a channel is either listed as in use
 * or a candidate for a new voice.
 */
#include "velmora/voice_rail/channel_use.hpp"

#include "velmora/app_state/channel_in_use.hpp"

namespace velmora::voice_rail {

bool has_metadata(const score::ScoreDocument& doc, std::uint8_t channel) {
    return app_state::channel_in_use(doc, score::MidiChannel{channel});
}

ChannelList channels_in_use(const score::ScoreDocument& doc) {
    ChannelList out;
    for (std::uint8_t c = 0; c < kChannels; ++c) {
        if (has_metadata(doc, c)) {
            out.push(c);
        }
    }
    return out;
}

// The lowest unused channel, or none when all are taken.
std::optional<std::uint8_t> first_free_channel(const score::ScoreDocument& doc) {
    for (std::uint8_t c = 0; c < kChannels; ++c) {
        if (!has_metadata(doc, c)) {
            return c;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::voice_rail
