/*
 * Builds the texts that menus need: shortcut labels, plugin import and export entries, and a
 * proposed export file name. The shortcut labels are stored in the order of kMenuShortcutActions,
 * and the lookup by action relies on that same order.
 */
#include "velmora/main_window/menu_texts.hpp"

#include <algorithm>
#include <cstddef>

namespace velmora::main_window {

namespace {

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only text is lower-cased, so word must be passed in lower case. An empty word matches any text.
bool contains_ascii_nocase(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) {
        return false;
    }
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        bool same = true;
        for (std::size_t j = 0; j < word.size() && same; ++j) {
            same = ascii_lower(text[i + j]) == word[j];
        }
        if (same) {
            return true;
        }
    }
    return false;
}

// With the verb "Import", the label "MIDI" becomes "Import MIDI…", while "MIDI import" already
// holds the word and is returned unchanged.
std::string entry_label(std::string_view label, std::string_view word, std::string_view verb) {
    if (contains_ascii_nocase(label, word)) {
        return std::string(label);
    }
    std::string out(verb);
    out += ' ';
    out += label;
    out += "…";
    return out;
}

// Dots, slashes and non-ASCII bytes are refused, as is an empty extension.
bool plain_extension(std::string_view ext) {
    return !ext.empty() && std::ranges::all_of(ext, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

}  // namespace

std::string_view MenuShortcutLabels::of(settings::KeyAction action) const {
    const auto* it = std::ranges::find(kMenuShortcutActions, action);
    // An action that is not in the menu list yields an empty label.
    if (it == kMenuShortcutActions.end()) {
        return {};
    }
    return labels[static_cast<std::size_t>(it - kMenuShortcutActions.begin())];
}

MenuShortcutLabels menu_shortcut_labels(const settings::Keymap& keymap) {
    MenuShortcutLabels out;
    for (std::size_t i = 0; i < kMenuShortcutActions.size(); ++i) {
        out.labels[i] = keymap.label(kMenuShortcutActions[i]);
    }
    return out;
}

std::string plugin_import_label(std::string_view label) {
    return entry_label(label, "import", "Import");
}

std::string plugin_export_label(std::string_view label) {
    return entry_label(label, "export", "Export");
}

// Slashes and NUL bytes become underscores so that the result stays a single file name. Only the
// first extension is considered: "a/b" with "mid" gives "a_b.mid", but with ".mid" it gives
// "a_b.txt".
std::string proposed_export_name(std::string_view document_name,
                                 std::span<const std::string> extensions) {
    std::string out;
    out.reserve(document_name.size() + 8);
    for (const char c : document_name) {
        out += (c == '/' || c == '\0') ? '_' : c;
    }
    out += '.';
    if (!extensions.empty() && plain_extension(extensions.front())) {
        out += extensions.front();
    } else {
        out += "txt";
    }
    return out;
}

}  // namespace velmora::main_window
