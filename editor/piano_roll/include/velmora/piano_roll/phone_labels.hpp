#pragma once

// The phone labels in the band above an active note.

#include <optional>

#include "velmora/foundation/rect.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/phoneme/mora_plan.hpp"

namespace velmora::piano_roll {

inline constexpr float kPhoneLabelSize = 9.5f;
inline constexpr std::uint8_t kPlannedLabelAlpha = 217;  // phones not from an override
inline constexpr float kPhoneLabelRise = 11.0f;          // from the body top to the label bottom
inline constexpr float kPhoneLabelGap = 3.0f;
inline constexpr float kPhoneLabelOverhang = 24.0f;  // past the body's right edge
inline constexpr float kPhoneLabelTopRoom = 12.0f;   // below the grid top

// Labels are drawn only when the body top lies more than 12 points below the
// grid top.
[[nodiscard]] constexpr bool phone_labels_shown(float body_top, float grid_top) {
    return body_top > grid_top + kPhoneLabelTopRoom;
}

// The role's colour, opaque for phones from the note's own override and at
// alpha 217 for planned ones.
[[nodiscard]] foundation::Rgba phone_label_colour(phoneme::mora_plan::PhoneRole role,
                                                  bool from_override,
                                                  const foundation::Theme& theme);

// The labels of one note laid out left to right from its left edge plus one.
class PhoneLabelRow {
  public:
    explicit PhoneLabelRow(const foundation::Rect& body)
        : x_(body.min.x + 1.0f), right_(body.max.x), top_(body.min.y) {}

    // The top-left corner of the next label of `size`, or none once a label
    // would end more than 24 points past the body: that label and every
    // later one are left out.
    [[nodiscard]] std::optional<ImVec2> place(ImVec2 size);

  private:
    float x_;
    float right_;
    float top_;
    bool stopped_ = false;
};

}  // namespace velmora::piano_roll
