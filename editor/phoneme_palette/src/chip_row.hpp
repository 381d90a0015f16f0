#pragma once

// The wrapped chip rows of this unit's views.

#include <optional>
#include <string_view>

#include <imgui.h>

namespace velmora::phoneme_palette {

// The size of the chip for `phone`, in pixels.
[[nodiscard]] ImVec2 measure_chip(std::string_view phone);

// Lays chips out left to right from the cursor, wrapping within `right`
// (screen x) with `gap` points between chips both ways. Lives for one row,
// inside a group of its own; the spacing is restored when it ends.
class ChipRow {
  public:
    ChipRow(float right, float gap);
    ~ChipRow();
    ChipRow(const ChipRow&) = delete;
    ChipRow& operator=(const ChipRow&) = delete;

    // Puts the cursor where the next chip, `width` pixels wide, goes: after
    // the last one when it fits, else at the start of a new line.
    void place(float width);

  private:
    float right_;
    float gap_;
    std::optional<float> previous_right_;
};

}  // namespace velmora::phoneme_palette
