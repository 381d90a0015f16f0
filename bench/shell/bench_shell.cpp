// One headless frame of the render log window over 400 entries, half of
// them holding paths to shorten, against a reference in the same run: the
// same window with 400 TextUnformatted rows of the raw messages. Target: the
// log frame within 2 times the reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <imgui.h>

#include "velmora/bench/bench_ui.hpp"
#include "velmora/platform/clipboard.hpp"
#include "velmora/settings/render_progress.hpp"
#include "velmora/shell/render_log.hpp"

namespace {

using velmora::bench::BenchUi;

namespace vs = velmora::settings;

class NoClipboard final : public velmora::platform::Clipboard {
  public:
    std::optional<std::string> get() override { return std::nullopt; }
    void set(std::string_view) override {}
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
    BenchUi ctx(1280.0f, 800.0f);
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
    BenchUi ctx(1280.0f, 800.0f);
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
