#include "velmora/image/png.hpp"

#include <array>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::image {
namespace {

using test_support::ScratchFolder;
using ::testing::HasSubstr;

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void put_chunk(std::vector<std::uint8_t>& out, std::vector<std::uint8_t> chunk) {
    put_u32(out, static_cast<std::uint32_t>(chunk.size() - 4));
    out.insert(out.end(), chunk.begin(), chunk.end());
    put_u32(out, crc32(chunk.data(), chunk.size()));
}

// A PNG signature and header claiming an RGBA image of `w` × `h`, then an
// empty data chunk.
std::vector<std::uint8_t> header_only_png(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> chunk = {'I', 'H', 'D', 'R'};
    put_u32(chunk, w);
    put_u32(chunk, h);
    for (std::uint8_t b : {8, 6, 0, 0, 0}) {
        chunk.push_back(b);
    }
    put_chunk(out, chunk);
    put_chunk(out, {'I', 'D', 'A', 'T'});
    put_chunk(out, {'I', 'E', 'N', 'D'});
    return out;
}

std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            px.insert(px.end(),
                      {static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 13),
                       static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(255 - x)});
        }
    }
    return px;
}

TEST(Png, WriteThenDecodeGivesTheSamePixels) {
    ScratchFolder dir;
    const std::vector<std::uint8_t> px = gradient(37, 21);
    ASSERT_TRUE(write_png_rgba(dir / "a.png", 37, 21, px).has_value());
    // A second write truncates.
    ASSERT_TRUE(write_png_rgba(dir / "a.png", 37, 21, px).has_value());
    const auto image = decode_png_rgba(read_bytes(dir / "a.png"));
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->width, 37u);
    EXPECT_EQ(image->height, 21u);
    EXPECT_EQ(image->pixels, px);
}

TEST(Png, WriteFailures) {
    ScratchFolder dir;
    const auto missing = write_png_rgba(dir / "no" / "such" / "a.png", 1, 1, gradient(1, 1));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
    const auto empty = write_png_rgba(dir / "empty.png", 0, 0, {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_THAT(empty.error(), HasSubstr("zero"));
    const auto short_pixels = write_png_rgba(dir / "s.png", 2, 2, gradient(1, 1));
    ASSERT_FALSE(short_pixels.has_value());
    EXPECT_THAT(short_pixels.error(), HasSubstr("4 bytes of pixels for a 2×2 RGBA image"));
}

TEST(Png, DecodeFailures) {
    ScratchFolder dir;
    ASSERT_TRUE(write_png_rgba(dir / "a.png", 16, 16, gradient(16, 16)).has_value());
    std::vector<std::uint8_t> truncated = read_bytes(dir / "a.png");
    truncated.resize(truncated.size() / 2);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    };
    const Case cases[] = {
        {"empty", {}, "not a PNG file"},
        {"truncated", truncated, "truncated PNG data"},
        // Refused at the header, before 40 GB of pixels are allocated.
        {"huge", header_only_png(100000, 100000), "exceeds user limit"},
    };
    for (const Case& c : cases) {
        const auto r = decode_png_rgba(c.bytes);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_THAT(r.error(), HasSubstr(c.error)) << c.name;
    }
    const auto over_budget =
        decode_png_rgba(header_only_png(4000, 4000), PngLimits{16384, 16384, 1u << 20});
    ASSERT_FALSE(over_budget.has_value());
    EXPECT_THAT(over_budget.error(), HasSubstr("decoded size limit"));
}

}  // namespace
}  // namespace velmora::image
