#pragma once

// The Standard MIDI File writer's track encoding: events as stored, each
// with its full status byte (no running status).

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "velmora/base/error.hpp"
#include "velmora/im_export/midi/smf.hpp"

namespace velmora::im_export::midi {

// Why a track was not written: it would be longer than a chunk's 32-bit
// length ("MIDI track is too large"), or an event's data longer than a
// variable-length quantity of 4 bytes counts ("MIDI event data is too
// long").
struct SmfWriteError : base::ErrorTag {
    enum class Kind : std::uint8_t { TrackTooLarge, EventDataTooLong };
    Kind kind = Kind::TrackTooLarge;

    std::string display() const;
    bool operator==(const SmfWriteError&) const = default;
};

// The largest delta and data length a variable-length quantity of 4 bytes
// holds.
inline constexpr std::uint32_t max_smf_quantity = 0x0FFFFFFF;

// The "MTrk" chunk of `events` (channel messages with one or two data bytes
// as their status says, meta events FF type length data, system exclusive
// events F0 or F7 length data). A delta above `max_smf_quantity` is carried
// by empty Text events (FF 01 00) placed before the event, each taking up
// to `max_smf_quantity` of it, so every tick stays where it was.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, SmfWriteError> encode_smf_track(
    std::span<const SmfEvent> events);

}  // namespace velmora::im_export::midi
