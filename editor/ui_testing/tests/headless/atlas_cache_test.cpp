/*
 * Checks that build_atlas_cached gives the same font atlas whether it rasterises the fonts or
 * loads them from its file. The tests set up atlases with the same small set of fonts, pass them
 * to the function with a path in a scratch folder, and look at two things: the source it reports
 * and, through expect_same, the content against an atlas built by ImGui alone. The cases go from a
 * plain write and load, over files that must not be used, to a path that can't be written.
 */
#include "velmora/ui_testing/atlas_cache.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::ui_testing {
namespace {

// Pairs of first and last character, ended by a zero. ImGui keeps the pointer and reads the range
// when it builds, so the array must outlive the call that adds a font.
constexpr ImWchar kLatin[] = {0x0020, 0x007E, 0};

// Holds the font bytes that the atlases point into, so a Faces object must be declared before the
// atlases that use it and outlive them.
struct Faces {
    foundation::FontDefinitions defs = [] {
        auto defs = foundation::editor_font_definitions(foundation::embedded_font_sources());
        EXPECT_TRUE(defs.has_value());
        // A failed load is reported by the expectation above; the empty definitions just give the
        // initialiser something to return, as a fatal assertion can't be used in a function with a
        // result.
        return defs ? std::move(*defs) : foundation::FontDefinitions{};
    }();

    void add(ImFontAtlas& atlas, std::string_view key, float size_px, bool merge = false) const {
        const foundation::FontData& data = defs.font_data.at(std::string(key));
        ImFontConfig cfg;
        // The bytes belong to defs. Left at its default of true, the atlas would free them itself,
        // although several atlases share them.
        cfg.FontDataOwnedByAtlas = false;
        cfg.MergeMode = merge;
        atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.bytes.data()),
                                   static_cast<int>(data.bytes.size()), size_px, &cfg, kLatin);
    }
};

// Two sizes of one face, the second with another face merged in.
void small_atlas(const Faces& faces, ImFontAtlas& atlas, float second_size = 16.0f) {
    faces.add(atlas, foundation::kSansKey, 13.0f);
    faces.add(atlas, foundation::kMonoKey, second_size);
    faces.add(atlas, foundation::kSansKey, second_size, true);
}

// What drawing reads from a built atlas.
void expect_same(ImFontAtlas& got, ImFontAtlas& want) {
    ASSERT_TRUE(got.IsBuilt());
    ASSERT_EQ(got.TexWidth, want.TexWidth);
    ASSERT_EQ(got.TexHeight, want.TexHeight);
    // The alpha texture has one byte for each pixel, so width times height is its size in bytes.
    EXPECT_EQ(std::memcmp(got.TexPixelsAlpha8, want.TexPixelsAlpha8,
                          static_cast<std::size_t>(got.TexWidth * got.TexHeight)),
              0);
    EXPECT_EQ(got.TexUvWhitePixel.x, want.TexUvWhitePixel.x);
    EXPECT_EQ(got.TexUvWhitePixel.y, want.TexUvWhitePixel.y);
    for (std::size_t i = 0; i < std::size(got.TexUvLines); ++i) {
        const ImVec4& g = got.TexUvLines[i];
        const ImVec4& w = want.TexUvLines[i];
        EXPECT_TRUE(g.x == w.x && g.y == w.y && g.z == w.z && g.w == w.w) << i;
    }
    ASSERT_EQ(got.Fonts.Size, want.Fonts.Size);
    for (int i = 0; i < got.Fonts.Size; ++i) {
        SCOPED_TRACE(i);
        ImFont& g = *got.Fonts[i];
        ImFont& w = *want.Fonts[i];
        EXPECT_EQ(g.FontSize, w.FontSize);
        EXPECT_EQ(g.Ascent, w.Ascent);
        EXPECT_EQ(g.Descent, w.Descent);
        ASSERT_EQ(g.Glyphs.Size, w.Glyphs.Size);
        EXPECT_EQ(std::memcmp(g.Glyphs.Data, w.Glyphs.Data,
                              static_cast<std::size_t>(g.Glyphs.size_in_bytes())),
                  0);
        ASSERT_NE(g.FallbackGlyph, nullptr);
        // The glyph pointers lie in different atlases and can't be equal, so the characters they
        // stand for are compared.
        EXPECT_EQ(g.FallbackGlyph->Codepoint, w.FallbackGlyph->Codepoint);
        EXPECT_EQ(g.EllipsisChar, w.EllipsisChar);
        const char* text = "Headless {atlas} 0.25";
        // Measuring a text goes through the font's lookup and advance tables, which the comparison
        // of the glyph list doesn't touch. The width limit applies to wrapping no text here, as
        // the wrap width is 0.
        EXPECT_EQ(g.CalcTextSizeA(g.FontSize, 1000.0f, 0.0f, text).x,
                  w.CalcTextSizeA(w.FontSize, 1000.0f, 0.0f, text).x);
    }
}

