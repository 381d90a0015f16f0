/*
 * Gives an ImGui font atlas its texture and glyphs, either by building it or from a file left by
 * an earlier build with the same inputs. build_atlas_cached first turns the rasteriser's inputs
 * into a key; parse accepts the file only when it opens with that exact key and its lengths fit to
 * the last byte. On a match restore copies the saved state into the atlas, otherwise the atlas is
 * built and the file written again. Writer and Reader exchange raw native bytes, so built_state
 * and parse must keep the same field order.
 */
#include "velmora/ui_testing/atlas_cache.hpp"

#include <imgui_internal.h>

#include <unistd.h>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

namespace velmora::ui_testing {

namespace {

// Opens every key, so changing this text makes parse refuse files written before. It has to change
// when built_state gains, loses or reorders fields, because nothing else in the key records that
// order.
constexpr std::string_view kMagic = "velmora headless atlas 1\n";

// Appends plain values to a byte string.
struct Writer {
    std::string bytes;

    template <typename T>
    void put(const T& value) {
        // Raw bytes only stand for a value when the type is trivially copyable. Callers put fields
        // one by one, since padding inside a whole struct could make equal inputs give unequal
        // keys.
        static_assert(std::is_trivially_copyable_v<T>);
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void put_bytes(const void* data, std::size_t size) {
        bytes.append(static_cast<const char*>(data), size);
    }
};

// Reads plain values back; any read past the end fails the whole file.
struct Reader {
    std::string_view rest;
    // Stays false once a read falls short, and later reads then do nothing, so a caller can read
    // several values and check once.
    bool ok = true;

    template <typename T>
    T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        // Zeroed so that a failed read returns zero instead of an indeterminate value.
        T value{};
        get_bytes(&value, sizeof value);
        return value;
    }
    void get_bytes(void* out, std::size_t size) {
        if (!ok || rest.size() < size) {
            ok = false;
            return;
        }
        std::memcpy(out, rest.data(), size);
        rest.remove_prefix(size);
    }
};

// The font's place in the atlas, or -1 when it is not there. The key needs this index because a
// pointer would differ from one run to the next.
int font_index(const ImFontAtlas& atlas, const ImFont* font) {
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        if (atlas.Fonts[i] == font) {
            return i;
        }
    }
    return -1;
}

// Everything the rasteriser reads, the font data by size and hash: two atlases
// with the same key build to the same texture and glyphs.
std::string atlas_key(ImFontAtlas& atlas) {
    Writer key;
    key.put_bytes(kMagic.data(), kMagic.size());
    // The library version and the type sizes protect the glyphs, which are stored as raw structs:
    // bytes saved under another layout come with another key and are refused.
    key.put(IMGUI_VERSION_NUM);
    key.put(sizeof(ImFontGlyph));
    key.put(sizeof(ImWchar));
    key.put(atlas.Flags);
    key.put(atlas.TexDesiredWidth);
    key.put(atlas.TexGlyphPadding);
    key.put(atlas.Fonts.Size);
    key.put(atlas.ConfigData.Size);
    key.put(atlas.CustomRects.Size);
    for (const ImFontConfig& cfg : atlas.ConfigData) {
        key.put(cfg.FontDataSize);
        // Keeps the font data itself out of the key. The standard promises stable std::hash
        // results only within one run; a differing hash merely makes the key miss and the atlas
        // build again.
        key.put(std::hash<std::string_view>{}(std::string_view(
            static_cast<const char*>(cfg.FontData), static_cast<std::size_t>(cfg.FontDataSize))));
        key.put(cfg.FontNo);
        key.put(cfg.SizePixels);
        key.put(cfg.OversampleH);
        key.put(cfg.OversampleV);
        key.put(cfg.PixelSnapH);
        key.put(cfg.GlyphExtraSpacing);
        key.put(cfg.GlyphOffset);
        key.put(cfg.GlyphMinAdvanceX);
        key.put(cfg.GlyphMaxAdvanceX);
        key.put(cfg.MergeMode);
        key.put(cfg.FontBuilderFlags);
        key.put(cfg.RasterizerMultiply);
        key.put(cfg.RasterizerDensity);
        key.put(cfg.EllipsisChar);
        key.put(font_index(atlas, cfg.DstFont));
        // A null range means ImGui's default one, resolved here so that the key lists the
        // characters really asked for.
        const ImWchar* range =
            cfg.GlyphRanges != nullptr ? cfg.GlyphRanges : atlas.GetGlyphRangesDefault();
        for (; *range != 0; ++range) {
            key.put(*range);
        }
        // Ends the list, so that ranges of different lengths cannot run into the next font's
        // fields and give the same bytes.
        key.put(ImWchar{0});
    }
    return key.bytes;
}

// What a build leaves in the atlas: the texture, the packed rectangles and
// each font's metrics and glyphs (the lookup tables are derived from them).
std::string built_state(const ImFontAtlas& atlas) {
    Writer out;
    out.put(atlas.TexWidth);
    out.put(atlas.TexHeight);
    // One byte a pixel and no length of its own: parse works the size out from the width and
    // height, which therefore go first.
    out.put_bytes(atlas.TexPixelsAlpha8, static_cast<std::size_t>(atlas.TexWidth) *
                                             static_cast<std::size_t>(atlas.TexHeight));
    out.put(atlas.CustomRects.Size);
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) {
        out.put(rect.X);
        out.put(rect.Y);
    }
    for (const ImFont* font : atlas.Fonts) {
        out.put(font->FontSize);
        out.put(font->Ascent);
        out.put(font->Descent);
        out.put(font->MetricsTotalSurface);
        out.put(font->Glyphs.Size);
        out.put_bytes(font->Glyphs.Data, static_cast<std::size_t>(font->Glyphs.size_in_bytes()));
    }
    return out.bytes;
}

