#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "velmora/score/document.hpp"

namespace velmora::voice_rail {

inline constexpr std::uint8_t kChannels = 16;

// Channel numbers in ascending order, held inline (the rail builds them every
// frame).
struct ChannelList {
    std::array<std::uint8_t, kChannels> channels{};
    std::size_t count = 0;

    void push(std::uint8_t channel) { channels[count++] = channel; }
    [[nodiscard]] std::span<const std::uint8_t> view() const { return {channels.data(), count}; }
    [[nodiscard]] bool empty() const { return count == 0; }
    friend bool operator==(const ChannelList& a, const ChannelList& b) {
        return std::ranges::equal(a.view(), b.view());
    }
};

// Whether the rail shows channel `channel`: app_state::channel_in_use, the
// one rule for a taken channel (a note on it, a cast id or model path that is
// not blank, or a name that is not a default "Cast …" one).
[[nodiscard]] bool has_metadata(const score::ScoreDocument& doc, std::uint8_t channel);

// The channels 0 to 15 that has_metadata holds for, ascending.
[[nodiscard]] ChannelList channels_in_use(const score::ScoreDocument& doc);

// The lowest channel has_metadata does not hold for; none when all 16 are
// taken.
[[nodiscard]] std::optional<std::uint8_t> first_free_channel(const score::ScoreDocument& doc);

}  // namespace velmora::voice_rail
