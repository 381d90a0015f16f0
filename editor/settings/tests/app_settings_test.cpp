/*
 * Checks the settings record as a value: its defaults, the spelling of its enums, its equality and
 * the narrower comparison used for renders. Most tests start from defaults_for() with fixed
 * folders and a fixed CPU count, change a copy and compare it with the base. The list of
 * single-field changes drives the equality test, so a field without a row there is not covered.
 * The allocation test reads a counter of operator new calls around the comparisons.
 */
#include "velmora/settings/app_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "velmora/test_support/allocation_count.hpp"

namespace velmora::settings {
namespace {

// Fixed roots make the expected folders below plain literals, the same on each machine.
const paths::AppPaths test_paths = paths::AppPaths::portable("/opt/v", "/velmora-test/data");

TEST(AppSettingsDefaults, CpuWorkersAndFolders) {
    // The worker count follows the CPU count but stays within 1 to 12: an unknown count of 0 gives
    // 1, and 32 gives 12.
    const struct {
        unsigned cpus;
        std::uint64_t workers;
    } cases[] = {{0, 1}, {1, 1}, {8, 8}, {12, 12}, {32, 12}};
    for (const auto& c : cases) {
        EXPECT_EQ(defaults_for(test_paths, c.cpus).cpu_workers, c.workers) << c.cpus;
    }
    const AppSettings d = defaults_for(test_paths, 8);
    EXPECT_EQ(d.models_directory, "/velmora-test/data/models");
    EXPECT_EQ(d.runtime_directory, "/velmora-test/data/runtimes");
    EXPECT_EQ(d.keybinds, Keymap::defaults());
    EXPECT_EQ(d.quantize, score::Quantize::Eighth);
    EXPECT_EQ(d.renderer, RendererPref::Gpu);
    EXPECT_EQ(defaults_for(test_paths, 8), d);
}

TEST(AppSettingsEnums, IdentifiersAndEngineNames) {
    EXPECT_EQ(identifier(InferenceProvider::OpenVinoNpu), "open_vino_npu");
    EXPECT_EQ(engine_provider_name(InferenceProvider::OpenVinoNpu), "openvino_npu");
    EXPECT_EQ(engine_provider_name(InferenceProvider::Cuda), "cuda");
    // The stored spelling differs by enum: this one keeps its capitals, while the providers and
    // presence modes use lower case.
    EXPECT_EQ(identifier(SeekDockMode::GridAndNotes), "GridAndNotes");
    EXPECT_EQ(identifier(PresenceMode::On), "on");
    static_assert(sizeof(InferenceProvider) == 1 && sizeof(RunMode) == 1);
}

// One change per field, each of the 32 in record order.
const std::vector<std::function<void(AppSettings&)>> field_changes{
    [](AppSettings& s) { s.language = UiLanguage::Vietnamese; },
    [](AppSettings& s) { s.model_name_mode = ModelNameMode::Localized; },
    [](AppSettings& s) { s.audio_host = "WASAPI"; },
    [](AppSettings& s) { s.audio_device = "Speakers"; },
    [](AppSettings& s) { s.discord_presence = PresenceMode::Silent; },
    [](AppSettings& s) { s.snap_notes = false; },
    [](AppSettings& s) { s.quantize = score::Quantize::Sixteenth; },
    [](AppSettings& s) { s.seek_dock = SeekDockMode::Free; },
    [](AppSettings& s) { s.seek_dock_px = 12.0f; },
    [](AppSettings& s) { s.auto_follow = false; },
    [](AppSettings& s) { s.auto_follow_dock = 0.5f; },
    [](AppSettings& s) { s.run_mode = RunMode::Reactive; },
    [](AppSettings& s) { s.bg_update_fps = 60; },
    [](AppSettings& s) { s.custom_frame = false; },
    [](AppSettings& s) { s.renderer = RendererPref::OpenGl; },
    [](AppSettings& s) { s.present_mode = PresentModePref::Mailbox; },
    [](AppSettings& s) { s.max_frame_latency = 3; },
    [](AppSettings& s) { s.cpu_workers = 4; },
    [](AppSettings& s) { s.timing_provider = InferenceProvider::Cuda; },
    [](AppSettings& s) { s.pitch_provider = InferenceProvider::Cuda; },
    [](AppSettings& s) { s.melspec_provider = InferenceProvider::Cuda; },
    [](AppSettings& s) { s.vocoder_provider = InferenceProvider::Cuda; },
    [](AppSettings& s) { s.timing_debounce_ms = 76; },
    [](AppSettings& s) { s.pitch_debounce_ms = 1; },
    [](AppSettings& s) { s.diagnostic_collection = false; },
    [](AppSettings& s) { s.models_directory = "/elsewhere"; },
    [](AppSettings& s) { s.default_model_path = "/m/ALTO"; },
    [](AppSettings& s) { s.onboarding_seen = true; },
    [](AppSettings& s) { s.runtime_directory = "/elsewhere"; },
    [](AppSettings& s) { s.active_runtime = "onnxruntime-gpu"; },
    [](AppSettings& s) { s.autosave = false; },
    [](AppSettings& s) {
        // The default chord for Save is Ctrl+S, so Ctrl+W is a real change inside the keymap.
        s.keybinds.set(KeyAction::Save, KeyChord{true, false, false, "W"});
    },
};

TEST(AppSettingsEquality, EveryFieldCounts) {
    // Catches a row lost from the list. A field added to the record needs a new row and a higher
    // count here.
    ASSERT_EQ(field_changes.size(), 32u);
    const AppSettings base = defaults_for(test_paths, 8);
    for (std::size_t i = 0; i < field_changes.size(); ++i) {
        AppSettings changed = base;
        field_changes[i](changed);
        // Fields are counted from 1 in the message, so index 0 reports as field 1.
        EXPECT_FALSE(changed == base) << "field " << i + 1;
        // Both orders are compared, because a comparison that looks at only one side could pass
        // the first check.
        EXPECT_FALSE(base == changed) << "field " << i + 1;
    }
}

TEST(AppSettingsEquality, CopiesShareNothing) {
    AppSettings source = defaults_for(test_paths, 8);
    const AppSettings copy = source;
    EXPECT_EQ(copy, source);
    // Changes a chord and a string in the source after copying; the copy must still hold Ctrl+Z
    // and an empty device name.
    source.keybinds.set(KeyAction::Undo, KeyChord{true, true, false, "Z"});
    source.audio_device.append(" (USB)");
    EXPECT_EQ(copy.keybinds.chord(KeyAction::Undo), (KeyChord{true, false, false, "Z"}));
    EXPECT_EQ(copy.audio_device, "");
    EXPECT_FALSE(copy == source);
}

TEST(AppSettingsEquality, NaNEqualsItsCopy) {
    AppSettings s = defaults_for(test_paths, 8);
    // A plain float comparison calls NaN unequal to itself. SettingsSaveState::decide() compares
    // live with saved settings, so such a record would look unsaved after each write.
    s.seek_dock_px = std::numeric_limits<float>::quiet_NaN();
    s.auto_follow_dock = -std::numeric_limits<float>::quiet_NaN();
    const AppSettings copy = s;
    EXPECT_EQ(copy, s);
    AppSettings other = s;
    other.seek_dock_px = 10.0f;
    EXPECT_FALSE(other == s);
}

TEST(AppSettingsEquality, AllocatesNothing) {
    AppSettings a = defaults_for(test_paths, 8);
    a.audio_device = std::string(200, 'd');  // beyond any short-string buffer
    a.keybinds.set(KeyAction::Redo, KeyChord{true, false, false, std::string(100, 'k')});
    const AppSettings b = a;
    AppSettings c = a;
    // Differs from a in one chord only, with the long strings still equal, so the unequal result
    // comes from the keymap.
    c.keybinds.set(KeyAction::VoiceNext, KeyChord{});
    // The count brackets nothing but the two comparisons. Their results go into bools and are
    // checked afterwards, so whatever the test macros allocate for them cannot disturb the number.
    const std::size_t before = test_support::allocation_count();
    const bool same = a == b;
    const bool differ = a == c;
    EXPECT_EQ(test_support::allocation_count(), before);
    EXPECT_TRUE(same);
    EXPECT_FALSE(differ);
}

TEST(AppSettingsRender, FieldsThatChangeARender) {
    const AppSettings base = defaults_for(test_paths, 8);
    const struct {
        const char* name;
        // Takes both records because the last row has to change each side.
        std::function<void(AppSettings&, AppSettings&)> change;
        bool equal;
    } cases[] = {
        {"active_runtime alone", [](AppSettings&, AppSettings& b) { b.active_runtime = "x"; },
         false},
        {"a provider",
         [](AppSettings&, AppSettings& b) { b.vocoder_provider = InferenceProvider::OpenVinoAuto; },
         false},
        {"diagnostics", [](AppSettings&, AppSettings& b) { b.diagnostic_collection = false; },
         false},
        {"workers", [](AppSettings&, AppSettings& b) { b.cpu_workers = 3; }, false},
        {"snap_notes alone", [](AppSettings&, AppSettings& b) { b.snap_notes = false; }, true},
        {"cpu_workers 0 against 1",
         [](AppSettings& a, AppSettings& b) {
             // The records differ, yet a render treats 0 workers as 1, so the render comparison
             // must call them equal.
             a.cpu_workers = 0;
             b.cpu_workers = 1;
         },
         true},
    };
    for (const auto& c : cases) {
        AppSettings a = base;
        AppSettings b = base;
        c.change(a, b);
        EXPECT_EQ(render_fields_equal(a, b), c.equal) << c.name;
    }
}

}  // namespace
}  // namespace velmora::settings
