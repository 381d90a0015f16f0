#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora::discord_presence {

// The application identifier sent in the handshake. A placeholder until the
// product registers its own: the desktop program shows nothing for an
// identifier it does not know. Public, not a secret.
inline constexpr std::string_view kApplicationId = "1400000000000000000";

// The activity's name and the phrases shown as its details, in rotation order.
inline constexpr std::string_view kActivityName = "Velmora SVS";
inline constexpr std::array<std::string_view, 4> kPhrases = {
    "Making musics", "Singing virtually", "Synthenize a song", "Cooking a masterpiece"};

// The first phrase of a run: the process id modulo 4, so that separate runs
// start at different phrases.
constexpr std::size_t first_phrase_index(std::uint32_t pid) {
    return pid % kPhrases.size();
}

// IPC operation codes.
inline constexpr std::uint32_t kOpHandshake = 0;
inline constexpr std::uint32_t kOpFrame = 1;
inline constexpr std::uint32_t kOpClose = 2;

// The longest frame payload read from the peer; a longer one is refused
// before anything is allocated for it.
inline constexpr std::uint32_t kMaxFramePayload = 64 * 1024;

// A frame's header: the operation code and the payload length, each a
// little-endian u32.
inline constexpr std::size_t kFrameHeaderSize = 8;
std::array<std::uint8_t, kFrameHeaderSize> frame_header(std::uint32_t opcode, std::uint32_t length);
struct FrameHeader {
    std::uint32_t opcode = 0;
    std::uint32_t length = 0;
    friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};
FrameHeader read_frame_header(const std::array<std::uint8_t, kFrameHeaderSize>& bytes);

// The messages, as compact JSON.
// {"v":1,"client_id":"<kApplicationId>"}
std::string handshake_message();
// {"cmd":"SET_ACTIVITY","args":{"pid":…,"activity":{"name":"Velmora SVS",
// "details":…}},"nonce":…}, the nonce a fresh version-4 UUID.
std::string set_activity_message(std::uint32_t pid, std::string_view details);
// The same with "activity":null.
std::string clear_activity_message(std::uint32_t pid);

}  // namespace velmora::discord_presence
