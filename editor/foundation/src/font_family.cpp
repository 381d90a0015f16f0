/*
 * Gives each font family a fixed name; the spellings mix upper and lower case, so comparisons must
 * match them exactly.
 */
#include "velmora/foundation/font_family.hpp"

namespace velmora::foundation {

std::string_view family_name(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional:
            return "proportional";
        case FontFamily::Monospace:
            return "monospace";
        case FontFamily::Serif:
            return "Serif";
        case FontFamily::Phosphor:
            return "Phosphor";
        case FontFamily::Bold:
            return "bold";
        case FontFamily::Italic:
            return "italic";
    }
    // Reached only by a value without a case above, such as a cast integer.
    return "proportional";
}

}  // namespace velmora::foundation
