/*
 * Checks the keymap and the key names it relies on. One half covers default chords, their labels,
 * the grouping of actions and the completion of a partial keymap; the other covers turning names
 * into keys and keys into names. The two meet in the rule that each default chord must name a key
 * that matching accepts. A chord holds its key as text, so it can also carry a name that matching
 * refuses.
 */
#include "velmora/settings/keymap.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "velmora/settings/key.hpp"

namespace velmora::settings {
namespace {

TEST(Keymap, DefaultChords) {
    const Keymap keymap = Keymap::defaults();
    const struct {
        KeyAction action;
        const char* label;
    } cases[] = {
        {KeyAction::New, "Ctrl+N"},          {KeyAction::Save, "Ctrl+S"},
        {KeyAction::SaveAs, "Ctrl+Shift+S"}, {KeyAction::ToolSlur, "S"},
        {KeyAction::ClearSelection, "Esc"},  {KeyAction::Delete, "Delete"},
        {KeyAction::Voice1, "Alt+1"},        {KeyAction::Voice10, "Alt+0"},
        {KeyAction::ZoomIn, "Ctrl+="},       {KeyAction::Settings, "Ctrl+,"},
        {KeyAction::Bake, "Ctrl+Enter"},     {KeyAction::DebugToggle, "F12"},
        {KeyAction::VoiceNext, "Alt+Down"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keymap.label(c.action), c.label) << info(c.action).stored_name;
    }
    EXPECT_EQ(info(KeyAction::SaveAs).stored_name, "save_as");
    EXPECT_EQ(info(KeyAction::Voice10).label, "Voice 10");
    EXPECT_EQ(key_action_from_name("toggle_voice_mixer"), KeyAction::ToggleVoiceMixer);
    // Lookup takes the stored name with its exact case, so a capital letter is enough to miss.
    EXPECT_EQ(key_action_from_name("Save"), std::nullopt);
    // Every default chord names a key that matching knows.
    for (const KeyActionInfo& a : key_actions) {
        EXPECT_TRUE(key_for_name(a.default_chord.key).has_value()) << a.stored_name;
    }
}

TEST(Keymap, GroupsInOrder) {
    std::vector<std::string_view> groups;
    for (const KeyActionInfo& a : key_actions) {
        // A group is added only when it changes from the action before. A group split over two
        // places in the table would therefore appear twice and fail the comparison.
        if (groups.empty() || groups.back() != a.group) {
            groups.push_back(a.group);
        }
    }
    EXPECT_EQ(groups, (std::vector<std::string_view>{"File", "Edit", "Transport", "Mode", "Tools",
                                                     "View", "Voices"}));
}

TEST(Keymap, LabelsAndEdits) {
    // The three flags stand for Ctrl, Alt and Shift in that order. The key text follows the last
    // plus sign as it is, so "+" gives "Ctrl++" and an empty key gives "Shift+".
    const struct {
        KeyChord chord;
        const char* label;
    } cases[] = {
        {{true, false, false, "+"}, "Ctrl++"},
        {{true, true, true, "Home"}, "Ctrl+Alt+Shift+Home"},
        {{true, false, false, "F20"}, "Ctrl+F20"},
        {{false, false, true, ""}, "Shift+"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(chord_label(c.chord), c.label);
    }

    Keymap keymap = Keymap::defaults();
    keymap.set(KeyAction::Redo, KeyChord{true, false, false, "F20"});
    EXPECT_EQ(keymap.label(KeyAction::Redo), "Ctrl+F20");
    EXPECT_FALSE(keymap == Keymap::defaults());
    // Setting the default chord again must restore equality; the keymap keeps no trace of having
    // been edited.
    keymap.set(KeyAction::Redo, KeyChord{true, false, false, "Y"});
    EXPECT_EQ(keymap, Keymap::defaults());

    PartialKeymap partial;
    // Only Save is filled in, so complete() has to take the other actions from the defaults.
    partial.chords[static_cast<std::size_t>(KeyAction::Save)] = KeyChord{true, false, false, "W"};
    const Keymap completed = partial.complete();
    EXPECT_EQ(completed.label(KeyAction::Save), "Ctrl+W");
    for (std::size_t i = 0; i < key_action_count; ++i) {
        const auto action = static_cast<KeyAction>(i);
        if (action != KeyAction::Save) {
            EXPECT_EQ(completed.chord(action), Keymap::defaults().chord(action));
        }
    }
}

TEST(KeyNames, ForMatching) {
    // A key can have several accepted names, such as "Del" and "Delete". Case matters for longer
    // names but not for single letters. F13 is refused even though keys up to F35 exist.
    const struct {
        const char* name;
        std::optional<Key> key;
    } cases[] = {
        {"y", Key::Y},           {"Y", Key::Y},
        {"esc", std::nullopt},   {"Esc", Key::Escape},
        {"Escape", Key::Escape}, {"Num1", Key::Num1},
        {"1", Key::Num1},        {"Del", Key::Delete},
        {"Delete", Key::Delete}, {"Return", Key::Enter},
        {"Enter", Key::Enter},   {"Plus", Key::Plus},
        {"+", Key::Plus},        {"ArrowUp", Key::ArrowUp},
        {"Up", Key::ArrowUp},    {"F12", Key::F12},
        {"F13", std::nullopt},   {"F35", std::nullopt},
        {"", std::nullopt},      {"Num10", std::nullopt},
        {"ab", std::nullopt},    {"escape", std::nullopt},
        {"home", std::nullopt},  {"OpenBracket", Key::OpenBracket},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key_for_name(c.name), c.key) << '"' << c.name << '"';
    }
}

TEST(KeyNames, CaptureNamesInOrder) {
    EXPECT_EQ(capture_name(Key::ArrowDown), "Down");
    EXPECT_EQ(capture_name(Key::Escape), "Esc");
    EXPECT_EQ(capture_name(Key::Comma), ",");
    EXPECT_EQ(capture_name(Key::Num0), "0");
    EXPECT_EQ(capture_name(Key::Z), "Z");
    EXPECT_EQ(capture_name(Key::F1), "F1");
    EXPECT_EQ(capture_name(Key::F35), "F35");
    // Ties key_count to F35 being the last enumerator; a key added after it breaks this check.
    EXPECT_EQ(static_cast<std::size_t>(Key::F35) + 1, key_count);
    // Every name that capture writes and matching accepts leads back to its key.
    for (std::size_t i = 0; i < static_cast<std::size_t>(Key::F13); ++i) {
        const auto key = static_cast<Key>(i);
        EXPECT_EQ(key_for_name(capture_name(key)), key) << capture_name(key);
    }
}

}  // namespace
}  // namespace velmora::settings
