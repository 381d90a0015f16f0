/*
 * Draws the shortcut settings, one row for each action with its label, a Reset button and a button
 * that shows the chord and starts a rebind. The action being rebound lives in UiMemory as a float
 * between frames. Each frame the panel reads it, passes it with the pressed keys through
 * capture_step, lets the row buttons change it, and writes it back at the end. Edits go straight
 * into the keymap of the settings passed in, so a captured or reset chord shows in the frame that
 * made it.
 */
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <imgui.h>

#include "velmora/foundation/label.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/shell/keybinds_page.hpp"
#include "velmora/shell/settings_controls.hpp"
#include "velmora/shell/settings_pages.hpp"
#include "view_text.hpp"

namespace velmora::shell {

namespace {

using settings::Key;
using settings::KeyAction;

constexpr std::string_view kListenId = "velmora_keybind_listen";
constexpr foundation::Rgba kListeningColour{219, 39, 119};
constexpr foundation::Rgba kGroupColour{5, 150, 105};

// The toolkit's key for each settings::Key, in its order; none for F25 to
// F35, which the toolkit does not have.
constexpr std::array<ImGuiKey, settings::key_count> kToolkitKeys{
    ImGuiKey_DownArrow,   ImGuiKey_LeftArrow,
    ImGuiKey_RightArrow,  ImGuiKey_UpArrow,
    ImGuiKey_Escape,      ImGuiKey_Tab,
    ImGuiKey_Backspace,   ImGuiKey_Enter,
    ImGuiKey_Insert,      ImGuiKey_Delete,
    ImGuiKey_Home,        ImGuiKey_End,
    ImGuiKey_PageUp,      ImGuiKey_PageDown,
    ImGuiKey_Space,       ImGuiKey_Comma,
    ImGuiKey_Minus,       ImGuiKey_Period,
    ImGuiKey_KeypadAdd,   ImGuiKey_Equal,
    ImGuiKey_LeftBracket, ImGuiKey_RightBracket,
    ImGuiKey_0,           ImGuiKey_1,
    ImGuiKey_2,           ImGuiKey_3,
    ImGuiKey_4,           ImGuiKey_5,
    ImGuiKey_6,           ImGuiKey_7,
    ImGuiKey_8,           ImGuiKey_9,
    ImGuiKey_A,           ImGuiKey_B,
    ImGuiKey_C,           ImGuiKey_D,
    ImGuiKey_E,           ImGuiKey_F,
    ImGuiKey_G,           ImGuiKey_H,
    ImGuiKey_I,           ImGuiKey_J,
    ImGuiKey_K,           ImGuiKey_L,
    ImGuiKey_M,           ImGuiKey_N,
    ImGuiKey_O,           ImGuiKey_P,
    ImGuiKey_Q,           ImGuiKey_R,
    ImGuiKey_S,           ImGuiKey_T,
    ImGuiKey_U,           ImGuiKey_V,
    ImGuiKey_W,           ImGuiKey_X,
    ImGuiKey_Y,           ImGuiKey_Z,
    ImGuiKey_F1,          ImGuiKey_F2,
    ImGuiKey_F3,          ImGuiKey_F4,
    ImGuiKey_F5,          ImGuiKey_F6,
    ImGuiKey_F7,          ImGuiKey_F8,
    ImGuiKey_F9,          ImGuiKey_F10,
    ImGuiKey_F11,         ImGuiKey_F12,
    ImGuiKey_F13,         ImGuiKey_F14,
    ImGuiKey_F15,         ImGuiKey_F16,
    ImGuiKey_F17,         ImGuiKey_F18,
    ImGuiKey_F19,         ImGuiKey_F20,
    ImGuiKey_F21,         ImGuiKey_F22,
    ImGuiKey_F23,         ImGuiKey_F24,
    ImGuiKey_None,        ImGuiKey_None,
    ImGuiKey_None,        ImGuiKey_None,
    ImGuiKey_None,        ImGuiKey_None,
    ImGuiKey_None,        ImGuiKey_None,
    ImGuiKey_None,        ImGuiKey_None,
    ImGuiKey_None,
};
// An array given too few entries is filled up with zeros, which is ImGuiKey_None, so a forgotten
// key would still compile. These two checks pin the table at F24 and at the digit 0, and an entry
// missing or added before either one shifts it and stops the build.
static_assert(kToolkitKeys[static_cast<std::size_t>(Key::F24)] == ImGuiKey_F24);
static_assert(kToolkitKeys[static_cast<std::size_t>(Key::Num0)] == ImGuiKey_0);

// Text centred over the last item, in `colour`; never read as a format.
void centred_text_over_item(std::string_view text, foundation::Rgba colour) {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    foundation::Painter painter(ImGui::GetWindowDrawList(), foundation::toolkit());
    (void)painter.text(ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f),
                       foundation::TextAnchor::Centre, text, foundation::kBodyTextStyle, colour);
}

}  // namespace

