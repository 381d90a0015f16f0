#pragma once

#include <cstdint>
#include <string_view>

#include "velmora/foundation/rect.hpp"

namespace velmora::main_window {

enum class PanelSide : std::uint8_t { Top, Bottom, Right };

// One docked panel as the frame declares it.
struct PanelDecl {
    std::string_view id;
    PanelSide side = PanelSide::Top;
    float size = 0.0f;      // height for Top and Bottom, width for Right
    float min_size = 0.0f;  // the size never drops below it, nor exceeds what is left
    // An exact size: the panel takes its whole size, or none where less is
    // left, rather than a strip too thin for what it draws.
    bool exact = false;
};

// Hands out the window's area panel by panel: each declared panel takes its
// strip from what is left at the moment it is declared, so the first bottom
// panel is the lowest and a right panel spans only the height left between
// the top and bottom panels declared before it.
class PanelLayout {
  public:
    explicit PanelLayout(foundation::Rect window) : rest_(window) {}

    // The panel's rectangle: its size clamped to min_size … what is left
    // (never below min_size), or for an exact size that size or 0, taken from
    // the side it is docked on.
    foundation::Rect carve(const PanelDecl& decl);
    // What no panel has taken: the central panel's rectangle.
    [[nodiscard]] foundation::Rect rest() const { return rest_; }

  private:
    foundation::Rect rest_;
};

}  // namespace velmora::main_window
