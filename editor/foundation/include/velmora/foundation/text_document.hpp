#pragma once

#include <string_view>

namespace velmora::foundation {

// A fixed text in a framed box as tall as the text, up to `max_height`
// points, that scrolls beyond it: a bordered child `id` holding `text` as one
// label wrapped to the box, at 13 points (drawn from the 14-point bake).
void text_document(std::string_view id, std::string_view text, float max_height);

}  // namespace velmora::foundation
