// libFuzzer target for the studio record decoders. Every payload must give a
// request or an error, and an event or an error; a record that decodes must
// encode to exactly the bytes it was read from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "velmora/studio/codec.hpp"

namespace {

namespace studio = velmora::studio;

void check_round_trip(const auto& record, std::span<const std::uint8_t> payload) {
    if (!record) {
        if (record.error().display().empty()) {
            std::abort();
        }
        return;
    }
    const studio::Bytes bytes = studio::encode(*record);
    if (bytes.size() != studio::encoded_size(*record) || bytes.size() > payload.size() ||
        !std::equal(bytes.begin(), bytes.end(), payload.begin())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> payload(data, size);
    check_round_trip(studio::decode_request(payload), payload);
    check_round_trip(studio::decode_event(payload), payload);
    return 0;
}
