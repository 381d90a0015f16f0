/*
 * Gives a note's phone labels their colours and sets them in a row above its body, from left to
 * right, until one no longer fits.
 */
#include "velmora/piano_roll/phone_labels.hpp"

namespace velmora::piano_roll {

foundation::Rgba phone_label_colour(phoneme::mora_plan::PhoneRole role, bool from_override,
                                    const foundation::Theme& theme) {
    using phoneme::mora_plan::PhoneRole;
    // This starting value also covers a role outside the enumeration.
    foundation::Rgba c = theme.role_pre;
    switch (role) {
        case PhoneRole::Pre:
            c = theme.role_pre;
            break;
        case PhoneRole::Anchor:
            c = theme.role_anchor;
            break;
        case PhoneRole::Tail:
            c = theme.role_tail;
            break;
        case PhoneRole::Breath:
            c = theme.role_breath;
            break;
    }
    // Phones from an override are fully opaque; planned ones take kPlannedLabelAlpha.
    c.a = from_override ? 255 : kPlannedLabelAlpha;
    return c;
}

std::optional<ImVec2> PhoneLabelRow::place(ImVec2 size) {
    // The stop is permanent for this row: a shorter label after a refused one is refused too, so
    // the row never shows phones with one missing between them.
    if (stopped_ || x_ + size.x > right_ + kPhoneLabelOverhang) {
        stopped_ = true;
        return std::nullopt;
    }
    const ImVec2 at(x_, top_ - kPhoneLabelRise - size.y);
    x_ += size.x + kPhoneLabelGap;
    return at;
}

}  // namespace velmora::piano_roll
