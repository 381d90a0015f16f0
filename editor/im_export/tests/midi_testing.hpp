#pragma once

// Standard MIDI Files for the MIDI tests, spelled in hexadecimal.

#include <fmt/format.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::im_export::midi::testing {

// Bytes from hexadecimal digits; spaces are ignored.
inline std::vector<std::uint8_t> hex(std::string_view digits) {
    std::vector<std::uint8_t> out;
    std::string pair;
    for (char c : digits) {
        if (c == ' ') {
            continue;
        }
        pair += c;
        if (pair.size() == 2) {
            out.push_back(static_cast<std::uint8_t>(std::stoul(pair, nullptr, 16)));
            pair.clear();
        }
    }
    return out;
}

// A file of that format and division with one "MTrk" chunk per entry, each
// holding the events spelled there.
inline std::vector<std::uint8_t> smf(std::uint16_t format, std::uint16_t division,
                                     std::initializer_list<std::string_view> tracks) {
    std::vector<std::uint8_t> file =
        hex(fmt::format("4D546864 00000006 {:04X} {:04X} {:04X}", format, tracks.size(), division));
    for (std::string_view track : tracks) {
        const std::vector<std::uint8_t> body = hex(track);
        const std::vector<std::uint8_t> chunk = hex(fmt::format("4D54726B {:08X}", body.size()));
        file.insert(file.end(), chunk.begin(), chunk.end());
        file.insert(file.end(), body.begin(), body.end());
    }
    return file;
}

// The hex digits of a text's bytes, for meta events.
inline std::string text_hex(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        out += fmt::format("{:02X}", c);
    }
    return out;
}

// A meta event at that delta: "dd FF tt ll data".
inline std::string meta_hex(std::string_view delta, std::uint8_t type, std::string_view text) {
    return fmt::format("{} FF {:02X} {:02X} {} ", delta, type, text.size(), text_hex(text));
}

// A track spelled by the absolute ticks of its events, in the order given
// (no tick before the one of the event before it).
class TrackAt {
  public:
    TrackAt& on(std::uint32_t tick, std::uint8_t key, std::uint8_t channel = 0) {
        return event(tick, fmt::format("{:02X} {:02X} 64 ", 0x90 | channel, key));
    }
    TrackAt& off(std::uint32_t tick, std::uint8_t key, std::uint8_t channel = 0) {
        return event(tick, fmt::format("{:02X} {:02X} 00 ", 0x80 | channel, key));
    }
    // A note from `start` to `end`, its Note On after a Lyric event of `word`.
    TrackAt& sung(std::uint32_t start, std::uint32_t end, std::uint8_t key, std::string_view word) {
        return lyric(start, word).on(start, key).off(end, key);
    }
    TrackAt& lyric(std::uint32_t tick, std::string_view text) { return meta(tick, 5, text); }
    TrackAt& text(std::uint32_t tick, std::string_view text) { return meta(tick, 1, text); }
    TrackAt& meta(std::uint32_t tick, std::uint8_t type, std::string_view text) {
        return event(tick, fmt::format("FF {:02X} {:02X} {}", type, text.size(), text_hex(text)));
    }
    operator std::string_view() const { return hex_; }

  private:
    TrackAt& event(std::uint32_t tick, const std::string& body) {
        std::uint32_t delta = tick - tick_;
        tick_ = tick;
        // The delta as a variable-length quantity, 7 bits a byte, high first.
        std::vector<std::uint32_t> groups = {delta & 0x7F};
        for (delta >>= 7; delta > 0; delta >>= 7) {
            groups.push_back(0x80 | (delta & 0x7F));
        }
        for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
            hex_ += fmt::format("{:02X} ", *group);
        }
        hex_ += body;
        hex_ += " ";
        return *this;
    }
    std::uint32_t tick_ = 0;
    std::string hex_;
};

}  // namespace velmora::im_export::midi::testing
