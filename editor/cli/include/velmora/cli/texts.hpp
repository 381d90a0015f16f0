#pragma once

// The texts the program writes itself, each ended by a line feed.

#include <string>
#include <string_view>

namespace velmora::cli {

// The 16 lines of `--help`.
[[nodiscard]] std::string help_text();
// "velmora {version}".
[[nodiscard]] std::string version_text();
// "velmora: unsupported renderer `{value}`; use opengl or gpu".
[[nodiscard]] std::string unsupported_renderer_text(std::string_view value);
// The line before the one retry with the OpenGL renderer.
[[nodiscard]] std::string renderer_retry_text();

}  // namespace velmora::cli