TEST(AtlasCache, TheSecondBuildLoadsWhatTheFirstRasterised) {
    const Faces faces;
    const test_support::ScratchFolder folder;
    ImFontAtlas reference;
    small_atlas(faces, reference);
    ASSERT_TRUE(reference.Build());

    ImFontAtlas first;
    small_atlas(faces, first);
    EXPECT_EQ(build_atlas_cached(first, folder / "atlas"), AtlasSource::Built);
    expect_same(first, reference);

    ImFontAtlas second;
    small_atlas(faces, second);
    // A new atlas with the same fonts and the same path, so Loaded can come only from the file
    // that the first build wrote.
    EXPECT_EQ(build_atlas_cached(second, folder / "atlas"), AtlasSource::Loaded);
    expect_same(second, reference);
}

// A file that does not match the atlas is rasterised over, never used.
TEST(AtlasCache, AFileOfOtherFontsOrDamagedIsRebuilt) {
    struct Case {
        const char* name;
        // Alters the valid file that the writer left at the path, before the next atlas is built
        // from it.
        std::function<void(const std::filesystem::path&)> spoil;
        float second_size;
    };
    // "another size" leaves the file intact but asks for 15 where it was written for 16, so the
    // fonts must differ. The others keep the size and alter the file: seven bytes less, one byte
    // more, or just the five bytes of "fonts", since opening without append empties it.
    const Case cases[] = {
        {"no file", [](const std::filesystem::path& p) { std::filesystem::remove(p); }, 16.0f},
        {"another size", [](const std::filesystem::path&) {}, 15.0f},
        {"cut short",
         [](const std::filesystem::path& p) {
             std::filesystem::resize_file(p, std::filesystem::file_size(p) - 7);
         },
         16.0f},
        {"a byte more",
         [](const std::filesystem::path& p) { std::ofstream(p, std::ios::app) << 'x'; }, 16.0f},
        {"not a cache", [](const std::filesystem::path& p) { std::ofstream(p) << "fonts"; }, 16.0f},
    };
    const Faces faces;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so no case can find a file that an earlier one rebuilt.
        const test_support::ScratchFolder folder;
        const auto path = folder / "atlas";
        ImFontAtlas writer;
        small_atlas(faces, writer);
        ASSERT_EQ(build_atlas_cached(writer, path), AtlasSource::Built);
        c.spoil(path);

        ImFontAtlas reference;
        small_atlas(faces, reference, c.second_size);
        // Built by ImGui alone with the size of this case, so data wrongly taken from the spoiled
        // file would show up as a difference.
        ASSERT_TRUE(reference.Build());
        ImFontAtlas rebuilt;
        small_atlas(faces, rebuilt, c.second_size);
        EXPECT_EQ(build_atlas_cached(rebuilt, path), AtlasSource::Built);
        expect_same(rebuilt, reference);

        // The rebuilt atlas replaced the file.
        ImFontAtlas loaded;
        small_atlas(faces, loaded, c.second_size);
        EXPECT_EQ(build_atlas_cached(loaded, path), AtlasSource::Loaded);
    }
}

TEST(AtlasCache, AFolderThatCannotHoldTheFileOnlyCostsTheRasterising) {
    const Faces faces;
    const test_support::ScratchFolder folder;
    const auto path = folder / "no such folder" / "atlas";
    // The second round is the telling one: it reports Built again, so the first left nothing to
    // load. The empty folder at the end shows that the missing parent was not created either.
    for (int i = 0; i < 2; ++i) {
        ImFontAtlas atlas;
        small_atlas(faces, atlas);
        EXPECT_EQ(build_atlas_cached(atlas, path), AtlasSource::Built);
        EXPECT_TRUE(atlas.IsBuilt());
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace velmora::ui_testing
