/*
 * Maps the settings keys to ImGui keys through one table built at compile time, with the settings
 * key's enum value as the index. A single key is looked up directly, while the per-frame read
 * walks the whole table and marks each press at the same index, so the presses come out in
 * settings-key order. Keys without an ImGui counterpart hold ImGuiKey_None and never report a
 * press.
 */
#include "imgui_keys.hpp"

#include <array>
#include <cstddef>

namespace velmora::app {

namespace {

using settings::Key;

constexpr std::array<ImGuiKey, settings::key_count> make_table() {
    std::array<ImGuiKey, settings::key_count> table{};
    // A key that nothing below assigns keeps None, which read_input_frame skips.
    for (ImGuiKey& k : table) {
        k = ImGuiKey_None;
    }
    const auto at = [&](Key key) -> ImGuiKey& { return table[static_cast<std::size_t>(key)]; };
    at(Key::ArrowDown) = ImGuiKey_DownArrow;
    at(Key::ArrowLeft) = ImGuiKey_LeftArrow;
    at(Key::ArrowRight) = ImGuiKey_RightArrow;
    at(Key::ArrowUp) = ImGuiKey_UpArrow;
    at(Key::Escape) = ImGuiKey_Escape;
    at(Key::Tab) = ImGuiKey_Tab;
    at(Key::Backspace) = ImGuiKey_Backspace;
    at(Key::Enter) = ImGuiKey_Enter;
    at(Key::Insert) = ImGuiKey_Insert;
    at(Key::Delete) = ImGuiKey_Delete;
    at(Key::Home) = ImGuiKey_Home;
    at(Key::End) = ImGuiKey_End;
    at(Key::PageUp) = ImGuiKey_PageUp;
    at(Key::PageDown) = ImGuiKey_PageDown;
    at(Key::Space) = ImGuiKey_Space;
    at(Key::Comma) = ImGuiKey_Comma;
    at(Key::Minus) = ImGuiKey_Minus;
    at(Key::Period) = ImGuiKey_Period;
    at(Key::Plus) = ImGuiKey_KeypadAdd;
    at(Key::Equals) = ImGuiKey_Equal;
    at(Key::OpenBracket) = ImGuiKey_LeftBracket;
    at(Key::CloseBracket) = ImGuiKey_RightBracket;
    // The three loops need consecutive enumerators in both enums: Num0 + 3 gets ImGuiKey_0 + 3,
    // the top-row 3.
    for (int i = 0; i < 10; ++i) {
        table[static_cast<std::size_t>(Key::Num0) + static_cast<std::size_t>(i)] =
            static_cast<ImGuiKey>(ImGuiKey_0 + i);
    }
    for (int i = 0; i < 26; ++i) {
        table[static_cast<std::size_t>(Key::A) + static_cast<std::size_t>(i)] =
            static_cast<ImGuiKey>(ImGuiKey_A + i);
    }
    // Stops at i = 23, which is F24, the last function key ImGui names.
    for (int i = 0; i < 24; ++i) {
        table[static_cast<std::size_t>(Key::F1) + static_cast<std::size_t>(i)] =
            static_cast<ImGuiKey>(ImGuiKey_F1 + i);
    }
    return table;
}

// Evaluated by the compiler, so an index past key_count in make_table fails the build.
constexpr std::array<ImGuiKey, settings::key_count> kTable = make_table();

}  // namespace

ImGuiKey to_imgui(settings::Key key) {
    // Unchecked: the key's value must be below key_count.
    return kTable[static_cast<std::size_t>(key)];
}

main_window::InputFrame read_input_frame() {
    main_window::InputFrame input;
    for (std::size_t i = 0; i < settings::key_count; ++i) {
        const ImGuiKey key = kTable[i];
        // None is tested first because ImGui accepts only real keys here.
        if (key != ImGuiKey_None && ImGui::IsKeyPressed(key, true)) {
            input.presses[i] = 1;
        }
    }
    const ImGuiIO& io = ImGui::GetIO();
    input.ctrl = io.KeyCtrl;
    input.alt = io.KeyAlt;
    input.shift = io.KeyShift;
    input.super = io.KeySuper;
    return input;
}

}  // namespace velmora::app
