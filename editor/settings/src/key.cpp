/*
 * Converts between Key values and their text names. Going from key to name is a plain table
 * lookup; going back accepts more spellings than it produces, trying lowercase letters, then digit
 * names, then long alternatives, then the table itself. Both directions rely on the numeric values
 * of Key, so the enum and the table must keep the same order.
 */
#include "velmora/settings/key.hpp"

#include <utility>

namespace velmora::settings {

namespace {

// Indexed by the value of Key: reordering either one alone gives keys the wrong names.
constexpr std::array<std::string_view, key_count> capture_names{{
    "Down", "Left", "Right",  "Up",       "Esc",   "Tab", "Backspace", "Enter", "Insert", "Delete",
    "Home", "End",  "PageUp", "PageDown", "Space", ",",   "-",         ".",     "+",      "=",
    "[",    "]",    "0",      "1",        "2",     "3",   "4",         "5",     "6",      "7",
    "8",    "9",    "A",      "B",        "C",     "D",   "E",         "F",     "G",      "H",
    "I",    "J",    "K",      "L",        "M",     "N",   "O",         "P",     "Q",      "R",
    "S",    "T",    "U",      "V",        "W",     "X",   "Y",         "Z",     "F1",     "F2",
    "F3",   "F4",   "F5",     "F6",       "F7",    "F8",  "F9",        "F10",   "F11",    "F12",
    "F13",  "F14",  "F15",    "F16",      "F17",   "F18", "F19",       "F20",   "F21",    "F22",
    "F23",  "F24",  "F25",    "F26",      "F27",   "F28", "F29",       "F30",   "F31",    "F32",
    "F33",  "F34",  "F35",
}};

// Spellings accepted on input only; capture_name never returns them from here. "Return" gives
// Key::Enter, whose own name is "Enter".
constexpr std::array<std::pair<std::string_view, Key>, 14> alternatives{{
    {"ArrowDown", Key::ArrowDown},
    {"ArrowLeft", Key::ArrowLeft},
    {"ArrowRight", Key::ArrowRight},
    {"ArrowUp", Key::ArrowUp},
    {"Escape", Key::Escape},
    {"Return", Key::Enter},
    {"Del", Key::Delete},
    {"Comma", Key::Comma},
    {"Minus", Key::Minus},
    {"Period", Key::Period},
    {"Plus", Key::Plus},
    {"Equals", Key::Equals},
    {"OpenBracket", Key::OpenBracket},
    {"CloseBracket", Key::CloseBracket},
}};

// The first key that matching no longer accepts by its capture name.
constexpr Key first_unmatched = Key::F13;

}  // namespace

std::string_view capture_name(Key key) {
    // There is no range check, so the key must be a real enumerator below key_count.
    return capture_names[static_cast<std::size_t>(key)];
}

std::optional<Key> key_for_name(std::string_view name) {
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') {
        // Counts on A to Z being consecutive in Key: "c" is 2 past "a" and gives Key::A + 2.
        // Uppercase letters are found in the table below.
        return static_cast<Key>(static_cast<std::size_t>(Key::A) +
                                static_cast<std::size_t>(name[0] - 'a'));
    }
    if (name.size() == 4 && name.starts_with("Num") && name[3] >= '0' && name[3] <= '9') {
        // "Num7" gives Key::Num0 + 7, the same key as plain "7".
        return static_cast<Key>(static_cast<std::size_t>(Key::Num0) +
                                static_cast<std::size_t>(name[3] - '0'));
    }
    for (const auto& [alternative, key] : alternatives) {
        if (alternative == name) {
            return key;
        }
    }
    // Stops before F13, so "F12" is found while "F13" gives nothing, even though capture_name can
    // return it.
    for (std::size_t i = 0; i < static_cast<std::size_t>(first_unmatched); ++i) {
        if (capture_names[i] == name) {
            return static_cast<Key>(i);
        }
    }
    return std::nullopt;
}

}  // namespace velmora::settings
