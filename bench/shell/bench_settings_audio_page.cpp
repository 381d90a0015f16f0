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

#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/playback/output_selection.hpp"
#include "velmora/playback_sdl/sdl_backend.hpp"
#include "velmora/shell/settings_dialog.hpp"

namespace {

namespace fd = velmora::foundation;
namespace shell = velmora::shell;

// An ImGui context as the program's, without a window.
class BenchUi {
  public:
    BenchUi() {
        auto defs = fd::editor_font_definitions(fd::embedded_font_sources());
        if (!defs) {
            fail(defs.error());
        }
        defs_ = std::move(*defs);
        auto fonts = fd::add_fonts(atlas_, defs_, 1.0f);
        if (!fonts) {
            fail(fonts.error());
        }
        fonts_ = std::move(*fonts);
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        atlas_.GetTexDataAsRGBA32(&pixels, &w, &h);
        atlas_.SetTexID(reinterpret_cast<ImTextureID>(std::intptr_t{1}));
        context_ = ImGui::CreateContext(&atlas_);
        ImGui::SetCurrentContext(context_);
        toolkit_.fonts = &fonts_;
        fd::set_up_context(toolkit_);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 800.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    ~BenchUi() { ImGui::DestroyContext(context_); }
    BenchUi(const BenchUi&) = delete;
    BenchUi& operator=(const BenchUi&) = delete;

    template <class Body>
    void frame(Body&& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }

  private:
    [[noreturn]] static void fail(const std::string& why) {
        std::fprintf(stderr, "fatal: %s\n", why.c_str());
        std::abort();
    }

    fd::FontDefinitions defs_;
    ImFontAtlas atlas_;
    fd::FontSet fonts_;
    fd::ToolkitContext toolkit_;
    ImGuiContext* context_ = nullptr;
};

void run_page(benchmark::State& st, const shell::AudioOutputLists& audio) {
    BenchUi ui;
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
