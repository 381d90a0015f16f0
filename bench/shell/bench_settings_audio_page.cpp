// One headless frame of the settings dialog on its Audio Output page per
// iteration, with no recorder or probe attached, as the program runs: the
// host and device lists asked of the SDL2 audio backend every frame
// (SDL_AUDIODRIVER=dummy). Reference, in the same run: the same page drawn
// from a fixed list. Target: at most 2 times the reference.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/bench/bench_ui.hpp"
#include "velmora/playback/output_selection.hpp"
#include "velmora/playback_sdl/sdl_backend.hpp"
#include "velmora/shell/settings_dialog.hpp"

namespace {

using velmora::bench::BenchUi;

namespace fd = velmora::foundation;
namespace shell = velmora::shell;

void run_page(benchmark::State& st, const shell::AudioOutputLists& audio) {
    BenchUi ui(1280.0f, 800.0f);
    bool open = true;
    velmora::settings::AppSettings settings;
    bool runtime_open = false;
    bool setup_open = false;
    const velmora::score::ScoreDocument document;
    std::optional<std::string> pending_template;
    fd::UiMemory memory;
    const shell::SettingsPageBodies bodies;
    shell::set_settings_page(memory, velmora::app_state::SettingsCategory::AudioOutput);
    shell::SettingsDialogContext context{
        shell::SettingsPageContext{settings, runtime_open, setup_open, document, "bench",
                                   pending_template, memory, audio, bodies},
        shell::GraphicsBaseline::of(settings),
        {},
    };
    for (auto _ : st) {
        ui.frame([&] { benchmark::DoNotOptimize(shell::show_settings_dialog(open, context)); });
    }
}

void BM_SettingsAudioPage(benchmark::State& st) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const auto backend = std::make_shared<velmora::playback_sdl::SdlBackend>();
    const shell::AudioOutputLists audio{
        [backend] { return velmora::playback::available_output_hosts(*backend); },
        [backend](std::string_view host) {
            return velmora::playback::available_output_devices(*backend, host);
        },
    };
    run_page(st, audio);
}
BENCHMARK(BM_SettingsAudioPage);

void BM_ReferenceSettingsAudioPageFixedList(benchmark::State& st) {
    const shell::AudioOutputLists audio{
        [] {
            return std::vector<std::string>{"default", "dummy"};
        },
        [](std::string_view) { return std::vector<std::string>{}; },
    };
    run_page(st, audio);
}
BENCHMARK(BM_ReferenceSettingsAudioPageFixedList);

}  // namespace
