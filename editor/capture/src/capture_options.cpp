/*
 * Scans the arguments once for the two capture options and passes over everything else. Path and
 * mode are looked for independently, so their order doesn't matter. A bad mode is reported but
 * doesn't stop the scan, and a path after it is still found.
 */
#include "velmora/capture/capture_options.hpp"

#include <fmt/format.h>

#include "velmora/base/unicode.hpp"

namespace velmora::capture {

namespace {

std::optional<foundation::EditorMode> mode_named(std::string_view name) {
    if (name == "plan") {
        return foundation::EditorMode::Plan;
    }
    if (name == "timing") {
        return foundation::EditorMode::Timing;
    }
    if (name == "pitch") {
        return foundation::EditorMode::Pitch;
    }
    return std::nullopt;
}

}  // namespace

CaptureOptions parse_capture_options(std::span<const std::string> args, std::ostream& report) {
    CaptureOptions out;
    bool mode_seen = false;
    for (const std::string& arg : args) {
        if (!base::is_valid_utf8(arg)) {
            continue;
        }
        const std::string_view a(arg);
        // An empty path doesn't count as found, so a later option with text can still supply it.
        if (!out.path && a.starts_with(kScreenOption) && a.size() > kScreenOption.size()) {
            out.path = std::filesystem::path(std::string(a.substr(kScreenOption.size())));
        } else if (!mode_seen && a.starts_with(kModeOption)) {
            // Set before the name is checked: a first `Plan` uses up the option, and a `plan`
            // after it is ignored.
            mode_seen = true;
            const std::string_view name = a.substr(kModeOption.size());
            out.mode = mode_named(name);
            if (!out.mode) {
                report << fmt::format(
                    "velmora: unsupported capture mode `{}`; use plan, timing, or pitch\n", name);
            }
        }
    }
    return out;
}

}  // namespace velmora::capture
