// Seeded mutations of valid payloads through both decoders. Under the
// sanitizers any read past a payload or oversized allocation aborts the test;
// every rejected payload must come back as a described failure value.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "samples.hpp"
#include "velmora/studio/codec.hpp"

namespace velmora::studio {
namespace {

// Changes `payload` in one of a few ways that hit lengths, counts, indices and
// markers as well as plain bytes.
void mutate(Bytes& payload, samples::RecordGenerator& gen) {
    const auto pos = [&] { return payload.empty() ? 0 : gen.below(payload.size()); };
    switch (gen.below(6)) {
        case 0:  // flip one bit
            if (!payload.empty()) {
                payload[pos()] ^= static_cast<std::uint8_t>(1U << gen.below(8));
            }
            break;
        case 1:  // set one byte
            if (!payload.empty()) {
                payload[pos()] = static_cast<std::uint8_t>(gen.u64());
            }
            break;
        case 2:  // cut the end off
            payload.resize(pos());
            break;
        case 3: {  // overwrite eight bytes with a large or small count
            if (payload.size() >= 8) {
                const std::uint64_t counts[] = {0,          1,          2,     255,      1ULL << 20,
                                                1ULL << 32, 1ULL << 60, ~0ULL, gen.u64()};
                const std::uint64_t value = counts[gen.below(std::size(counts))];
                std::memcpy(payload.data() + gen.below(payload.size() - 7), &value, 8);
            }
            break;
        }
        case 4:  // insert a byte
            payload.insert(payload.begin() + static_cast<std::ptrdiff_t>(pos()),
                           static_cast<std::uint8_t>(gen.u64()));
            break;
        default:  // delete a byte
            if (!payload.empty()) {
                payload.erase(payload.begin() + static_cast<std::ptrdiff_t>(pos()));
            }
            break;
    }
}

template <class Decode>
bool check_one(const Bytes& payload, Decode decode) {
    auto decoded = decode(payload);
    if (!decoded) {
        EXPECT_FALSE(decoded.error().display().empty());
        return false;
    }
    // A payload that decodes must start with exactly the encoding of what it
    // decoded to; the rest is ignored trailing input.
    const Bytes again = encode(*decoded);
    EXPECT_LE(again.size(), payload.size());
    EXPECT_TRUE(again.size() <= payload.size() &&
                std::equal(again.begin(), again.end(), payload.begin()));
    return true;
}

TEST(StudioRecordsFuzz, MutatedPayloadsDecodeOrFailAsValues) {
    const auto started = std::chrono::steady_clock::now();
    samples::RecordGenerator gen(20240611);
    std::size_t accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        const bool as_event = (round % 2) == 1;
        Bytes payload = as_event
                            ? encode(gen.event_of_kind(gen.below(samples::event_kind_count)))
                            : encode(gen.request_of_kind(gen.below(samples::request_kind_count)));
        const std::size_t mutations = 1 + gen.below(4);
        for (std::size_t m = 0; m < mutations; ++m) {
            mutate(payload, gen);
        }
        // Either decoder on either kind of payload: both must stay in bounds.
        const bool request_ok = check_one(payload, &decode_request);
        const bool event_ok = check_one(payload, &decode_event);
        accepted += (as_event ? event_ok : request_ok) ? 1 : 0;
        if (::testing::Test::HasFailure()) {
            FAIL() << "round " << round << ": " << samples::to_hex(payload);
        }
        // Bounded time, whatever the machine's speed.
        if (std::chrono::steady_clock::now() - started > std::chrono::seconds(20)) {
            break;
        }
    }
    // Some mutations (a changed text byte, a cut trailing byte) must still decode.
    EXPECT_GT(accepted, 0U);
}

}  // namespace
}  // namespace velmora::studio
