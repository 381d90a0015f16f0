/*
 * Encodes a list of events as one complete `MTrk` chunk, header included. A first pass adds up the
 * exact size and refuses what can't be written; a second emits the bytes. The two must agree byte
 * for byte, since the sum becomes the chunk's length field, so a change to one needs the same
 * change in the other. Each event is written with its own status byte, without running status, and
 * an end-of-track event appears only if the caller lists one.
 */
#include "velmora/im_export/midi/smf_writer.hpp"

#include <cstddef>
#include <iterator>
#include <limits>

namespace velmora::im_export::midi {

namespace {

constexpr std::uint8_t kFiller[] = {0xFF, 0x01, 0x00};

// Has to match what `put_quantity` writes: 127 takes one byte, 128 takes two.
std::size_t quantity_size(std::uint32_t value) {
    std::size_t size = 1;
    while ((value >>= 7) != 0) {
        ++size;
    }
    return size;
}

void put_quantity(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // A 32-bit value has up to five groups of seven bits. They are found lowest first and written
    // in reverse: 200 splits into 0x48 and 0x01 and goes out as `81 48`.
    std::uint8_t groups[5];
    std::size_t count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) {
        out.push_back(static_cast<std::uint8_t>(groups[--count] | 0x80));
    }
    out.push_back(groups[0]);
}

// The empty Text events a delta needs before it, each carrying
// `max_smf_quantity` ticks of it.
std::uint32_t fillers_of(std::uint32_t delta) {
    // The `- 1` leaves a delta of exactly `max_smf_quantity` to the event itself. One tick more
    // takes one filler and leaves 1 for the event.
    return delta == 0 ? 0 : (delta - 1) / max_smf_quantity;
}

std::size_t data_bytes(std::uint8_t status) {
    const int kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The bytes an event takes after its delta.
std::uint64_t body_size(const SmfEvent& event) {
    if (event.status >= 0xF0) {
        const auto length = static_cast<std::uint32_t>(event.data.size());
        return (event.is_meta() ? 2 : 1) + quantity_size(length) + std::uint64_t{length};
    }
    return 1 + data_bytes(event.status);
}

}  // namespace

std::string SmfWriteError::display() const {
    return kind == Kind::TrackTooLarge ? "MIDI track is too large" : "MIDI event data is too long";
}

std::expected<std::vector<std::uint8_t>, SmfWriteError> encode_smf_track(
    std::span<const SmfEvent> events) {
    // The size first: nothing is written of a track that cannot be.
    std::uint64_t length = 0;
    // The data length is checked before `body_size` narrows it to 32 bits. The sum is kept in 64
    // bits so that it can be compared with the limit of the length field.
    for (const SmfEvent& event : events) {
        if (event.status >= 0xF0 && event.data.size() > max_smf_quantity) {
            return std::unexpected(SmfWriteError{{}, SmfWriteError::Kind::EventDataTooLong});
        }
        const std::uint32_t fillers = fillers_of(event.delta);
        // A filler costs four bytes for its delta, the encoded size of `max_smf_quantity`, plus
        // its own bytes.
        length += std::uint64_t{fillers} * (4 + sizeof kFiller) +
                  quantity_size(event.delta - fillers * max_smf_quantity) + body_size(event);
    }
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(SmfWriteError{{}, SmfWriteError::Kind::TrackTooLarge});
    }

    std::vector<std::uint8_t> out;
    out.reserve(8 + length);
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(length >> shift));
    }
    for (const SmfEvent& event : events) {
        const std::uint32_t fillers = fillers_of(event.delta);
        for (std::uint32_t i = 0; i < fillers; ++i) {
            put_quantity(out, max_smf_quantity);
            out.insert(out.end(), std::begin(kFiller), std::end(kFiller));
        }
        put_quantity(out, event.delta - fillers * max_smf_quantity);
        out.push_back(event.status);
        if (event.status >= 0xF0) {
            if (event.is_meta()) {
                out.push_back(event.meta_type);
            }
            put_quantity(out, static_cast<std::uint32_t>(event.data.size()));
            out.insert(out.end(), event.data.begin(), event.data.end());
        } else {
            out.push_back(event.data1);
            if (data_bytes(event.status) == 2) {
                out.push_back(event.data2);
            }
        }
    }
    return out;
}

}  // namespace velmora::im_export::midi
