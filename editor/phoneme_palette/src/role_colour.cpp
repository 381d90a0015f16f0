/*
 * Maps a role number to one of four theme colours by its remainder modulo 4, so role 5 is painted
 * like role 1.
 */
#include "velmora/phoneme_palette/role_colour.hpp"

namespace velmora::phoneme_palette {

foundation::Rgba role_colour(const foundation::Theme& theme, std::uint8_t role) {
    switch (role % 4) {
        case 0:
            return theme.role_pre;
        case 1:
            return theme.role_anchor;
        case 2:
            return theme.role_tail;
        default:
            return theme.role_breath;
    }
}

}  // namespace velmora::phoneme_palette