// Turns the stored float back into an action; a missing entry reads as -1, which means nothing is
// listened for.
std::optional<KeyAction> listened_action(const foundation::UiMemory& memory) {
    const float v = memory.get_or(kListenId, -1.0f);
    // Written as a negated test so that NaN, which fails every ordered comparison, is refused too.
    // The range must be checked before the cast, as converting a negative or too large float to
    // std::size_t is undefined.
    if (!(v >= 0.0f) || v >= static_cast<float>(settings::key_action_count)) {
        return std::nullopt;
    }
    return static_cast<KeyAction>(static_cast<std::size_t>(v));
}

// Stores the action's index, or -1 for none, which listened_action reads as idle because it lies
// below 0.
void set_listened_action(foundation::UiMemory& memory, std::optional<KeyAction> action) {
    memory.set(kListenId, action ? static_cast<float>(static_cast<std::size_t>(*action)) : -1.0f);
}

CaptureInput capture_input() {
    CaptureInput in;
    for (std::size_t i = 0; i < settings::key_count; ++i) {
        const ImGuiKey key = kToolkitKeys[i];
        // Keys the toolkit lacks must not reach IsKeyPressed, as ImGuiKey_None is no real key. The
        // true argument counts key repeats as presses, so a key still held when listening starts
        // can be captured by its repeat.
        in.pressed[i] = key != ImGuiKey_None && ImGui::IsKeyPressed(key, true);
    }
    const ImGuiIO& io = ImGui::GetIO();
    in.ctrl = io.KeyCtrl;
    in.alt = io.KeyAlt;
    in.shift = io.KeyShift;
    return in;
}

