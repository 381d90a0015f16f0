#pragma once

#include <optional>
#include <string_view>

namespace velmora::surface {

// The language a module's package id names: the id begins with "lang.", and
// the text from there up to the next "." is a non-empty tag. "lang.vi.core"
// and "lang.vi.core.extra" give "vi"; "lang.vi" (no second dot), "lang..x"
// and "lang." give none. Tags compare byte for byte.
std::optional<std::string_view> language_tag(std::string_view plugin_id);

}  // namespace velmora::surface
