/*
 * Tests font decompression and the building of the editor's font definitions. A helper makes zstd
 * frames in memory, with or without a declared size, so that a good frame can be checked byte for
 * byte and bad ones for their error text. The definition tests start from the embedded fonts: one
 * checks the faces of each family, the other damages a single font per attempt and expects an
 * error naming it.
 */
#include "velmora/foundation/editor_fonts.hpp"

#include <zstd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace velmora::foundation {
namespace {

using ::testing::HasSubstr;

// Returns an empty vector if compression fails, which would make the tests below fail rather than
// pass by accident.
std::vector<unsigned char> compress(const std::vector<unsigned char>& data, bool with_size) {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, with_size ? 1 : 0);
    // The checksum ends the frame and covers the content, so a decoder can notice damage that
    // still decodes.
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1);  // as the zstd tool writes
    // compressBound is the worst case for this input size, so one call has enough room.
    std::vector<unsigned char> out(ZSTD_compressBound(data.size()));
    const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), data.data(), data.size());
    ZSTD_freeCCtx(cctx);
    out.resize(ZSTD_isError(n) ? 0 : n);
    return out;
}

TEST(DecompressFont, RoundTripsAFrameThatDeclaresItsSize) {
    const std::vector<unsigned char> data(5000, 0x42);
    EXPECT_EQ(decompress_font(compress(data, true)), data);
}

TEST(DecompressFont, Refusals) {
    const std::vector<unsigned char> data(5000, 0x42);
    std::vector<unsigned char> truncated = compress(data, true);
    // Half a frame has lost its end, so decoding cannot complete.
    truncated.resize(truncated.size() / 2);
    std::vector<unsigned char> corrupted = compress(std::vector<unsigned char>(64, 7), true);
    corrupted[corrupted.size() - 2] ^= 0xFF;  // inside the checksum or the block
    // A frame header declaring 1 TiB, single segment, without any block.
    const std::vector<unsigned char> oversized = {0x28, 0xB5, 0x2F, 0xFD, 0xE0, 0, 0,
                                                  0,    0,    0,    1,    0,    0};
    struct Case {
        const char* name;
        std::vector<unsigned char> frame;
        const char* error;
    };
    // Each case pairs a frame with the part of the message that tells its failure from the others.
    // The oversized frame holds no block, so its error has to come from the declared size alone.
    const Case cases[] = {
        {"empty", {}, "not a zstd frame"},
        {"not zstd", {'t', 't', 'f', 0}, "not a zstd frame"},
        {"no size", compress(data, false), "does not declare its size"},
        {"oversized", oversized, "declares 1099511627776 bytes, more than 33554432"},
        {"truncated", truncated, "corrupt zstd frame"},
        {"corrupted", corrupted, "corrupt zstd frame"},
    };
    for (const Case& c : cases) {
        const auto got = decompress_font(c.frame);
        // An assertion, because error() below is meaningful only for a failed result; the case
        // name shows which row broke.
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_THAT(got.error(), HasSubstr(c.error)) << c.name;
    }
}

TEST(EditorFontDefinitions, EmbeddedFontsMakeTheSixFamilies) {
    const FontSources sources = embedded_font_sources();
    const auto defs = editor_font_definitions(sources);
    ASSERT_TRUE(defs.has_value()) << defs.error();
    EXPECT_EQ(defs->font_data.size(), 6u);
    // The icon font is used in place.
    EXPECT_EQ(defs->font_data.at(std::string(kPhosphorKey)).bytes.data(), sources.phosphor.data());
    using Keys = std::vector<std::string>;
    // Vectors compare in order, so these lines fix which face comes first as well as which ones
    // follow. Bold is the one family here with a single face.
    EXPECT_EQ(defs->families.at(FontFamily::Proportional), (Keys{"DejaVu Sans", "Phosphor"}));
    EXPECT_EQ(defs->families.at(FontFamily::Monospace), (Keys{"DejaVu Sans Mono", "DejaVu Sans"}));
    EXPECT_EQ(defs->families.at(FontFamily::Serif), (Keys{"DejaVu Serif", "DejaVu Sans"}));
    EXPECT_EQ(defs->families.at(FontFamily::Phosphor), (Keys{"Phosphor", "DejaVu Sans"}));
    EXPECT_EQ(defs->families.at(FontFamily::Bold), (Keys{"DejaVu Sans Bold"}));
    EXPECT_EQ(defs->families.at(FontFamily::Italic), (Keys{"DejaVu Sans Oblique", "DejaVu Sans"}));
}

TEST(EditorFontDefinitions, ABadFrameBuildsNothingAndNamesTheFont) {
    const FontSources good = embedded_font_sources();
    const std::vector<unsigned char> truncated(
        good.mono_zst.begin(),
        good.mono_zst.begin() + static_cast<std::ptrdiff_t>(good.mono_zst.size() / 2));
    std::vector<unsigned char> corrupted(good.sans_zst.begin(), good.sans_zst.end());
    // XOR with a non-zero mask is sure to change the byte, and the length stays the same, so this
    // is damage rather than truncation.
    corrupted[corrupted.size() / 2] ^= 0x5A;

    FontSources with_truncated = good;
    with_truncated.mono_zst = truncated;
    const auto a = editor_font_definitions(with_truncated);
    ASSERT_FALSE(a.has_value());
    EXPECT_THAT(a.error(), HasSubstr("font `DejaVu Sans Mono`: corrupt zstd frame"));

    // Starts again from the good sources, so the truncated mono font cannot be what fails here.
    FontSources with_corrupted = good;
    with_corrupted.sans_zst = corrupted;
    const auto b = editor_font_definitions(with_corrupted);
    ASSERT_FALSE(b.has_value());
    EXPECT_THAT(b.error(), HasSubstr("font `DejaVu Sans`: corrupt zstd frame"));
}

}  // namespace
}  // namespace velmora::foundation
