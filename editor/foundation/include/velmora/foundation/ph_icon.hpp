#pragma once

#include <array>
#include <string_view>

#include "velmora/foundation/styled_text.hpp"

namespace velmora::foundation {

// An icon: a glyph of the Phosphor font, named by its code point in the
// private-use block U+E000..U+EFFF. A point outside the block is a programming
// fault (a compile error for a constant).
class PhIcon {
  public:
    static constexpr char32_t kFirst = 0xE000;
    static constexpr char32_t kLast = 0xEFFF;

    constexpr explicit PhIcon(char32_t code_point) : code_point_(code_point) {
        if (code_point < kFirst || code_point > kLast) {
            out_of_range(code_point);
        }
        // Three UTF-8 bytes, the first always 0xEE.
        utf8_[0] = static_cast<char>(0xE0 | (code_point >> 12));
        utf8_[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        utf8_[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    }

    [[nodiscard]] constexpr char32_t code_point() const { return code_point_; }
    [[nodiscard]] constexpr std::string_view utf8() const { return {utf8_.data(), 3}; }

    // The icon as text in the "Phosphor" family at `size` points.
    [[nodiscard]] StyledText icon_size(float size) const {
        return StyledText{std::string(utf8()), TextStyle{FontFamily::Phosphor, size}};
    }

    friend constexpr bool operator==(const PhIcon& a, const PhIcon& b) {
        return a.code_point_ == b.code_point_;
    }

  private:
    // A panic (diagnostics::panic) naming the point.
    [[noreturn]] static void out_of_range(char32_t code_point);

    char32_t code_point_;
    std::array<char, 4> utf8_{};
};

// The icons the editor draws, named after their Phosphor glyphs.
inline constexpr PhIcon kIconArrowClockwise{0xE036};         // redo
inline constexpr PhIcon kIconArrowCounterClockwise{0xE038};  // undo
inline constexpr PhIcon kIconCaretDown{0xE136};
inline constexpr PhIcon kIconCaretRight{0xE13A};
inline constexpr PhIcon kIconCaretUp{0xE13C};
inline constexpr PhIcon kIconCursor{0xE1DC};
inline constexpr PhIcon kIconDotsThree{0xE1FE};
inline constexpr PhIcon kIconDotsThreeVertical{0xE208};
inline constexpr PhIcon kIconEraser{0xE21E};
inline constexpr PhIcon kIconFloppyDisk{0xE248};
inline constexpr PhIcon kIconNotePencil{0xE34C};
inline constexpr PhIcon kIconPause{0xE39E};
inline constexpr PhIcon kIconPencilSimple{0xE3B4};
inline constexpr PhIcon kIconPlay{0xE3D0};
inline constexpr PhIcon kIconSliders{0xE432};
inline constexpr PhIcon kIconStop{0xE46C};
inline constexpr PhIcon kIconScales{0xE750};
inline constexpr PhIcon kIconMicrophoneStage{0xE75C};
inline constexpr PhIcon kIconWaveform{0xE802};
inline constexpr PhIcon kIconScissors{0xEAE0};
inline constexpr PhIcon kIconDotsSixVertical{0xEAE2};
inline constexpr PhIcon kIconBezierCurve{0xEB00};
inline constexpr PhIcon kIconMetronome{0xEC8E};

// Every icon above, for checks against the font.
inline constexpr std::array<PhIcon, 23> kAllIcons{kIconArrowClockwise,  kIconArrowCounterClockwise,
                                                  kIconCaretDown,       kIconCaretRight,
                                                  kIconCaretUp,         kIconCursor,
                                                  kIconDotsThree,       kIconDotsThreeVertical,
                                                  kIconEraser,          kIconFloppyDisk,
                                                  kIconNotePencil,      kIconPause,
                                                  kIconPencilSimple,    kIconPlay,
                                                  kIconSliders,         kIconStop,
                                                  kIconScales,          kIconMicrophoneStage,
                                                  kIconWaveform,        kIconScissors,
                                                  kIconDotsSixVertical, kIconBezierCurve,
                                                  kIconMetronome};

}  // namespace velmora::foundation
