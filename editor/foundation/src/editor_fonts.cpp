/*
 * Turns the fonts linked into the program into one table of font bytes and the key lists of the
 * families. The linked arrays are first wrapped in spans; the five text fonts are then
 * decompressed one after another, and only when all have succeeded is the table filled. The icon
 * font is stored uncompressed and goes in as it is. A frame that fails to decompress ends the
 * whole build with an error text that names its font.
 */
#include "velmora/foundation/editor_fonts.hpp"

#include <zstd.h>

#include <fmt/format.h>

#include "velmora/base/try.hpp"

extern "C" {
// An array declared without a bound has no sizeof here, so each font brings its length as a symbol
// of its own.
extern const unsigned char velmora_font_sans[];
extern const unsigned long long velmora_font_sans_size;
extern const unsigned char velmora_font_sans_bold[];
extern const unsigned long long velmora_font_sans_bold_size;
extern const unsigned char velmora_font_sans_oblique[];
extern const unsigned long long velmora_font_sans_oblique_size;
extern const unsigned char velmora_font_serif[];
extern const unsigned long long velmora_font_serif_size;
extern const unsigned char velmora_font_mono[];
extern const unsigned long long velmora_font_mono_size;
extern const unsigned char velmora_font_phosphor[];
extern const unsigned long long velmora_font_phosphor_size;
}

namespace velmora::foundation {

FontSources embedded_font_sources() {
    return FontSources{
        .sans_zst = {velmora_font_sans, velmora_font_sans_size},
        .sans_bold_zst = {velmora_font_sans_bold, velmora_font_sans_bold_size},
        .sans_oblique_zst = {velmora_font_sans_oblique, velmora_font_sans_oblique_size},
        .serif_zst = {velmora_font_serif, velmora_font_serif_size},
        .mono_zst = {velmora_font_mono, velmora_font_mono_size},
        .phosphor = {velmora_font_phosphor, velmora_font_phosphor_size},
    };
}

std::expected<std::vector<unsigned char>, std::string> decompress_font(
    std::span<const unsigned char> frame) {
    // Zstd's two failure codes are the topmost values of unsigned long long, so both are tested
    // before the limit below, which would otherwise report them as enormous sizes.
    const unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (declared == ZSTD_CONTENTSIZE_ERROR) {
        return std::unexpected(std::string("not a zstd frame"));
    }
    if (declared == ZSTD_CONTENTSIZE_UNKNOWN) {
        return std::unexpected(std::string("the zstd frame does not declare its size"));
    }
    // The declared size is only a claim in the frame's header, so it is bounded before it becomes
    // an allocation. Exactly kMaxFontBytes still passes.
    if (declared > kMaxFontBytes) {
        return std::unexpected(
            fmt::format("the zstd frame declares {} bytes, more than {}", declared, kMaxFontBytes));
    }
    std::vector<unsigned char> out(static_cast<std::size_t>(declared));
    // Zstd writes at most out.size() bytes: a frame holding more than it declared comes back as an
    // error code, not as an overrun.
    const std::size_t got = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    if (ZSTD_isError(got)) {
        return std::unexpected(fmt::format("corrupt zstd frame: {}", ZSTD_getErrorName(got)));
    }
    // A shorter result would leave the vector's zero bytes at the end of the font.
    if (got != out.size()) {
        return std::unexpected(
            fmt::format("the zstd frame holds {} bytes, not the declared {}", got, out.size()));
    }
    return out;
}

namespace {

std::expected<std::vector<unsigned char>, std::string> decompress_named(
    std::string_view key, std::span<const unsigned char> frame) {
    auto bytes = decompress_font(frame);
    if (!bytes) {
        return std::unexpected(fmt::format("font `{}`: {}", key, bytes.error()));
    }
    return bytes;
}

}  // namespace

std::expected<FontDefinitions, std::string> editor_font_definitions(const FontSources& sources) {
    VELMORA_TRY(auto sans, decompress_named(kSansKey, sources.sans_zst));
    VELMORA_TRY(auto sans_bold, decompress_named(kSansBoldKey, sources.sans_bold_zst));
    VELMORA_TRY(auto sans_oblique, decompress_named(kSansObliqueKey, sources.sans_oblique_zst));
    VELMORA_TRY(auto serif, decompress_named(kSerifKey, sources.serif_zst));
    VELMORA_TRY(auto mono, decompress_named(kMonoKey, sources.mono_zst));

    FontDefinitions defs;
    insert_font(defs, std::string(kSansKey), std::move(sans));
    insert_font(defs, std::string(kSansBoldKey), std::move(sans_bold));
    insert_font(defs, std::string(kSansObliqueKey), std::move(sans_oblique));
    insert_font(defs, std::string(kSerifKey), std::move(serif));
    insert_font(defs, std::string(kMonoKey), std::move(mono));
    // Nothing is copied here: the definitions keep a view of sources.phosphor, whose bytes must
    // outlive them. The linked array lasts as long as the program.
    insert_static_font(defs, std::string(kPhosphorKey), sources.phosphor);

    const std::string sans_key(kSansKey);
    const std::string phosphor_key(kPhosphorKey);
    // Each list starts with the family's own face and adds a second key, except Bold, which has
    // one. Every key used here was inserted above; a new entry needs its font inserted too.
    defs.families[FontFamily::Proportional] = {sans_key, phosphor_key};
    defs.families[FontFamily::Monospace] = {std::string(kMonoKey), sans_key};
    defs.families[FontFamily::Serif] = {std::string(kSerifKey), sans_key};
    defs.families[FontFamily::Phosphor] = {phosphor_key, sans_key};
    defs.families[FontFamily::Bold] = {std::string(kSansBoldKey)};
    defs.families[FontFamily::Italic] = {std::string(kSansObliqueKey), sans_key};
    return defs;
}

}  // namespace velmora::foundation
