/*
 * Builds the frame header and the JSON texts that the presence worker sends to Discord, and
 * decodes the header of a reply. A header is two 32-bit numbers, operation code then payload
 * length, both least significant byte first. Setting and clearing the activity share one builder,
 * so the two commands differ only in the activity value.
 */
#include "velmora/discord_presence/messages.hpp"

#include "velmora/base/uuid.hpp"
#include "velmora/json/write.hpp"

namespace velmora::discord_presence {

namespace {

// Shifts rather than copying memory, so the result does not depend on the host's byte order: 65536
// becomes the bytes 0, 0, 1, 0.
void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// The inverse of put_u32, from the highest byte down: 0, 0, 1, 0 gives 0, 1, 256 and then 65536.
std::uint32_t get_u32(const std::uint8_t* in) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | in[i];
    }
    return value;
}

// The activity command; `details` absent clears the activity.
std::string activity_message(std::uint32_t pid, const std::string_view* details) {
    std::string out;
    json::CompactWriter w(out);
    w.begin_object().key("cmd").string("SET_ACTIVITY").key("args").begin_object();
    w.key("pid").unsigned_integer(pid).key("activity");
    if (details != nullptr) {
        w.begin_object().key("name").string(kActivityName).key("details").string(*details);
        w.end_object();
    } else {
        // The key is already written, so a value must follow; null is the one that clears the
        // activity.
        w.null();
    }
    w.end_object().key("nonce").string(base::uuid_v4()).end_object();
    return out;
}

}  // namespace

std::array<std::uint8_t, kFrameHeaderSize> frame_header(std::uint32_t opcode,
                                                        std::uint32_t length) {
    std::array<std::uint8_t, kFrameHeaderSize> out{};
    put_u32(out.data(), opcode);
    put_u32(out.data() + 4, length);
    return out;
}

FrameHeader read_frame_header(const std::array<std::uint8_t, kFrameHeaderSize>& bytes) {
    return {get_u32(bytes.data()), get_u32(bytes.data() + 4)};
}

std::string handshake_message() {
    std::string out;
    json::CompactWriter(out)
        .begin_object()
        .key("v")
        .integer(1)
        .key("client_id")
        .string(kApplicationId)
        .end_object();
    return out;
}

std::string set_activity_message(std::uint32_t pid, std::string_view details) {
    return activity_message(pid, &details);
}

std::string clear_activity_message(std::uint32_t pid) {
    return activity_message(pid, nullptr);
}

}  // namespace velmora::discord_presence