struct LoadedFont {
    float size = 0.0f;
    float ascent = 0.0f;
    float descent = 0.0f;
    int surface = 0;
    std::vector<ImFontGlyph> glyphs;
};

struct LoadedState {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
    std::vector<std::pair<unsigned short, unsigned short>> rects;
    std::vector<LoadedFont> fonts;
};

// The state in `file` when it was written for `key`, as many fonts and
// rectangles as the atlas has.
std::optional<LoadedState> parse(std::string_view file, const std::string& key, int fonts,
                                 int rects) {
    Reader in{file};
    const auto key_size = in.get<std::uint64_t>();
    // The key is compared whole. In a file that is too short substr yields fewer bytes, which
    // compare unequal, so the key is known to be there in full when it is skipped below.
    if (!in.ok || key_size != key.size() || in.rest.substr(0, key.size()) != key) {
        return std::nullopt;
    }
    in.rest.remove_prefix(key.size());
    LoadedState state;
    state.width = in.get<int>();
    state.height = in.get<int>();
    // Divides rather than multiplies, so that large sizes cannot overflow. With 1000 bytes left
    // and a width of 512, 1000 / 512 is 1, and any height above 1 is refused before the buffer is
    // allocated.
    if (!in.ok || state.width <= 0 || state.height <= 0 ||
        in.rest.size() / static_cast<std::size_t>(state.width) <
            static_cast<std::size_t>(state.height)) {
        return std::nullopt;
    }
    state.pixels.resize(static_cast<std::size_t>(state.width) *
                        static_cast<std::size_t>(state.height));
    in.get_bytes(state.pixels.data(), state.pixels.size());
    // A failed read gives 0, which could equal `rects`; the check of `ok` at the end still refuses
    // that file.
    if (in.get<int>() != rects) {
        return std::nullopt;
    }
    for (int i = 0; i < rects && in.ok; ++i) {
        const auto x = in.get<unsigned short>();
        const auto y = in.get<unsigned short>();
        state.rects.emplace_back(x, y);
    }
    for (int i = 0; i < fonts && in.ok; ++i) {
        LoadedFont font;
        font.size = in.get<float>();
        font.ascent = in.get<float>();
        font.descent = in.get<float>();
        font.surface = in.get<int>();
        const int count = in.get<int>();
        // The count comes from the file, so it is held against the bytes left before it sizes the
        // vector.
        if (!in.ok || count < 0 ||
            in.rest.size() / sizeof(ImFontGlyph) < static_cast<std::size_t>(count)) {
            return std::nullopt;
        }
        font.glyphs.resize(static_cast<std::size_t>(count));
        in.get_bytes(font.glyphs.data(), font.glyphs.size() * sizeof(ImFontGlyph));
        state.fonts.push_back(std::move(font));
    }
    // Bytes left over are refused just as missing ones are. Past this point the state holds
    // exactly `rects` rectangles and `fonts` fonts, which restore relies on when it indexes them.
    if (!in.ok || !in.rest.empty()) {
        return std::nullopt;
    }
    return state;
}

