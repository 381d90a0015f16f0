#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::main_window {

// The floating windows the frame declares after the close guard, in the
// order it declares them.
enum class DialogWindow : std::uint8_t {
    Plugins,
    Settings,
    Setup,
    Casts,
    Runtime,
    About,
    Licenses,
};

// A width and height in points.
struct DialogSize {
    float width = 0.0f;
    float height = 0.0f;
    friend bool operator==(const DialogSize&, const DialogSize&) = default;
};

// One window's frame: its titles, the id that keeps its place and size while
// the title follows the language, and its size limits. A zero height in the
// default size leaves the height to the content.
struct DialogWindowSpec {
    DialogWindow window;
    std::string_view title_english;
    std::string_view title_vietnamese;
    std::string_view id;  // empty: the title is the id
    std::optional<DialogSize> default_size;
    std::optional<DialogSize> min_size;
    std::optional<DialogSize> max_size;
    bool resizable = true;
    bool collapsible = true;
    // The window draws its own frame; its row only orders the call.
    bool own_frame = false;
};

inline constexpr std::array<DialogWindowSpec, 7> kDialogWindows{{
    {DialogWindow::Plugins, "Plugins", "Plugins", "", DialogSize{640.0f, 420.0f}, std::nullopt,
     std::nullopt, true, true, false},
    {DialogWindow::Settings, "Settings", "Cài đặt", "velmora_settings", DialogSize{520.0f, 380.0f},
     DialogSize{480.0f, 300.0f}, std::nullopt, true, false, false},
    {DialogWindow::Setup, "Velmora setup", "Velmora setup", "velmora_setup",
     DialogSize{680.0f, 540.0f}, std::nullopt, std::nullopt, false, false, false},
    {DialogWindow::Casts, "Casts", "Cast", "velmora_models", DialogSize{760.0f, 520.0f},
     DialogSize{680.0f, 420.0f}, DialogSize{1100.0f, 650.0f}, true, false, false},
    {DialogWindow::Runtime, "", "", "", std::nullopt, std::nullopt, std::nullopt, false, false,
     true},
    {DialogWindow::About, "About", "About", "", DialogSize{400.0f, 0.0f}, std::nullopt,
     std::nullopt, false, false, false},
    {DialogWindow::Licenses, "Third-Party Licenses", "Third-Party Licenses",
     "velmora_third_party_licenses_win", DialogSize{720.0f, 560.0f}, DialogSize{480.0f, 320.0f},
     std::nullopt, true, true, false},
}};

constexpr const DialogWindowSpec& dialog_window(DialogWindow window) {
    return kDialogWindows[static_cast<std::size_t>(window)];
}

// The title in the interface language.
[[nodiscard]] std::string_view dialog_title(const DialogWindowSpec& spec, bool vietnamese);

// What the window is begun with: "Title###id", or the title alone when the
// title is the id.
[[nodiscard]] std::string dialog_window_label(const DialogWindowSpec& spec, bool vietnamese);

}  // namespace velmora::main_window
