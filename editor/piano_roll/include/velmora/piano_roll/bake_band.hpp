#pragma once

// The bake band: how far the active voice's engine preview has come, as one
// bar per note and a phase text.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "velmora/foundation/rgba.hpp"
#include "velmora/render_data/bake_status.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::piano_roll {

inline constexpr std::string_view kBakeWord = "BAKE";
inline constexpr float kBakeWordInset = 7.0f;
inline constexpr float kBakeTextSize = 8.0f;
inline constexpr float kBakePhaseInset = 8.0f;  // left of the grid's right edge
inline constexpr float kBakeBarInset = 2.0f;    // above and below the bars
inline constexpr float kBakeBarMinWidth = 1.0f;
inline constexpr foundation::Rgba kBakeMuted{100, 116, 139};
inline constexpr foundation::Rgba kBakeNoteColour{148, 163, 184, 70};
inline constexpr foundation::Rgba kBakeReadyColour{5, 150, 105};
inline constexpr foundation::Rgba kBakePhraseColour{59, 130, 246};
inline constexpr foundation::Rgba kBakeFailedColour{239, 68, 68};

// The preview's frame positions as ticks, converted once per frame: the
// ready frontier and the phrase being predicted (10 ms frames).
struct BakeMarks {
    double ready = 0.0;
    std::optional<std::array<double, 2>> phrase;
};

[[nodiscard]] BakeMarks bake_marks(const render_data::BakeStatus& status,
                                   const score::tempo_map::TempoConverter& tempo);

// One bar of the band, from one tick to another.
struct BakeBar {
    double from = 0.0;
    double to = 0.0;
    foundation::Rgba colour;

    bool operator==(const BakeBar&) const = default;
};

// A note's bars in painting order: the whole note in grey when it has a
// length, the ready part in green, the phrase part in blue, each only when
// it is not empty.
struct BakeBars {
    std::array<BakeBar, 3> bars{};
    std::size_t count = 0;
};

[[nodiscard]] BakeBars bake_bars(const score::Note& note, const BakeMarks& marks);

// The phase text at the band's right and its colour. Null `shown` (no record
// of the active voice) reads "NOT BAKED".
struct BakeLabel {
    std::string_view text;
    foundation::Rgba colour;

    bool operator==(const BakeLabel&) const = default;
};

[[nodiscard]] BakeLabel bake_label(const render_data::BakeStatus* shown, bool preview_stale);

}  // namespace velmora::piano_roll