// The whole file, or nothing when it cannot be opened, measured or read to its full size; the
// caller treats each of these as a cache miss.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::error_code failed;
    const auto size = std::filesystem::file_size(path, failed);
    if (failed) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        return std::nullopt;
    }
    return bytes;
}

// Puts `state` into the atlas as the stb_truetype builder would have left it.
void restore(ImFontAtlas& atlas, LoadedState& state) {
    atlas.ClearTexData();
    atlas.TexWidth = state.width;
    atlas.TexHeight = state.height;
    atlas.TexUvScale =
        ImVec2(1.0f / static_cast<float>(state.width), 1.0f / static_cast<float>(state.height));
    // The atlas frees its pixels with ImGui's allocator, so they must come from it and be a copy,
    // not the vector's own buffer.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(state.pixels.size()));
    std::memcpy(atlas.TexPixelsAlpha8, state.pixels.data(), state.pixels.size());
    for (int i = 0; i < atlas.CustomRects.Size; ++i) {
        atlas.CustomRects[i].X = state.rects[static_cast<std::size_t>(i)].first;
        atlas.CustomRects[i].Y = state.rects[static_cast<std::size_t>(i)].second;
    }
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        ImFont* font = atlas.Fonts[i];
        const LoadedFont& loaded = state.fonts[static_cast<std::size_t>(i)];
        // Resets the metrics and the container as well as the glyphs, so it must come before the
        // assignments below.
        font->ClearOutputData();
        font->ContainerAtlas = &atlas;
        font->FontSize = loaded.size;
        font->Ascent = loaded.ascent;
        font->Descent = loaded.descent;
        font->MetricsTotalSurface = loaded.surface;
        font->Glyphs.resize(static_cast<int>(loaded.glyphs.size()));
        std::memcpy(font->Glyphs.Data, loaded.glyphs.data(),
                    loaded.glyphs.size() * sizeof(ImFontGlyph));
        // ImFontAtlasBuildFinish builds lookup tables only for fonts marked dirty.
        font->DirtyLookupTables = true;
    }
    // Draws the cursor and line data into their rectangles and builds the
    // lookup tables, as the builder ends.
    ImFontAtlasBuildFinish(&atlas);
}

void write_file(const std::filesystem::path& path, const std::string& key,
                const std::string& state) {
    // Written beside the target and then renamed over it, so that another program reading the
    // cache finds the old file or the complete new one. The process id keeps programs running at
    // once from sharing a partial file.
    const std::filesystem::path partial =
        path.string() + ".partial." + std::to_string(static_cast<long>(getpid()));
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        const std::uint64_t key_size = key.size();
        out.write(reinterpret_cast<const char*>(&key_size), sizeof key_size);
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        out.write(state.data(), static_cast<std::streamsize>(state.size()));
        // Forces buffered bytes out, so that a full disk shows here and the incomplete file is
        // removed, not renamed.
        if (!out.flush()) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return;
        }
    }
    std::error_code failed;
    std::filesystem::rename(partial, path, failed);
    if (failed) {
        std::filesystem::remove(partial, failed);
    }
}

// Whether a rectangle stands for a glyph of some font. The key records nothing about such glyphs,
// so these atlases bypass the file.
bool has_custom_glyphs(const ImFontAtlas& atlas) {
    for (const ImFontAtlasCustomRect& rect : atlas.CustomRects) {
        if (rect.Font != nullptr) {
            return true;
        }
    }
    return false;
}

}  // namespace

AtlasSource build_atlas_cached(ImFontAtlas& atlas, const std::filesystem::path& path) {
    // With no font configured, Build() adds the default one itself, and a key taken before that
    // would describe no font at all.
    if (atlas.ConfigData.Size == 0 || has_custom_glyphs(atlas)) {
        (void)atlas.Build();
        return AtlasSource::Built;
    }
    // Must be taken before the init below, which alters sizes and the rectangle count that go into
    // the key.
    const std::string key = atlas_key(atlas);
    // Rounds the sizes and adds the cursor and line rectangles, as a build does.
    ImFontAtlasBuildInit(&atlas);
    if (const auto file = read_file(path)) {
        // The rectangle count is read after the init, to match the count built_state saved after a
        // build.
        if (auto state = parse(*file, key, atlas.Fonts.Size, atlas.CustomRects.Size)) {
            restore(atlas, *state);
            return AtlasSource::Loaded;
        }
    }
    if (atlas.Build()) {
        write_file(path, key, built_state(atlas));
    }
    return AtlasSource::Built;
}

}  // namespace velmora::ui_testing
