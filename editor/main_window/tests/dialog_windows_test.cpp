/*
 * Checks the table that describes the dialog windows and the step that turns a closed settings
 * edit into effects. The first part fixes the order, the sizes and the labels of the windows. The
 * second compares a snapshot from before with one from after, adds the dialog's answer and the
 * document's current template, and expects just the effects that follow from the difference.
 */
#include <gtest/gtest.h>

#include <string>

#include "velmora/main_window/dialog_windows.hpp"
#include "velmora/main_window/settings_effects.hpp"

namespace velmora::main_window {
namespace {

TEST(DialogWindows, TableOrderSizesAndTitles) {
    const DialogWindow order[] = {
        DialogWindow::Plugins, DialogWindow::Settings, DialogWindow::Setup,   DialogWindow::Casts,
        DialogWindow::Runtime, DialogWindow::About,    DialogWindow::Licenses};
    // Has to stop the test on a mismatch, since the loop below uses the table's index to read
    // order.
    ASSERT_EQ(kDialogWindows.size(), std::size(order));
    for (std::size_t i = 0; i < kDialogWindows.size(); ++i) {
        EXPECT_EQ(kDialogWindows[i].window, order[i]) << i;
    }
    const DialogWindowSpec& settings = dialog_window(DialogWindow::Settings);
    EXPECT_EQ(settings.default_size, (DialogSize{520.0f, 380.0f}));
    EXPECT_EQ(settings.min_size, (DialogSize{480.0f, 300.0f}));
    EXPECT_TRUE(settings.resizable);
    EXPECT_FALSE(settings.collapsible);
    const DialogWindowSpec& casts = dialog_window(DialogWindow::Casts);
    EXPECT_EQ(casts.default_size, (DialogSize{760.0f, 520.0f}));
    EXPECT_EQ(casts.min_size, (DialogSize{680.0f, 420.0f}));
    EXPECT_EQ(casts.max_size, (DialogSize{1100.0f, 650.0f}));
    const DialogWindowSpec& setup = dialog_window(DialogWindow::Setup);
    EXPECT_EQ(setup.default_size, (DialogSize{680.0f, 540.0f}));
    EXPECT_FALSE(setup.resizable);
    EXPECT_EQ(dialog_window(DialogWindow::Plugins).default_size, (DialogSize{640.0f, 420.0f}));
    EXPECT_EQ(dialog_window(DialogWindow::About).default_size->width, 400.0f);
    EXPECT_EQ(dialog_window(DialogWindow::Licenses).min_size, (DialogSize{480.0f, 320.0f}));
    EXPECT_TRUE(dialog_window(DialogWindow::Runtime).own_frame);

    // The title follows the language, the id stays.
    EXPECT_EQ(dialog_window_label(settings, false), "Settings###velmora_settings");
    EXPECT_EQ(dialog_window_label(settings, true), "Cài đặt###velmora_settings");
    // The id of the casts window ends in "models" although the title says casts; only the part
    // before ### changes with the language.
    EXPECT_EQ(dialog_window_label(casts, true), "Cast###velmora_models");
    EXPECT_EQ(dialog_window_label(casts, false), "Casts###velmora_models");
    EXPECT_EQ(dialog_window_label(dialog_window(DialogWindow::About), true), "About");
    EXPECT_EQ(dialog_window_label(dialog_window(DialogWindow::Licenses), false),
              "Third-Party Licenses###velmora_third_party_licenses_win");
}

// The common starting point: every case compares against a new copy of it, so a case differs only
// in the fields it changes itself.
SettingsSnapshot snapshot() {
    SettingsSnapshot s;
    s.audio_host = "default";
    return s;
}

TEST(SettingsEffects, Cases) {
    struct Case {
        const char* what;
        SettingsSnapshot after;
        SettingsAnswer answer;
        SettingsEffects expected;
    };
    SettingsSnapshot provider = snapshot();
    provider.render.pitch_provider = "cuda";
    SettingsSnapshot runtime = snapshot();
    runtime.render.runtime_id = "onnxruntime-gpu";
    SettingsSnapshot silent = snapshot();
    silent.presence = settings::PresenceMode::Silent;
    SettingsSnapshot device = snapshot();
    device.audio_device = "X";
    // Passed as the document's current template. An answer that repeats it has no effect, while a
    // different one is handed on as new_template.
    const std::string doc_template = "{{project}} - {{channel}}.wav";
    const Case cases[] = {
        {"close and save",
         snapshot(),
         {true, true, std::nullopt},
         {.close = true, .request_save = true}},
        {"equal template", snapshot(), {false, false, doc_template}, {}},
        {"new template",
         snapshot(),
         {false, false, "{{channel}}.wav"},
         {.new_template = "{{channel}}.wav"}},
        {"nothing compared changed", snapshot(), {}, {}},
        {"one provider", provider, {}, {.render_changed = true}},
        {"only the runtime", runtime, {}, {.render_changed = true}},
        {"presence", silent, {}, {.presence = settings::PresenceMode::Silent}},
        {"device", device, {}, {.reopen_audio = true}},
    };
    // Whole effect structs are compared, so a case also fails when an effect it does not list is
    // raised, such as reopening audio after a mere provider change.
    for (const Case& c : cases) {
        EXPECT_EQ(settings_effects(snapshot(), c.after, c.answer, doc_template), c.expected)
            << c.what;
    }
}

// The host comes first and the device second, and each has a fallback of its own: "default" for
// the host and "System default" for the device.
TEST(SettingsEffects, AudioOutputStatus) {
    EXPECT_EQ(audio_output_status("default", ""), "Audio output: default / System default");
    EXPECT_EQ(audio_output_status("", "Speakers"), "Audio output: default / Speakers");
    EXPECT_EQ(audio_output_status("pulseaudio", "X"), "Audio output: pulseaudio / X");
}

}  // namespace
}  // namespace velmora::main_window
