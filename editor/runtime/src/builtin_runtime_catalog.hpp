#pragma once

#include <string_view>

namespace velmora::runtime::catalog {

// The bytes of data/catalog.toml, compiled in by velmora_embed_text.
extern const std::string_view builtin_catalog_text;

}  // namespace velmora::runtime::catalog
