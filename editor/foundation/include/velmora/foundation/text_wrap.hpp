#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora::foundation {

// `text` broken into lines no wider than `width` as `measure` measures a
// line, joined by '\n' (the text's own line breaks are kept). Lines break at
// spaces, the space at a break dropped. A word wider than a line breaks
// after a '/' (a long path), else between two characters that are not both
// part of a number: never between a digit and the character after it, nor
// before a digit. A word that offers no such break runs on whole. Breaks
// fall between UTF-8 characters only.
[[nodiscard]] std::string wrap_text(std::string_view text, float width,
                                    const std::function<float(std::string_view)>& measure);

}  // namespace velmora::foundation
