#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::cli {

// A path as the support record shows it, the user's home folder hidden.
// `home` is the HOME value the caller read for this call. A home that is
// absent, empty, relative or "/" hides nothing, since every path would match
// it; a trailing separator on it is ignored. A path under home, compared by
// whole components, becomes "$HOME/" and the rest ("$HOME/" for home
// itself); any other path is shown as it is. Bytes that are not UTF-8 show
// as U+FFFD.
[[nodiscard]] std::string sanitized_path(const std::filesystem::path& path,
                                         std::optional<std::string_view> home);

}  // namespace velmora::cli
