#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "velmora/main_window/inspector_refresh.hpp"
#include "velmora/main_window/preset_name.hpp"
#include "velmora/main_window/shortcut_gate.hpp"
#include "velmora/main_window/window_title.hpp"

namespace velmora::main_window {
namespace {

TEST(ShortcutGate, BlockingAndOpenConditions) {
    struct Case {
        const char* what;
        ShortcutGateInputs in;
        bool blocked;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"text input", {.text_input = true}, true},
        {"pending action", {.pending_action = true}, true},
        {"inline lyric", {.inline_lyric_note = true}, true},
        {"phoneme note", {.phoneme_edit_note = true}, true},
        {"settings", {.show_settings = true}, true},
        {"casts", {.show_casts = true}, true},
        {"about", {.show_about = true}, true},
        {"licences", {.show_licenses = true}, true},
        {"import dialog", {.import_dialog = true}, true},
        {"tempo anchor dialog", {.tempo_dialog = true}, true},
        {"field holds the keyboard", {.field_keyboard = true}, true},
        {"popup or menu", {.popup_open = true}, true},
        {"plugins, setup, runtime",
         {.show_plugins = true, .show_setup = true, .show_runtime = true},
         false},
        {"plugins with a field holding the keyboard",
         {.field_keyboard = true, .show_plugins = true},
         true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shortcut_gate(c.in), c.blocked) << c.what;
    }
}

TEST(WindowTitle, NameAndUnsavedMarker) {
    EXPECT_EQ(
        window_title(
            project_display_name(std::filesystem::path("/songs/ballad.velmora"), "untitled"), true),
        "Velmora — ballad.velmora •");
    EXPECT_EQ(window_title(
                  project_display_name(std::filesystem::path("/songs/ballad.velmora"), "untitled"),
                  false),
              "Velmora — ballad.velmora");
    EXPECT_EQ(project_display_name(std::filesystem::path(std::string("/songs/b\xff\xfe.velmora")),
                                   "Đếm sao"),
              "Đếm sao");
    EXPECT_EQ(project_display_name(std::nullopt, "Đếm sao"), "Đếm sao");
    EXPECT_EQ(project_display_name(std::filesystem::path("/songs/"), "Đếm sao"), "Đếm sao");
}

score::VocalCast cast() {
    score::VocalCast c;
    c.pitch_influence_amount = 0.5f;
    c.vietnamese_tone_weight = 1.0f;
    return c;
}

TEST(InspectorRefresh, PitchSettingsDiffDecidesTheRefresh) {
    using foundation::EditorMode;
    const score::VocalCast before = cast();
    // A note edit (a lyric) leaves the cast as it was.
    EXPECT_EQ(inspector_refresh(before, before, EditorMode::Pitch), InspectorRefresh::Notes);

    score::VocalCast amount = before;
    amount.pitch_influence_amount = 0.75f;
    EXPECT_EQ(inspector_refresh(before, amount, EditorMode::Pitch), InspectorRefresh::PitchFx);
    EXPECT_EQ(inspector_refresh(before, amount, EditorMode::Timing), InspectorRefresh::PitchFx);
    EXPECT_EQ(inspector_refresh(before, amount, EditorMode::Plan), InspectorRefresh::PlanCurve);

    score::VocalCast tiny = before;
    tiny.vietnamese_tone_weight += 1e-8f;
    EXPECT_FALSE(pitch_settings_changed(before, tiny));
    score::VocalCast weight = before;
    weight.vietnamese_tone_weight = 1.5f;
    EXPECT_TRUE(pitch_settings_changed(before, weight));

    score::VocalCast nan = before;
    nan.pitch_influence_amount = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(pitch_settings_changed(nan, nan));

    score::VocalCast layer = before;
    layer.plugin_layers.push_back(track::PluginLayer{"fx.test.scale", true});
    EXPECT_TRUE(pitch_settings_changed(before, layer));
    score::VocalCast off = layer;
    off.plugin_layers[0].enabled = false;
    EXPECT_TRUE(pitch_settings_changed(layer, off));
    score::VocalCast influence = before;
    influence.pitch_influence_enabled = true;
    EXPECT_TRUE(pitch_settings_changed(before, influence));
}

TEST(InspectorRefresh, ActiveCastFallsBackToTheFirst) {
    score::ScoreDocument doc;
    doc.active_channel = score::MidiChannel{3};
    EXPECT_EQ(active_cast(doc), &doc.casts[3]);
    doc.casts.resize(2);
    EXPECT_EQ(active_cast(doc), &doc.casts[0]);
    doc.casts.clear();
    EXPECT_EQ(active_cast(doc), nullptr);
}

TEST(PresetName, ProposedFileNameOfTheDocument) {
    EXPECT_EQ(proposed_preset_name("Song"), "Song.f0fxp.ron");
    EXPECT_EQ(proposed_preset_name("Song.RON"), "Song.f0fxp.ron");
    EXPECT_EQ(proposed_preset_name("Song.F0FXP.RON"), "Song.F0FXP.RON");
    EXPECT_EQ(proposed_preset_name(""), "preset.f0fxp.ron");
    // Only the file-name part of the name goes into the job.
    EXPECT_EQ(proposed_preset_name("../../etc/Song"), "Song.f0fxp.ron");
}

}  // namespace
}  // namespace velmora::main_window
