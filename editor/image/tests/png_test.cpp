/*
 * Exercises PNG writing and decoding with a round trip, hand-built files and refused input. The
 * writer produces just 8-bit RGBA, so the other colour types are assembled here byte by byte, with
 * chunk lengths, checksums and the zlib wrapping computed locally. The same helpers build files
 * that claim a large size but carry no pixels, which lets the limits be tested cheaply. Files
 * written to disk go into a scratch folder made by each test.
 */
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

// A file that cannot be opened gives an empty vector, which the decoder then reports as not being
// a PNG.
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Computes the CRC-32 that PNG chunks carry, one bit at a time. The inversion on entry undoes the
// one on exit, so an earlier result can be passed as `crc` to continue over more bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // Subtracting the low bit from 0 gives a mask of all ones or all zeros, so the
            // polynomial is applied only when that bit is set.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Most significant byte first, as PNG stores its integers: 258 becomes 0, 0, 1, 2.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// `chunk` must begin with its four-byte type. The length leaves the type out while the CRC covers
// it, so a bare `IEND` is written with length 0.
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
    // Depth 8, colour type 6 (RGBA), then the standard compression and filter methods and no
    // interlacing.
    for (std::uint8_t b : {8, 6, 0, 0, 0}) {
        chunk.push_back(b);
    }
    put_chunk(out, chunk);
    // png_read_info reads up to the first data chunk, so this empty one lets a header within the
    // side limits get as far as the decoder's own size check.
    put_chunk(out, {'I', 'D', 'A', 'T'});
    put_chunk(out, {'I', 'E', 'N', 'D'});
    return out;
}

// A PNG of `w` × `h` in the given depth and colour type, from its raw rows
// (each starting with its filter byte 0), the data in one stored deflate
// block; `before_data` chunks (PLTE, tRNS) go between the header and the
// data.
std::vector<std::uint8_t> encoded_png(
    std::uint32_t w, std::uint32_t h, std::uint8_t depth, std::uint8_t colour_type,
    const std::vector<std::uint8_t>& raw,
    const std::vector<std::vector<std::uint8_t>>& before_data = {}) {
    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header = {'I', 'H', 'D', 'R'};
    put_u32(header, w);
    put_u32(header, h);
    for (std::uint8_t b : {depth, colour_type, std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}}) {
        header.push_back(b);
    }
    put_chunk(out, header);
    for (const auto& chunk : before_data) {
        put_chunk(out, chunk);
    }
    // After the chunk type come the two zlib header bytes and a byte marking a final, stored
    // block.
    std::vector<std::uint8_t> data = {'I', 'D', 'A', 'T', 0x78, 0x01, 0x01};
    // A stored block has a 16-bit length, so `raw` may hold at most 65535 bytes.
    const auto n = static_cast<std::uint16_t>(raw.size());
    // The length and its complement go low byte first, unlike PNG's own integers: 3 bytes of data
    // give 03 00 FC FF.
    for (std::uint16_t v : {n, static_cast<std::uint16_t>(~n)}) {
        data.push_back(static_cast<std::uint8_t>(v & 0xFF));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    data.insert(data.end(), raw.begin(), raw.end());
    // Adler-32 over the uncompressed bytes, which ends the zlib stream. For {0, 10, 200}, `a` runs
    // 1, 11, 211 and `b` runs 1, 12, 223, giving 0x00DF00D3.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(data, (b << 16) | a);
    put_chunk(out, data);
    put_chunk(out, {'I', 'E', 'N', 'D'});
    return out;
}

// Gives each channel its own pattern, so swapped channels or a lost alpha show up in a comparison.
// Values wrap at 256: row 20 has green 260 - 256 = 4.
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
    // Unequal sides make an exchange of width and height visible.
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
    // Four bytes are right for 1×1, so the length check passes and the error is that of opening
    // the file.
    const auto missing = write_png_rgba(dir / "no" / "such" / "a.png", 1, 1, gradient(1, 1));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "No such file or directory");
    // No bytes are the right length for no pixels. The word "zero" cannot come from the length
    // message, which prints sizes as digits.
    const auto empty = write_png_rgba(dir / "empty.png", 0, 0, {});
    ASSERT_FALSE(empty.has_value());
    EXPECT_THAT(empty.error(), HasSubstr("zero"));
    const auto short_pixels = write_png_rgba(dir / "s.png", 2, 2, gradient(1, 1));
    ASSERT_FALSE(short_pixels.has_value());
    EXPECT_THAT(short_pixels.error(), HasSubstr("4 bytes of pixels for a 2×2 RGBA image"));
}

TEST(Png, DecodeTurnsEveryColourTypeIntoRgba) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> png;
        std::vector<std::uint8_t> rgba;
    };
    // The first byte of each raw row is its filter. In the palette case the indices 1 and 0 pick
    // 40, 50, 60 and 1, 2, 3; tRNS gives an alpha for entry 0 alone, so entry 1 stays opaque.
    const Case cases[] = {
        {"grey", encoded_png(2, 1, 8, 0, {0, 10, 200}), {10, 10, 10, 255, 200, 200, 200, 255}},
        {"grey and alpha",
         encoded_png(2, 1, 8, 4, {0, 10, 20, 200, 255}),
         {10, 10, 10, 20, 200, 200, 200, 255}},
        {"palette with transparency",
         encoded_png(2, 1, 8, 3, {0, 1, 0},
                     {{'P', 'L', 'T', 'E', 1, 2, 3, 40, 50, 60}, {'t', 'R', 'N', 'S', 99}}),
         {40, 50, 60, 255, 1, 2, 3, 99}},
        // 1-bit grey: 1, 0, 1 from the top bits of one byte.
        {"one bit",
         encoded_png(3, 1, 1, 0, {0, 0b1010'0000}),
         {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        // 16-bit RGB keeps each sample's high byte.
        {"sixteen bits",
         encoded_png(1, 1, 16, 2, {0, 0x12, 0xAB, 0x34, 0xCD, 0xFE, 0xFF}),
         {0x12, 0x34, 0xFE, 255}},
    };
    for (const Case& c : cases) {
        const auto r = decode_png_rgba(c.png);
        ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
        EXPECT_EQ(r->pixels, c.rgba) << c.name;
    }
}

TEST(Png, DecodeFailures) {
    ScratchFolder dir;
    ASSERT_TRUE(write_png_rgba(dir / "a.png", 16, 16, gradient(16, 16)).has_value());
    std::vector<std::uint8_t> truncated = read_bytes(dir / "a.png");
    // Half the file still holds the signature, so decoding starts and runs out of bytes in the
    // read callback.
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
    // Both sides are within 16384, but 4000 × 4000 × 4 = 64,000,000 bytes exceeds the budget of
    // 1,048,576, so the byte limit is what refuses it.
    const auto over_budget =
        decode_png_rgba(header_only_png(4000, 4000), PngLimits{16384, 16384, 1u << 20});
    ASSERT_FALSE(over_budget.has_value());
    EXPECT_THAT(over_budget.error(), HasSubstr("decoded size limit"));
}

}  // namespace
}  // namespace velmora::image
