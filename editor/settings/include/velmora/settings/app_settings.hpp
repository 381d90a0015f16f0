#pragma once

// The editor's persistent user settings: one plain record of 32 fields in a
// fixed order (the order of the keys in settings.ron), with its enumerations
// and their stored identifiers. The record clamps nothing; the settings
// pages and the consumers apply the ranges.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/paths/app_paths.hpp"
#include "velmora/score/tempo_map.hpp"
#include "velmora/settings/keymap.hpp"

namespace velmora::settings {

enum class UiLanguage : std::uint8_t { English, Vietnamese };
enum class ModelNameMode : std::uint8_t { Romanized, Localized };
enum class PresenceMode : std::uint8_t { Silent, On };
enum class SeekDockMode : std::uint8_t { Free, Grid, Notes, GridAndNotes };
enum class RunMode : std::uint8_t { Reactive, Continuous, WhilePlaying };
enum class RendererPref : std::uint8_t { OpenGl, Gpu };
enum class PresentModePref : std::uint8_t {
    AutoVsync,
    AutoNoVsync,
    Fifo,
    FifoRelaxed,
    Mailbox,
    Immediate
};
enum class InferenceProvider : std::uint8_t {
    Cpu,
    Cuda,
    OpenVinoCpu,
    OpenVinoGpu,
    OpenVinoNpu,
    OpenVinoAuto
};

// The identifiers settings.ron holds for each enumeration, in variant order.
template <class E>
struct EnumText;

template <>
struct EnumText<UiLanguage> {
    static constexpr std::array<std::string_view, 2> identifiers{"english", "vietnamese"};
};
template <>
struct EnumText<ModelNameMode> {
    static constexpr std::array<std::string_view, 2> identifiers{"romanized", "localized"};
};
template <>
struct EnumText<PresenceMode> {
    static constexpr std::array<std::string_view, 2> identifiers{"silent", "on"};
};
template <>
struct EnumText<SeekDockMode> {
    static constexpr std::array<std::string_view, 4> identifiers{"Free", "Grid", "Notes",
                                                                 "GridAndNotes"};
};
template <>
struct EnumText<RunMode> {
    static constexpr std::array<std::string_view, 3> identifiers{"Reactive", "Continuous",
                                                                 "WhilePlaying"};
};
template <>
struct EnumText<RendererPref> {
    static constexpr std::array<std::string_view, 2> identifiers{"OpenGl", "Gpu"};
};
template <>
struct EnumText<PresentModePref> {
    static constexpr std::array<std::string_view, 6> identifiers{
        "AutoVsync", "AutoNoVsync", "Fifo", "FifoRelaxed", "Mailbox", "Immediate"};
};
template <>
struct EnumText<InferenceProvider> {
    static constexpr std::array<std::string_view, 6> identifiers{
        "cpu", "cuda", "open_vino_cpu", "open_vino_gpu", "open_vino_npu", "open_vino_auto"};
};

// The stored identifier of a variant (also SeekDockMode's debug text).
template <class E>
constexpr std::string_view identifier(E value) {
    return EnumText<E>::identifiers[static_cast<std::size_t>(value)];
}

// What each renderer is called: the word after "--renderer=" on the command
// line, its name in the start-up retry line, and the label the settings
// dialog and the support record show.
struct RendererText {
    std::string_view word;
    std::string_view name;
    std::string_view label;
};
inline constexpr std::array<RendererText, 2> kRendererTexts{{
    {"opengl", "OpenGL", "GL3 (OpenGL)"},
    {"gpu", "GPU renderer", "GPU renderer"},
}};
constexpr const RendererText& renderer_text(RendererPref renderer) {
    return kRendererTexts[static_cast<std::size_t>(renderer)];
}

// The label of each present mode, in variant order, as the settings dialog
// and the support record show it.
inline constexpr std::array<std::string_view, 6> kPresentModeLabels{
    "Auto VSync", "Auto no-VSync", "FIFO (VSync)", "FIFO relaxed", "Mailbox", "Immediate"};
constexpr std::string_view present_mode_label(PresentModePref mode) {
    return kPresentModeLabels[static_cast<std::size_t>(mode)];
}

// The provider name render definitions and diagnostics carry: "cpu", "cuda",
// "openvino_cpu", "openvino_gpu", "openvino_npu", "openvino_auto".
constexpr std::string_view engine_provider_name(InferenceProvider provider) {
    constexpr std::array<std::string_view, 6> names{
        "cpu", "cuda", "openvino_cpu", "openvino_gpu", "openvino_npu", "openvino_auto"};
    return names[static_cast<std::size_t>(provider)];
}

struct AppSettings {
    UiLanguage language = UiLanguage::English;
    ModelNameMode model_name_mode = ModelNameMode::Romanized;
    std::string audio_host = "default";  // "default": the system's default host
    std::string audio_device;            // empty: the host's default device
    PresenceMode discord_presence = PresenceMode::On;
    bool snap_notes = true;
    score::Quantize quantize = score::Quantize::Eighth;
    SeekDockMode seek_dock = SeekDockMode::GridAndNotes;
    float seek_dock_px = 10.0f;
    bool auto_follow = true;
    float auto_follow_dock = 0.18f;
    RunMode run_mode = RunMode::WhilePlaying;
    std::uint32_t bg_update_fps = 30;
    bool custom_frame = true;
    RendererPref renderer = RendererPref::Gpu;  // read only when the window is made
    PresentModePref present_mode = PresentModePref::AutoVsync;
    std::uint32_t max_frame_latency = 2;
    std::uint64_t cpu_workers = 1;
    InferenceProvider timing_provider = InferenceProvider::Cpu;
    InferenceProvider pitch_provider = InferenceProvider::Cpu;
    InferenceProvider melspec_provider = InferenceProvider::Cpu;
    InferenceProvider vocoder_provider = InferenceProvider::Cpu;
    std::uint64_t timing_debounce_ms = 75;
    std::uint64_t pitch_debounce_ms = 10000;
    bool diagnostic_collection = true;
    std::string models_directory;  // replaced on every load
    std::string default_model_path;
    bool onboarding_seen = false;
    std::string runtime_directory;  // replaced on every load
    std::string active_runtime = "onnxruntime";
    bool autosave = true;
    Keymap keybinds = Keymap::defaults();

    // defaults_for(AppPaths::discover(), std::thread::hardware_concurrency()).
    static AppSettings defaults();
    // load_settings(AppPaths::discover(), std::thread::hardware_concurrency())
    // (settings_file.hpp).
    static AppSettings load();
    // The settings file of a fresh discovery: config_dir/settings.ron.
    static std::filesystem::path config_path();

    // All 32 fields alike, in order: texts by content, the keymaps chord by
    // chord, floats by value with two NaNs equal (a hand-edited NaN must not
    // make the record differ from its own copy). Allocates nothing.
    friend bool operator==(const AppSettings& a, const AppSettings& b);
};

// The default record on a machine with `cpus` logical processors:
// cpu_workers is track::default_workers_for(cpus) (1 to 12, 1 for none), the
// two folders are the data folder's "models" and "runtimes" as text, every
// other field its constant above.
AppSettings defaults_for(const paths::AppPaths& paths, unsigned cpus);

// Whether the two records render alike: the four engine provider names,
// max(1, cpu_workers), active_runtime (it enters every stage key) and
// diagnostic_collection.
bool render_fields_equal(const AppSettings& a, const AppSettings& b);

}  // namespace velmora::settings
