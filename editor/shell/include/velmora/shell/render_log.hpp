#pragma once

// The render log window: what its rows show (`log_rows` over the filters,
// with `shorten_paths` and `short_target`), what "Copy all" copies
// (`copy_all_text`), the header's percentage, and the window itself
// (`show_render_log`, render_log_view.cpp). The texts and rules here are
// pure: no ImGui call. The level filter, the level texts and the filter
// labels are the render progress's own (settings/render_progress.hpp).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/foundation/ellipsize.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/platform/clipboard.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/settings/render_progress.hpp"

namespace velmora::shell {

// The filter text trimmed of white space, ASCII letters lowered.
[[nodiscard]] std::string needle(std::string_view filter_text);

// The entry's level passes `filter`, and the needle is empty or found in the
// message or the target with their ASCII letters lowered.
[[nodiscard]] bool entry_shown(const settings::RenderLogEntry& entry,
                               settings::RenderLogFilter filter, std::string_view needle);

// Every entry, oldest first, whatever the filters: "{:7.0f}ms {:>4}" of the
// time and the level's short text, " [target]" when there is one, a blank
// and the stored message; joined by "\n" with nothing after the last.
[[nodiscard]] std::string copy_all_text(const settings::RenderProgress& progress);

// "a::b::c::d" → "…::c::d": three or more "::" pieces (empty ones kept) keep
// the last two behind "…::"; fewer leave the target whole.
[[nodiscard]] std::string short_target(std::string_view target);

// The message with every path token in its short form: the home folder as
// "~", and paths of four components or more cut to "…" and their last two.
// A path token runs over ASCII letters, digits and path marks and over
// non-ASCII letters (a folder named in Vietnamese); linear in the message;
// `home` empty means no home replacement.
[[nodiscard]] std::string shorten_paths(std::string_view message, std::string_view home);

// The home folder: `home_var` when that variable exists (even empty), else
// `profile_var`, each converted lossily to UTF-8; empty when neither exists.
[[nodiscard]] std::string home_folder(std::optional<std::string_view> home_var,
                                      std::optional<std::string_view> profile_var);
// The same over the process's HOME and USERPROFILE; read once per frame.
[[nodiscard]] std::string home_folder();

// The toolkit's ellipsis of a text too wide for its room.
using foundation::ellipsize;

// The header's percentage: the override when set, else the progress, a NaN
// counting as 0, clamped to 0 … 1, times 100 with no decimals and "%".
[[nodiscard]] std::string header_percent(const settings::RenderProgress& progress);

// The level's colour in the rows.
[[nodiscard]] foundation::Rgba level_colour(settings::RenderLogLevel level);
inline constexpr foundation::Rgba kLogMuted{100, 116, 139};
inline constexpr foundation::Rgba kLogPercent{59, 130, 246};

// One shown row of the list.
struct LogRow {
    std::string time;  // "{:5.0f}ms"
    settings::RenderLogLevel level = settings::RenderLogLevel::Info;
    std::optional<std::string> target;        // short_target of it
    std::optional<std::string> target_full;   // the whole target, when shortened
    std::string message;                      // shorten_paths of it
    std::optional<std::string> message_full;  // the stored message, when shortened
};

// The indices into the log of the entries the list shows this frame,
// oldest first.
[[nodiscard]] std::vector<std::size_t> shown_entries(const settings::RenderProgress& progress);
// One entry's row.
[[nodiscard]] LogRow log_row(const settings::RenderLogEntry& entry, std::string_view home);
// The rows the list shows this frame, oldest first: log_row of every shown
// entry. The window builds only the rows in view.
[[nodiscard]] std::vector<LogRow> log_rows(const settings::RenderProgress& progress,
                                           std::string_view home);

// The texts that follow the interface language.
struct RenderLogTexts {
    const char* title;  // with the window's fixed id
    std::string_view clear;
    std::string_view empty;
};
[[nodiscard]] RenderLogTexts render_log_texts(settings::UiLanguage language);

// The window's sizes, in points.
inline constexpr float kLogWindowWidth = 640.0f;
inline constexpr float kLogWindowHeight = 420.0f;
inline constexpr float kLogWindowMinWidth = 420.0f;
inline constexpr float kLogWindowMinHeight = 240.0f;

// The render log window, drawn while `progress.log_window_open` is set; its
// close button clears the flag. Writes only the filter, the filter text, the
// log and its dropped count (Clear) and the open flag. "Copy all" hands the
// text to `clipboard`. `home` is this frame's home_folder().
void show_render_log(settings::RenderProgress& progress, settings::UiLanguage language,
                     platform::Clipboard& clipboard, std::string_view home);

// The window's body alone.
void show_render_log_window(settings::RenderProgress& progress, settings::UiLanguage language,
                            platform::Clipboard& clipboard, std::string_view home);

}  // namespace velmora::shell