// Must run inside an ImGui window, since it lays out its rows from the current cursor and the
// width left.
void show_keybinds_panel(settings::AppSettings& settings, foundation::UiMemory& memory) {
    const foundation::ToolkitContext& t = foundation::toolkit();
    // A scale of zero or less falls back to 1, which keeps the gaps and chord buttons from
    // collapsing.
    const float scale = t.scale > 0.0f ? t.scale : 1.0f;
    const std::string_view heading =
        settings.language == settings::UiLanguage::Vietnamese ? "Phím tắt" : "Keybinds";
    (void)view::styled_label(
        heading, foundation::TextStyle{foundation::FontFamily::Proportional, kHeadingTextSize},
        t.theme.text);
    foundation::label("Click Rebind, then press the new shortcut. Esc cancels.",
                      foundation::kBodyTextStyle, kSettingsNoteColour);
    ImGui::Dummy(ImVec2(0.0f, 6.0f * scale));

    std::optional<KeyAction> listened = listened_action(memory);
    // Capture comes before the rows are drawn, so they show the new chord at once, and a click
    // below that starts listening takes its first key in a later frame.
    listened = capture_step(listened, capture_input(), settings.keybinds);

    settings::Keymap& keymap = settings.keybinds;
    const ImVec2 chord_size(kChordButtonWidth * scale, kChordButtonHeight * scale);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Holds the group of the previous row. A heading is drawn when the group changes, so actions
    // of one group must be neighbours in KeyAction order or their heading appears twice.
    std::string_view group;
    for (std::size_t i = 0; i < settings::key_action_count; ++i) {
        const auto action = static_cast<KeyAction>(i);
        const settings::KeyActionInfo& info = settings::info(action);
        if (info.group != group) {
            if (!group.empty()) {
                ImGui::Dummy(ImVec2(0.0f, 4.0f * scale));
            }
            group = info.group;
            foundation::label(group, foundation::TextStyle{foundation::FontFamily::Bold, 14.0f},
                              kGroupColour);
            foundation::probe_item(fmt::format("keybinds.group.{}", group));
        }
        // The buttons have the same labels in every row; the action's index on the ID stack is
        // what tells them apart.
        ImGui::PushID(static_cast<int>(i));
        const float row_x = ImGui::GetCursorPosX();
        const float width = ImGui::GetContentRegionAvail().x;
        // The row is as tall as the taller of a normal frame and the chord button, and each part
        // is centred in it. In a 30-pixel row, 14-pixel text starts (30 - 14) / 2 = 8 pixels below
        // row_y.
        const float row_height = std::max(ImGui::GetFrameHeight(), chord_size.y);
        const float row_y = ImGui::GetCursorPosY();
        ImGui::SetCursorPosY(row_y + (row_height - ImGui::GetTextLineHeight()) * 0.5f);
        ImGui::TextUnformatted(info.label.data(), info.label.data() + info.label.size());

        // The buttons are placed from the right edge inwards. With a width of 400, a chord button
        // of 120, a spacing of 8 and a Reset of 50, the chord starts at row_x + 280 and Reset at
        // row_x + 222.
        const float chord_x = row_x + width - chord_size.x;
        const float reset_width = ImGui::CalcTextSize("Reset").x + style.FramePadding.x * 2.0f;
        const float reset_x = chord_x - style.ItemSpacing.x - reset_width;
        ImGui::SetCursorPos(
            ImVec2(reset_x, row_y + (row_height - ImGui::GetTextLineHeight()) * 0.5f));
        if (ImGui::SmallButton("Reset")) {
            keymap.set(action, settings::Keymap::defaults().chord(action));
            // Listening has to end here too, or the next key pressed would replace the default
            // just restored.
            if (listened == action) {
                listened.reset();
            }
        }
        foundation::probe_item(fmt::format("keybinds.reset.{}", info.stored_name));

        ImGui::SetCursorPos(ImVec2(chord_x, row_y + (row_height - chord_size.y) * 0.5f));
        const bool listening = listened == action;
        // The button has an ID but no visible label. Its text is painted over it afterwards, when
        // the effect of the click is known. A second click on the listening row cancels, and a
        // click on another row moves the listening there.
        if (ImGui::Button("###chord", chord_size)) {
            listened = listening ? std::nullopt : std::optional(action);
        }
        // The text as it is after this frame's click.
        const std::string text = listened == action ? "Press key\u2026" : keymap.label(action);
        foundation::probe_item(fmt::format("keybinds.chord.{}", info.stored_name), text);
        centred_text_over_item(text, listened == action ? kListeningColour : t.theme.text);
        // The parts above were placed by hand, so the cursor is put back at the row's left edge
        // and below its full height for the next row.
        ImGui::SetCursorPos(ImVec2(row_x, row_y + row_height + style.ItemSpacing.y));
        ImGui::PopID();
    }

    ImGui::Dummy(ImVec2(0.0f, 8.0f * scale));
    if (ImGui::Button("Reset all keybinds")) {
        keymap = settings::Keymap::defaults();
        listened.reset();
    }
    foundation::probe_item("keybinds.reset_all");
    // Written once, after every control that can change it, so that a capture, a cancel and both
    // kinds of reset all reach the next frame.
    set_listened_action(memory, listened);
}

}  // namespace velmora::shell
