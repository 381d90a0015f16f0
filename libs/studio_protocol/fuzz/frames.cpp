// libFuzzer target for the studio frame reader over a stream that hands out
// its bytes in small pieces (the first input byte sets the piece size). Each
// frame read must end in a payload, a clean end or an error; each payload is
// decoded as a request and as an event, and what decodes must encode to
// exactly the bytes it was read from.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <span>
#include <system_error>

#include "velmora/studio/codec.hpp"
#include "velmora/studio/frame.hpp"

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
    if (bytes.size() > payload.size() || !std::equal(bytes.begin(), bytes.end(), payload.begin())) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 16;
    std::span<const std::uint8_t> rest(data + 1, size - 1);
    auto source =
        [&](std::span<std::uint8_t> buffer) -> std::expected<std::size_t, std::error_code> {
        const std::size_t n = std::min({buffer.size(), piece, rest.size()});
        std::copy_n(rest.begin(), n, buffer.begin());
        rest = rest.subspan(n);
        return n;
    };
    for (;;) {
        auto frame = studio::read_frame(source);
        if (!frame) {
            if (frame.error().error.display().empty()) {
                std::abort();
            }
            return 0;
        }
        if (!frame->has_value()) {
            return 0;
        }
        const studio::Bytes& payload = **frame;
        check_round_trip(studio::decode_request(payload), payload);
        check_round_trip(studio::decode_event(payload), payload);
    }
}
