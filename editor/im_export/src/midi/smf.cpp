/*
 * Parses a Standard MIDI File held in memory into tracks of events. `read_smf` checks the header,
 * then walks the chunks by their declared lengths, hands each `MTrk` chunk to a fresh
 * `TrackReader` and steps over chunks with other tags. The reader moves one cursor through its
 * chunk and decodes delta times, running status and payloads. The event counter lives in
 * `read_smf` and is shared by the readers, so the cap holds for the whole file and not per track.
 * The first error ends the parse, and no partial file is returned.
 */
#include "velmora/im_export/midi/smf.hpp"

#include <fmt/format.h>

#include <string_view>

namespace velmora::im_export::midi {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::unexpected<SmfError> invalid(std::string reason) {
    return std::unexpected(SmfError{{}, SmfError::Kind::Invalid, std::move(reason)});
}
std::unexpected<SmfError> malformed(std::string reason) {
    return std::unexpected(SmfError{{}, SmfError::Kind::Malformed, std::move(reason)});
}

// Numbers in the file are big-endian. The caller makes sure that four bytes exist from `at`. Each
// byte is widened before its shift, because a promoted `int` would shift into its sign bit at 24.
std::uint32_t be32(Bytes bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}
std::uint16_t be16(Bytes bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}
bool tag_at(Bytes bytes, std::size_t at, std::string_view tag) {
    return std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Reads one track chunk's events, `pos` moving through `chunk`.
class TrackReader {
  public:
    TrackReader(Bytes chunk, std::size_t& events_read) : chunk_(chunk), events_(events_read) {}

    std::expected<std::vector<SmfEvent>, SmfError> read() {
        std::vector<SmfEvent> events;
        // Zero stands for no running status; it can't clash with a real one, as those are 0x80 or
        // above.
        std::uint8_t running = 0;
        while (pos_ < chunk_.size()) {
            // Counted before decoding, so exactly `max_smf_events` events pass and the next one
            // fails, whichever track it is in.
            if (++events_ > max_smf_events) {
                return malformed("too many events");
            }
            SmfEvent event;
            auto delta = quantity();
            if (!delta) {
                return std::unexpected(delta.error());
            }
            event.delta = *delta;
            if (pos_ >= chunk_.size()) {
                return malformed("track ends after a delta time");
            }
            std::uint8_t status = chunk_[pos_];
            // A byte below 0x80 is not consumed here: under running status it is already the first
            // data byte. After `90 3C 40`, the bytes `00 3E 40` are a delta of 0 and another 0x90
            // message with data 3E and 40.
            if (status >= 0x80) {
                ++pos_;
            } else if (running == 0) {
                return malformed("running status without a status byte");
            } else {
                status = running;
            }
            event.status = status;
            if (status == 0xFF) {
                // Meta and system exclusive events cancel running status, so the next event has to
                // bring its own status byte.
                running = 0;
                if (pos_ >= chunk_.size()) {
                    return malformed("meta event without a type");
                }
                event.meta_type = chunk_[pos_++];
                auto data = counted_data();
                if (!data) {
                    return std::unexpected(data.error());
                }
                event.data = *data;
            } else if (status == 0xF0 || status == 0xF7) {
                running = 0;
                auto data = counted_data();
                if (!data) {
                    return std::unexpected(data.error());
                }
                event.data = *data;
            } else if (status >= 0xF0) {
                // F1 to F6 and F8 to FE end up here; they have no form in a track.
                return malformed(fmt::format("status byte {:02X} in a track", status));
            } else {
                running = status;
                const int kind = status & 0xF0;
                // Program change (Cn) and channel pressure (Dn) carry one data byte, the other
                // channel messages two.
                const int count = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
                for (int i = 0; i < count; ++i) {
                    if (pos_ >= chunk_.size()) {
                        return malformed("channel message past the end of its track");
                    }
                    const std::uint8_t byte = chunk_[pos_++];
                    if (byte >= 0x80) {
                        return malformed(
                            fmt::format("data byte {:02X} in a channel message", byte));
                    }
                    (i == 0 ? event.data1 : event.data2) = byte;
                }
            }
            events.push_back(event);
        }
        return events;
    }

  private:
    // A variable-length quantity of at most 4 bytes.
    std::expected<std::uint32_t, SmfError> quantity() {
        // Seven bits a byte, highest group first, with the top bit set on all but the last. `81
        // 48` gives 1, then (1 << 7) | 0x48 = 200. Four bytes fill at most 28 bits, so the shift
        // loses nothing.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos_ >= chunk_.size()) {
                return malformed("variable-length quantity past the end of its track");
            }
            const std::uint8_t byte = chunk_[pos_++];
            value = (value << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                return value;
            }
        }
        return malformed("variable-length quantity longer than 4 bytes");
    }

    // A length, then that many bytes.
    std::expected<Bytes, SmfError> counted_data() {
        auto length = quantity();
        if (!length) {
            return std::unexpected(length.error());
        }
        // Compared with what is left, not by adding to `pos_`. The cursor never passes the chunk's
        // end, so the subtraction can't wrap.
        if (*length > chunk_.size() - pos_) {
            return malformed(fmt::format("event length {} past the end of its track", *length));
        }
        const Bytes data = chunk_.subspan(pos_, *length);
        pos_ += *length;
        return data;
    }

    Bytes chunk_;
    std::size_t pos_ = 0;
    std::size_t& events_;
};

}  // namespace

std::string SmfError::display() const {
    return fmt::format("{} midi: {}", kind == Kind::Invalid ? "invalid" : "malformed", reason);
}

std::expected<SmfFile, SmfError> read_smf(Bytes bytes) {
    if (bytes.size() < 8 || !tag_at(bytes, 0, "MThd")) {
        return invalid("no MThd header");
    }
    const std::uint32_t header_length = be32(bytes, 4);
    // Six bytes hold the three 16-bit fields. Together with the next check this keeps the reads at
    // 8 and 12 in bounds. A longer header is accepted, and its extra bytes are skipped when the
    // chunk walk starts.
    if (header_length < 6) {
        return invalid(fmt::format("header length {} is below 6", header_length));
    }
    if (header_length > bytes.size() - 8) {
        return malformed(fmt::format("header length {} past the end of the file", header_length));
    }
    SmfFile file;
    file.format = be16(bytes, 8);
    if (file.format > 2) {
        return invalid(fmt::format("format {} is not 0, 1 or 2", file.format));
    }
    // The track count at offset 10 is not read; the tracks are those the chunk walk finds.
    file.division = be16(bytes, 12);

    std::size_t events_read = 0;
    std::size_t pos = 8 + std::size_t{header_length};
    while (pos < bytes.size()) {
        // One to seven leftover bytes are an error, not padding to ignore.
        if (bytes.size() - pos < 8) {
            return malformed("chunk header past the end of the file");
        }
        const std::uint32_t length = be32(bytes, pos + 4);
        if (length > bytes.size() - pos - 8) {
            return malformed(fmt::format("chunk length {} past the end of the file", length));
        }
        if (tag_at(bytes, pos, "MTrk")) {
            auto events = TrackReader(bytes.subspan(pos + 8, length), events_read).read();
            if (!events) {
                return std::unexpected(std::move(events.error()));
            }
            file.tracks.push_back(std::move(*events));
        }
        pos += 8 + std::size_t{length};
    }
    return file;
}

}  // namespace velmora::im_export::midi
