#pragma once

// The Standard MIDI File reader: chunks, header and track events, with no
// meaning given to them yet. Input files come from outside, so every length
// is bounded by the bytes left and nothing is allocated from a header count.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "velmora/base/error.hpp"

namespace velmora::im_export::midi {

// Why bytes are no MIDI file (`Invalid`: no "MThd", a header shorter than
// 6 bytes, a format above 2) or a broken one (`Malformed`: a chunk or length
// past its end, a variable-length quantity over 4 bytes, a data byte of 0x80
// or more, running status without a status, more than `max_smf_events`).
struct SmfError : base::ErrorTag {
    enum class Kind : std::uint8_t { Invalid, Malformed };
    Kind kind = Kind::Invalid;
    std::string reason;

    // "invalid midi: {reason}" or "malformed midi: {reason}".
    std::string display() const;
    bool operator==(const SmfError&) const = default;
};

inline constexpr std::size_t max_smf_events = 10'000'000;

// One event as stored. Channel messages carry their status byte; meta events
// status 0xFF, `meta_type` and `data`; system exclusive events status 0xF0
// or 0xF7 and `data`. `data` points into the bytes read.
struct SmfEvent {
    std::uint32_t delta = 0;
    std::uint8_t status = 0;
    std::uint8_t data1 = 0;  // channel messages: the first data byte
    std::uint8_t data2 = 0;  // channel messages with two data bytes: the second
    std::uint8_t meta_type = 0;
    std::span<const std::uint8_t> data;

    std::uint8_t channel() const { return status & 0x0F; }
    bool is_meta() const { return status == 0xFF; }
};

struct SmfFile {
    std::uint16_t format = 0;
    // The division word: ticks per quarter note, or SMPTE timing when bit 15
    // is set.
    std::uint16_t division = 0;
    bool smpte() const { return (division & 0x8000) != 0; }
    // The "MTrk" chunks in file order; other chunk types are skipped, and the
    // header's track count is not used.
    std::vector<std::vector<SmfEvent>> tracks;
};

// The file's chunks and events. Running status holds for channel messages
// only and is cancelled by meta and system exclusive events; Cn and Dn take
// one data byte. The result points into `bytes`.
[[nodiscard]] std::expected<SmfFile, SmfError> read_smf(std::span<const std::uint8_t> bytes);

}  // namespace velmora::im_export::midi
