#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::toml::detail {

// How deep a key may nest tables: the parts of its table header and of every
// key on the way down through inline tables, its own parts included. toml++
// builds the tables of dotted keys recursively, and a long enough path
// exhausts the stack.
inline constexpr std::size_t key_depth_limit = 128;

// The byte offset of the first key that nests deeper than the limit, or
// npos. A lexical scan: strings and comments are skipped, keys are
// recognised at the start of a line, after "[" or "[[" at the start of a
// line, and after "{" or "," inside an inline table.
std::size_t find_deep_key(std::string_view text, std::size_t limit = key_depth_limit);

}  // namespace velmora::toml::detail
