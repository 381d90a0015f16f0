/*
 * Calls the helpers behind the settings dialog directly on AppSettings values and compares what
 * they return or change. Most of them only read the settings, while correct_audio_choice rewrites
 * the host and device in place, so its cases each start from fresh settings. The last test also
 * keeps state between calls: the chosen page lives in a UiMemory, and a GraphicsBaseline taken
 * first is what later settings are measured against.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora/foundation/ui_memory.hpp"
#include "velmora/shell/settings_dialog.hpp"
#include "velmora/shell/settings_pages.hpp"

namespace velmora::shell {
namespace {

using settings::AppSettings;
using settings::InferenceProvider;

TEST(SettingsPages, CommonProvider) {
    AppSettings s;
    EXPECT_EQ(common_provider(s), InferenceProvider::Cpu);
    // One differing provider out of the four is enough to leave no common one.
    s.melspec_provider = InferenceProvider::Cuda;  // cpu, cpu, cuda, cpu
    EXPECT_EQ(common_provider(s), std::nullopt);
    s.timing_provider = s.pitch_provider = s.melspec_provider = s.vocoder_provider =
        InferenceProvider::OpenVinoGpu;
    EXPECT_EQ(common_provider(s), InferenceProvider::OpenVinoGpu);
}

TEST(SettingsPages, RuntimeRowLabel) {
    // The label is built from the host's own catalog, so the "onnxruntime (cpu)" expectation needs
    // that runtime to be listed there; an id without an exact match is shown as it is.
    const std::vector<const runtime::catalog::RuntimeMetadata*> runtimes =
        runtime::catalog::host_runtimes();
    AppSettings s;
    s.active_runtime = "onnxruntime";
    EXPECT_EQ(runtime_row_label(s, runtimes), "onnxruntime (cpu)");
    s.active_runtime = "x";
    EXPECT_EQ(runtime_row_label(s, runtimes), "x");
    s.active_runtime = "ONNXRUNTIME";  // exactly, case included
    EXPECT_EQ(runtime_row_label(s, runtimes), "ONNXRUNTIME");
}

TEST(SettingsPages, AudioChoiceCorrections) {
    const std::vector<std::string> hosts{"default", "pulseaudio"};
    // The device list depends on the host asked for, so a device valid on one host is not valid on
    // another.
    const auto devices_of = [](std::string_view host) {
        return host == "pulseaudio" ? std::vector<std::string>{"Speakers", "HDMI"}
                                    : std::vector<std::string>{"Built-in"};
    };
    struct Case {
        const char* what;
        std::string host, device;
        std::string expected_host, expected_device;
    };
    // First row traced: "wasapi" is not offered, so the host becomes "default"; "Speakers" is not
    // among that host's devices, {"Built-in"}, so the device becomes empty.
    const Case cases[] = {
        {"host not offered", "wasapi", "Speakers", "default", ""},
        {"host compared byte for byte", "PulseAudio", "Speakers", "default", ""},
        {"device not listed", "pulseaudio", "USB", "pulseaudio", ""},
        {"device of the corrected host", "default", "X", "default", ""},
        {"both listed", "pulseaudio", "HDMI", "pulseaudio", "HDMI"},
        {"empty device stays", "pulseaudio", "", "pulseaudio", ""},
    };
    for (const Case& c : cases) {
        AppSettings s;
        s.audio_host = c.host;
        s.audio_device = c.device;
        (void)correct_audio_choice(hosts, devices_of, s);
        EXPECT_EQ(s.audio_host, c.expected_host) << c.what;
        EXPECT_EQ(s.audio_device, c.expected_device) << c.what;
    }
    // No hosts: nothing changes.
    AppSettings s;
    s.audio_host = "wasapi";
    s.audio_device = "Speakers";
    EXPECT_TRUE(correct_audio_choice({}, devices_of, s).empty());
    EXPECT_EQ(s.audio_host, "wasapi");
    EXPECT_EQ(s.audio_device, "Speakers");
    // These two predicates ignore case, unlike the host matching above, where "PulseAudio" does
    // not match "pulseaudio".
    EXPECT_TRUE(is_default_host("DEFAULT"));
    EXPECT_TRUE(is_wasapi_host("WASAPI"));
    EXPECT_FALSE(is_wasapi_host("pulseaudio"));
}

TEST(SettingsPages, VsyncNote) {
    using settings::PresentModePref;
    struct Case {
        settings::RendererPref renderer;
        PresentModePref mode;
        std::optional<std::string> note;
    };
    // Under OpenGl the six modes collapse to two notes, three for OFF and three for ON; the Gpu
    // row expects no note at all.
    const Case cases[] = {
        {settings::RendererPref::OpenGl, PresentModePref::Mailbox, "GL3 → VSync OFF"},
        {settings::RendererPref::OpenGl, PresentModePref::Immediate, "GL3 → VSync OFF"},
        {settings::RendererPref::OpenGl, PresentModePref::AutoNoVsync, "GL3 → VSync OFF"},
        {settings::RendererPref::OpenGl, PresentModePref::Fifo, "GL3 → VSync ON"},
        {settings::RendererPref::OpenGl, PresentModePref::FifoRelaxed, "GL3 → VSync ON"},
        {settings::RendererPref::OpenGl, PresentModePref::AutoVsync, "GL3 → VSync ON"},
        {settings::RendererPref::Gpu, PresentModePref::Fifo, std::nullopt},
    };
    for (const Case& c : cases) {
        AppSettings s;
        s.renderer = c.renderer;
        s.present_mode = c.mode;
        EXPECT_EQ(vsync_note(s), c.note) << static_cast<int>(c.mode);
    }
}

TEST(SettingsDialog, BodyHeightPageMemoryAndRestartNotice) {
    // The body is the available height less 42 at scale 1, but at least 80 × scale: 500 − 42 =
    // 458, while 100 − 42 = 58 is raised to 80. At scale 2 the least body is 160, more than the
    // 100 available.
    EXPECT_EQ(settings_body_height(100.0f, 1.0f), 80.0f);
    EXPECT_EQ(settings_body_height(500.0f, 1.0f), 458.0f);
    EXPECT_EQ(settings_body_height(100.0f, 2.0f), 160.0f);
    // The restart notice's room comes off the body, down to the least body.
    EXPECT_EQ(settings_body_height(500.0f, 1.0f, 22.0f), 436.0f);
    // 140 − 42 − 40 = 58, so the minimum of 80 wins over the notice's room.
    EXPECT_EQ(settings_body_height(140.0f, 1.0f, 40.0f), 80.0f);

    foundation::UiMemory memory;
    EXPECT_EQ(settings_page(memory), app_state::SettingsCategory::Frame);
    set_settings_page(memory, app_state::SettingsCategory::Export);
    EXPECT_EQ(settings_page(memory), app_state::SettingsCategory::Export);
    // The page is stored as a float, so a value that matches no category can be read back; it
    // falls to Frame, as an empty memory does.
    memory.set(kSettingsPageMemory, 42.0f);
    EXPECT_EQ(settings_page(memory), app_state::SettingsCategory::Frame);

    AppSettings s;
    const GraphicsBaseline baseline = GraphicsBaseline::of(s);
    EXPECT_FALSE(restart_needed(baseline, s));
    s.present_mode = settings::PresentModePref::Mailbox;
    EXPECT_TRUE(restart_needed(baseline, s));
    // Putting the old value back clears the notice: the settings are compared with the baseline by
    // value, not marked as touched.
    s.present_mode = baseline.present_mode;
    EXPECT_FALSE(restart_needed(baseline, s));
    s.max_frame_latency = 3;
    EXPECT_TRUE(restart_needed(baseline, s));

    EXPECT_EQ(app_state::settings_category_label(app_state::SettingsCategory::Keybinds, true),
              "Phím tắt");
    EXPECT_EQ(app_state::settings_category_label(app_state::SettingsCategory::AudioOutput, false),
              "Audio Output");
}

}  // namespace
}  // namespace velmora::shell
