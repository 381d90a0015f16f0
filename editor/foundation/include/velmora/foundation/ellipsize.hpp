#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora::foundation {

// `text` when it fits `width` as `measure` measures it, else the longest
// prefix (cut between UTF-8 characters) followed by "…" that fits; "…" alone
// when nothing more fits.
[[nodiscard]] std::string ellipsize(std::string_view text, float width,
                                    const std::function<float(std::string_view)>& measure);

}  // namespace velmora::foundation
