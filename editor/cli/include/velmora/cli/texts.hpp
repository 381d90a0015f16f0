#pragma once

// The texts the program writes itself, each ended by a line feed.

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::cli {

// The 16 lines of `--help`.
[[nodiscard]] std::string help_text();
// "velmora {version}".
[[nodiscard]] std::string version_text();
// "velmora: unsupported renderer `{value}`; use opengl or gpu".
[[nodiscard]] std::string unsupported_renderer_text(std::string_view value);
// "velmora: the project path `{path}` is not valid UTF-8", its bytes that
// are not shown as U+FFFD.
[[nodiscard]] std::string not_utf8_document_text(const std::filesystem::path& path);
// The line before the one retry with the OpenGL renderer, naming why the
// first start failed.
[[nodiscard]] std::string renderer_retry_text(std::string_view first_error);

}  // namespace velmora::cli
