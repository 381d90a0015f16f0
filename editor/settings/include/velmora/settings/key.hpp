#pragma once

// The keys a chord can name. The keybinds page captures them in this order
// and writes each one's capture name; matching a chord's key name to a key
// also takes a few alternative names.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::settings {

// In capture order.
enum class Key : std::uint8_t {
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    Escape,
    Tab,
    Backspace,
    Enter,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Space,
    Comma,
    Minus,
    Period,
    Plus,
    Equals,
    OpenBracket,
    CloseBracket,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    F21,
    F22,
    F23,
    F24,
    F25,
    F26,
    F27,
    F28,
    F29,
    F30,
    F31,
    F32,
    F33,
    F34,
    F35,
};

inline constexpr std::size_t key_count = 93;

// The name the keybinds page writes for the key: "Down", "Esc", ",", "0",
// "A", "F1" … "F35".
std::string_view capture_name(Key key);

// The key a chord's name matches, exactly and case-sensitively: every
// capture name but "F13" … "F35", the alternatives "ArrowDown", "ArrowLeft",
// "ArrowRight", "ArrowUp", "Escape", "Return", "Del", "Comma", "Minus",
// "Period", "Plus", "Equals", "OpenBracket", "CloseBracket" and "Num0" …
// "Num9", and a single letter in either case. None for any other name
// ("esc", "" or "F13" among them): such a chord never matches.
std::optional<Key> key_for_name(std::string_view name);

}  // namespace velmora::settings
