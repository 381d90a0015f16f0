#include "velmora/archive/crc32.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmora::archive {
namespace {

// One bit at a time, straight from the definition.
std::uint32_t bitwise_crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t reg = 0xFFFFFFFF;
    for (const std::uint8_t byte : bytes) {
        reg ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg >> 1) ^ ((reg & 1) != 0 ? 0xEDB88320 : 0);
        }
    }
    return ~reg;
}

std::vector<std::uint8_t> noise(std::size_t size) {
    std::vector<std::uint8_t> out(size);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : out) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

TEST(Crc32, TheCheckValueOfTheStandard) {
    const std::string_view text = "123456789";
    EXPECT_EQ(
        crc32_update(0, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())),
        0xCBF43926U);
    EXPECT_EQ(crc32_update(0, {}), 0U);
}

// Lengths around the 16- and 64-byte blocks the fold takes, at every
// alignment of the first byte.
TEST(Crc32, EveryLengthAndAlignmentMatchesTheDefinition) {
    const std::vector<std::uint8_t> bytes = noise(4200);
    for (const std::size_t size : {1, 15, 16, 17, 63, 64, 65, 79, 80, 127, 128, 129, 1000, 4099}) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            const auto piece = std::span(bytes).subspan(offset, size);
            EXPECT_EQ(crc32_update(0, piece), bitwise_crc32(piece))
                << "size " << size << " offset " << offset;
        }
    }
}

// A checksum carried across reads of any size equals the one of the whole.
TEST(Crc32, PiecesAddUpToTheWhole) {
    const std::vector<std::uint8_t> bytes = noise(10000);
    const std::uint32_t whole = bitwise_crc32(bytes);
    for (const std::size_t step : {1, 7, 64, 100, 4096}) {
        std::uint32_t crc = 0;
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            crc =
                crc32_update(crc, std::span(bytes).subspan(at, std::min(step, bytes.size() - at)));
        }
        EXPECT_EQ(crc, whole) << "step " << step;
    }
}

}  // namespace
}  // namespace velmora::archive
