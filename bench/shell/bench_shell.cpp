// One headless frame of the render log window over 400 entries, half of
// them holding paths to shorten, against a reference in the same run: the
// same window with 400 TextUnformatted rows of the raw messages. Target: the
// log frame within 2 times the reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <imgui.h>

#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/platform/clipboard.hpp"
#include "velmora/settings/render_progress.hpp"
#include "velmora/shell/render_log.hpp"

namespace {

namespace vs = velmora::settings;

class NoClipboard final : public velmora::platform::Clipboard {
  public:
    std::optional<std::string> get() override { return std::nullopt; }
    void set(std::string_view) override {}
};

// An ImGui context with the editor's fonts, as the headless tests set it up.
struct Context {
    velmora::foundation::FontDefinitions defs;
    ImFontAtlas atlas;
    velmora::foundation::FontSet fonts;
    velmora::foundation::ToolkitContext toolkit;
    ImGuiContext* context = nullptr;

    Context() {
        auto d = velmora::foundation::editor_font_definitions(
            velmora::foundation::embedded_font_sources());
        if (!d) {
            std::fprintf(stderr, "fatal: %s\n", d.error().c_str());
            std::abort();
        }
        defs = std::move(*d);
        auto f = velmora::foundation::add_fonts(atlas, defs, 1.0f);
        if (!f) {
            std::fprintf(stderr, "fatal: %s\n", f.error().c_str());
            std::abort();
        }
        fonts = std::move(*f);
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        atlas.GetTexDataAsAlpha8(&pixels, &w, &h);
        static char no_texture = 0;
        atlas.SetTexID(&no_texture);
        context = ImGui::CreateContext(&atlas);
        ImGui::SetCurrentContext(context);
        toolkit.fonts = &fonts;
        velmora::foundation::set_up_context(toolkit);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280.0f, 800.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    ~Context() { ImGui::DestroyContext(context); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    template <class Body>
    void frame(Body&& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
};

vs::RenderProgress log_of_400() {
    vs::RenderProgress p;
    p.log_window_open = true;
    p.level_filter = vs::RenderLogFilter::All;
    for (int i = 0; i < 400; ++i) {
        const std::string message =
            i % 2 == 0 ? "wrote /home/u/projects/demo/stems/take_" + std::to_string(i) + ".wav"
                       : "stage " + std::to_string(i) + " finished in 12 ms";
        p.push_target(vs::RenderLogLevel::Info, "engine::stage::acoustic", message);
    }
    return p;
}

void bench_render_log_frame(benchmark::State& state) {
    Context ctx;
    vs::RenderProgress progress = log_of_400();
    NoClipboard clipboard;
    for (auto _ : state) {
        ctx.frame([&] {
            velmora::shell::show_render_log(progress, vs::UiLanguage::English, clipboard,
                                            velmora::shell::home_folder());
        });
    }
}

void bench_render_log_reference(benchmark::State& state) {
    Context ctx;
    const vs::RenderProgress progress = log_of_400();
    for (auto _ : state) {
        ctx.frame([&] {
            ImGui::SetNextWindowSize(ImVec2(640.0f, 420.0f), ImGuiCond_FirstUseEver);
            ImGui::Begin("Logs###velmora_render_log");
            ImGui::BeginChild("render_log_list");
            for (const vs::RenderLogEntry& e : progress.log) {
                ImGui::TextUnformatted(e.message.c_str());
            }
            ImGui::EndChild();
            ImGui::End();
        });
    }
}

}  // namespace

BENCHMARK(bench_render_log_reference);
BENCHMARK(bench_render_log_frame);

BENCHMARK_MAIN();
