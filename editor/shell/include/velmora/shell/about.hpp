#pragma once

// The shell unit: the window chrome and dialogs around the panels. Module
// `frame_stats`: the frame-time statistics (frame_stats.hpp: `FrameMsStats`,
// `FrameMsSummary`). Module `about`: the About window (`show_about` → `AboutOutcome`) and the
// "Third-Party Licenses" window (`show_licenses_dialog` → `LicensesOutcome`)
// here, with what they draw and where (about_layout.hpp); the licence report
// embedded in the program and its decoding (about_report.hpp: `AboutData`,
// `decode_report`, `ReportError`); the catalogue the licence window lists
// (license_catalog.hpp: `LicenseCatalog`, `build_catalog`, the process's
// one-time `LicenseCatalogCell`, `license_catalog()`). Module `render_log`:
// the render log window and its rows' rules (render_log.hpp). Module
// `dev_tools`: the developer tools, the job queue snapshot and the debug
// panel's progress controls (dev_tools.hpp).
// Module `settings_dialog`: the floating windows' frame (dialog_window.hpp:
// `begin_dialog_window`), the settings window (settings_dialog.hpp:
// `show_settings_dialog`, `SettingsDialogContext`, `SettingsDialogOutcome`,
// `GraphicsBaseline`, `settings_body_height`), its pages (settings_pages.hpp:
// `show_settings_page`, `common_provider`, `runtime_row_label`,
// `correct_audio_choice`, `vsync_note`, `AudioOutputLists`,
// `SettingsPageBodies`) and their shared controls (settings_controls.hpp:
// `heading_with_info`, `inference_provider_combo`).
// Module `title_bar`: the
// custom title bar's geometry, glyphs, icon size and title fit
// (title_bar_layout.hpp: `title_bar_layout`, `caption_glyph`, `title_icon_px`,
// `fit_title`, `title_centre_x`), and the unsaved-changes guard's
// `close_decision` and `guard_texts` (close_guard.hpp).
//
// The windows apply nothing beyond their own open flags: what else happened
// comes back in the outcome for the dialog host to apply.

#include <optional>
#include <string>

#include "velmora/platform/launcher.hpp"
#include "velmora/shell/license_catalog.hpp"

namespace velmora::shell {

struct AboutOutcome {
    // The launcher's refusal of a link, for the status line.
    std::optional<std::string> link_error;
    bool closed = false;           // the close button cleared `show_about`
    bool licenses_opened = false;  // the licence button set `show_licenses`
};

// The About window, drawn while `show_about` is set; its close button clears
// it. "Third-Party Licenses…" forces `catalog` and sets `show_licenses`, so a
// licence window drawn after this one appears in the same frame. A link
// click hands its address to `launcher`.
AboutOutcome show_about(bool& show_about, bool& show_licenses, LicenseCatalogCell& catalog,
                        platform::Launcher& launcher);

struct LicensesOutcome {
    bool closed = false;  // the close button cleared `show_licenses`
};

// The licence window, drawn while `show_licenses` is set, after forcing
// `catalog`; its close button clears the flag. Rows open only by their arrow
// and keep their state in the toolkit's tree storage for the whole run.
LicensesOutcome show_licenses_dialog(bool& show_licenses, LicenseCatalogCell& catalog);

}  // namespace velmora::shell
