/*
 * Reads a mix track id such as "voice-3" back into its zero-based channel, here 2, and gives
 * nothing for any other form.
 */
#include "velmora/app/track_ids.hpp"

#include <algorithm>

namespace velmora::app {

std::optional<score::MidiChannel> mix_voice_channel(std::string_view track_id) {
    constexpr std::string_view prefix = "voice-";
    if (!track_id.starts_with(prefix)) {
        return std::nullopt;
    }
    std::string_view digits = track_id.substr(prefix.size());
    // One plus sign is accepted, so "voice-+3" also gives channel 2.
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    unsigned number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + static_cast<unsigned>(c - '0');
        // Checked at every digit, so a long number cannot overflow.
        if (number > 255) {
            return std::nullopt;
        }
    }
    if (number == 0) {
        return std::nullopt;
    }
    // Numbers 17 to 255 all land on channel 15.
    return score::MidiChannel::make(static_cast<std::uint8_t>(std::min(number, 16U) - 1));
}

}  // namespace velmora::app
