#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "velmora/foundation/font_family.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/rgba.hpp"
#include "velmora/foundation/styled_text.hpp"
#include "velmora/main_window/dialog_windows.hpp"

// What the About and licence windows draw and where, shared with the tests
// that read them. Sizes are points.
namespace velmora::shell {

// Beside the toolkit's text styles (styled_text.hpp) the windows draw a
// heading and an icon.
// The title is drawn from the largest baked size, scaled.
inline constexpr foundation::TextStyle kAboutTitleText{foundation::FontFamily::Proportional, 28.0f};
inline constexpr foundation::TextStyle kBuiltWithIconText{foundation::FontFamily::Phosphor,
                                                          foundation::kBodyTextSize};

// ---- About ----------------------------------------------------------------
inline constexpr float kAboutWidth =
    main_window::dialog_window(main_window::DialogWindow::About).default_size->width;
inline constexpr std::string_view kProductName = "Velmora";
inline constexpr std::string_view kSubtitle = "Singing voice editor";
inline constexpr std::string_view kEngineCredit =
    "Powered by QUORVANTEL · renders VUDAZIDE voice models";
inline constexpr float kCreditGap = 8.0f;      // before the credit
inline constexpr float kSeparatorGap = 12.0f;  // after the credit
inline constexpr foundation::Rgba kBuiltWithIconColour{100, 116, 139};
inline constexpr std::string_view kBuiltWith = "Built with:";
inline constexpr std::string_view kLicensesButton = "Third-Party Licenses…";
inline constexpr float kCopyrightGap = 4.0f;
inline constexpr std::string_view kCopyright = "© 2025 the Velmora authors";

// One component of the "Built with:" list: "{name}: " and a link showing its
// project path.
struct BuiltWithEntry {
    std::string_view name;
    std::string_view path;
    std::string_view url;
    std::string_view probe;
};
inline constexpr std::array<BuiltWithEntry, 1> kBuiltWithEntries{{
    {"Dear ImGui", "ocornut/imgui", "https://github.com/ocornut/imgui", "about.link.imgui"},
}};

// "v" and the version, with no blank between.
[[nodiscard]] std::string version_label(std::string_view version);

// Where a centred item of `width` starts within `avail`: (avail − width) / 2,
// never before the start.
[[nodiscard]] constexpr float centred_offset(float avail, float width) {
    return std::max(0.0f, (avail - width) * 0.5f);
}

// ---- Third-Party Licenses ------------------------------------------------
inline constexpr std::string_view kLicensesTitle =
    "Third-Party Licenses###velmora_third_party_licenses_win";
inline constexpr std::string_view kLicensesScrollId = "velmora_third_party_licenses";
// At first use, where the main window has room for it.
inline constexpr float kLicensesWidth =
    main_window::dialog_window(main_window::DialogWindow::Licenses).default_size->width;
inline constexpr float kLicensesHeight =
    main_window::dialog_window(main_window::DialogWindow::Licenses).default_size->height;
inline constexpr float kCountGap = 4.0f;      // after the count
inline constexpr float kLicenseIdGap = 2.0f;  // between an id and its text
inline constexpr std::string_view kNoLicenseText = "No license text available.";

// "{n} crates", with no singular form.
[[nodiscard]] std::string crate_count_label(std::size_t rows);

}  // namespace velmora::shell
