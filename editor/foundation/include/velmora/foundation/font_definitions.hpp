#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "velmora/foundation/font_family.hpp"

namespace velmora::foundation {

// Adjustments of one font face; the default changes nothing.
struct FontTweak {
    float scale = 1.0f;     // of the face's size
    float y_offset = 0.0f;  // points, positive moves glyphs down

    friend bool operator==(const FontTweak&, const FontTweak&) = default;
};

// The bytes of one font file, shared by every family and atlas that uses them.
// `owner` keeps them alive; it is empty for bytes that live as long as the
// program (the embedded, uncompressed icon font).
struct FontData {
    std::shared_ptr<const void> owner;
    std::span<const unsigned char> bytes;
    std::uint32_t face_index = 0;
    FontTweak tweak;
};

// Font data by key, and each family as the keys of its faces in fallback
// order: a glyph comes from the first face that has it.
struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    std::map<FontFamily, std::vector<std::string>> families;
};

// Registers a font file's bytes under `key` (face 0, default tweak), replacing
// and releasing an earlier entry of that key.
void insert_font(FontDefinitions& defs, std::string key, std::vector<unsigned char> bytes);

// The same for bytes of static storage duration, used in place.
void insert_static_font(FontDefinitions& defs, std::string key,
                        std::span<const unsigned char> bytes);

}  // namespace velmora::foundation
