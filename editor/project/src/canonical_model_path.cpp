#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/project/render_source.hpp"
#include "velmora/score/voices.hpp"

namespace velmora::project {

namespace fs = std::filesystem;

namespace {

// The entry of `folder` whose name equals `name` ignoring ASCII case, the
// first in byte order of the names when several do. An unreadable folder
// holds none.
std::optional<fs::path> entry_ignoring_case(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    std::optional<std::string> best;
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (base::equals_ignore_ascii_case(entry, name) && (!best || entry < *best)) {
            best = std::move(entry);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return folder / *best;
}

}  // namespace

fs::path canonical_model_path(std::string_view model_path) {
    const std::string_view trimmed = base::trim(model_path);
    if (trimmed.empty()) {
        return {};
    }
    // A root or a final ".." names no folder of its own: no model, rather
    // than whatever folder the text itself names.
    const std::optional<std::string_view> component = score::voices::last_path_component(trimmed);
    if (!component) {
        return {};
    }
    const fs::path models = paths::AppPaths::discover().models_dir();
    fs::path candidate = models / std::string(*component);
    std::error_code ec;
    if (!fs::exists(candidate, ec)) {
        if (std::optional<fs::path> found = entry_ignoring_case(models, *component)) {
            candidate = std::move(*found);
        }
    }
    fs::path canonical = fs::canonical(candidate, ec);
    return ec ? candidate : canonical;
}

}  // namespace velmora::project
