/*
 * Fills an ImGui font atlas with the families at the baked sizes and later picks one of those
 * fonts for a requested size. add_fonts checks the definitions before it changes the atlas, so a
 * returned error leaves the atlas as it was. The resulting FontSet keeps the fonts by family and
 * size index, the scale they were baked for and the owners of the font bytes. FontSet::font reads
 * that table, so it is useful only after add_fonts has filled it.
 */
#include "velmora/foundation/font_set.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace velmora::foundation {

namespace {

// Inclusive first and last pairs, closed by a zero. ImGui keeps the pointer rather than a copy, so
// the array must outlive the atlas build.
constexpr ImWchar kRanges[] = {
    0x0020, 0x036F,  // Latin, IPA, spacing modifiers, combining marks
    0x0370, 0x03FF,  // Greek
    0x1E00, 0x1EFF,  // Latin Extended Additional (Vietnamese)
    0x2000, 0x206F,  // General Punctuation
    0x2190, 0x21FF,  // arrows
    0x2212, 0x2212,  // minus sign
    0x232B, 0x232B,  // ⌫
    0x25B6, 0x25B6,  // ▶
    0x25CF, 0x25CF,  // ●
    0xE000, 0xEFFF,  // private use: the icons
    0,
};

// kBodyTextSize must be among kBakedSizes: std::find would otherwise give an index one past the
// last size.
std::size_t body_size_index() {
    const auto* it = std::find(kBakedSizes.begin(), kBakedSizes.end(), kBodyTextSize);
    return static_cast<std::size_t>(it - kBakedSizes.begin());
}

}  // namespace

std::span<const ImWchar> font_glyph_ranges() {
    // Drops the closing zero, so callers get 20 values, two for each range.
    return std::span<const ImWchar>(kRanges, std::size(kRanges) - 1);
}

SizedFont FontSet::font(FontFamily family, float size_pt) const {
    const auto& baked = fonts_[family_index(family)];
    std::size_t i = 0;
    // Stops at the first baked size not below the request, which relies on ascending sizes.
    // Requests above the largest take the last one, since i never passes the final index.
    while (i + 1 < kBakedSizes.size() && kBakedSizes[i] < size_pt) {
        ++i;
    }
    // The size is the requested one, not the baked one: ImGui scales the glyphs to it.
    return SizedFont{baked[i], size_pt * scale_};
}

std::expected<FontSet, std::string> add_fonts(ImFontAtlas& atlas, const FontDefinitions& defs,
                                              float scale) {
    // Check every family before the atlas is touched.
    for (FontFamily family : kFontFamilies) {
        const auto it = defs.families.find(family);
        // A family without faces would leave null fonts in the table, so a missing entry and an
        // empty list are refused alike.
        if (it == defs.families.end() || it->second.empty()) {
            return std::unexpected(
                fmt::format("font family `{}` has no faces", family_name(family)));
        }
        for (const std::string& key : it->second) {
            if (!defs.font_data.contains(key)) {
                return std::unexpected(fmt::format("font family `{}` names unknown font `{}`",
                                                   family_name(family), key));
            }
        }
    }

    // The atlas is large (many icons at several sizes): no padding of its
    // height to a power of two.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    FontSet set;
    set.scale_ = scale;
    // The atlas reads the bytes in place, so the set holds on to their owners.
    for (const auto& [key, data] : defs.font_data) {
        if (data.owner) {
            set.keep_alive_.push_back(data.owner);
        }
    }
    auto add_family = [&](FontFamily family, std::size_t size_index) {
        const float size_px = kBakedSizes[size_index] * scale;
        ImFont* font = nullptr;
        bool merge = false;
        for (const std::string& key : defs.families.at(family)) {
            const FontData& data = defs.font_data.at(key);
            ImFontConfig cfg;
            // Our bytes: ImGui must neither free nor copy them.
            cfg.FontDataOwnedByAtlas = false;
            cfg.MergeMode = merge;
            cfg.FontNo = static_cast<int>(data.face_index);
            cfg.GlyphOffset = ImVec2(0.0f, data.tweak.y_offset * scale);
            std::snprintf(cfg.Name, sizeof cfg.Name, "%s %g", key.c_str(),
                          static_cast<double>(kBakedSizes[size_index]));
            ImFont* added = atlas.AddFontFromMemoryTTF(
                const_cast<unsigned char*>(data.bytes.data()), static_cast<int>(data.bytes.size()),
                size_px * data.tweak.scale, &cfg, kRanges);
            // The first face creates the font; later faces merge into it and fill in glyphs it
            // lacks, so the order of the keys is the fallback order.
            if (!merge) {
                font = added;
            }
            merge = true;
        }
        set.fonts_[family_index(family)][size_index] = font;
    };
    const std::size_t body = body_size_index();
    // ImGui takes the first font in the atlas as its default, so the body size goes in first and
    // the loop below skips it.
    add_family(FontFamily::Proportional, body);
    for (FontFamily family : kFontFamilies) {
        for (std::size_t i = 0; i < kBakedSizes.size(); ++i) {
            if (family != FontFamily::Proportional || i != body) {
                add_family(family, i);
            }
        }
    }
    return set;
}

}  // namespace velmora::foundation
