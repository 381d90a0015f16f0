#pragma once

#include <string_view>

#include "velmora/foundation/response.hpp"

namespace velmora::foundation {

// A hyperlink: `label` in the theme's hyperlink colour at the body size,
// underlined while hovered, with the hand cursor. Its identity is the label.
// It opens nothing itself: on `clicked` the caller hands its address to the
// platform's launcher (`platform::Launcher::open_web_page`).
Response link(std::string_view label);

}  // namespace velmora::foundation
