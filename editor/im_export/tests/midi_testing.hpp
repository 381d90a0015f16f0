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

}  // namespace velmora::im_export::midi::testing
