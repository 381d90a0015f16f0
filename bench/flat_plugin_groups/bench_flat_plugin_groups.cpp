// One headless Pitch-mode frame of the inspector's flat plugin parameter
// groups: 50 boolean controls of 8 packages, each package one group, with no
// recorder or probe attached, as the program runs. Reference, measured in
// the same run: the same 50 controls as plain ImGui check boxes without
// grouping. Target: at most 2 times the reference.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/foundation/editor_fonts.hpp"
#include "velmora/foundation/font_set.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/inspector/plugin_sections.hpp"

namespace {

namespace fd = velmora::foundation;
namespace in = velmora::inspector;
using velmora::app_state::PluginAttributeRow;

constexpr float kWidth = 288.0f;
constexpr float kHeight = 4000.0f;  // every row laid out and drawn
constexpr int kRows = 50;
constexpr int kGroups = 8;

// An ImGui context as the program's, without a window: the editor's fonts in
// an atlas with a dummy texture, the toolkit set up.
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
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = 1.0f / 60.0f;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    }
    ~BenchUi() { ImGui::DestroyContext(context_); }
    BenchUi(const BenchUi&) = delete;
    BenchUi& operator=(const BenchUi&) = delete;

    template <class Body>
    void frame(Body&& body) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(kWidth, kHeight));
        ImGui::Begin("bench", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoSavedSettings);
        ImGui::PushItemWidth(kWidth);
        body();
        ImGui::PopItemWidth();
        ImGui::End();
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

std::vector<PluginAttributeRow> rows() {
    std::vector<PluginAttributeRow> out;
    for (int i = 0; i < kRows; ++i) {
        PluginAttributeRow r;
        r.package_id = "package." + std::to_string(i % kGroups);
        r.package_name = "Package " + std::to_string(i % kGroups);
        r.control.key = "control_" + std::to_string(i);
        r.control.label = "Control " + std::to_string(i);
        r.control.control_type = velmora::plugin::PluginControlType::Boolean;
        r.control.default_value = velmora::json::Value(i % 2 == 0);
        r.control.stages = {"pitch"};
        out.push_back(std::move(r));
    }
    return out;
}

void BM_FlatPluginGroupsPitchFrame(benchmark::State& state) {
    BenchUi ui;
    velmora::score::ScoreDocument document;
    const std::vector<PluginAttributeRow> table = rows();
    for (auto _ : state) {
        ui.frame([&] {
            benchmark::DoNotOptimize(
                in::flat_plugin_groups(document, table, fd::EditorMode::Pitch, nullptr, true));
        });
    }
}
BENCHMARK(BM_FlatPluginGroupsPitchFrame)->Unit(benchmark::kMicrosecond);

void BM_ReferencePlainCheckboxes(benchmark::State& state) {
    BenchUi ui;
    const std::vector<PluginAttributeRow> table = rows();
    std::vector<char> values(table.size(), 0);
    for (auto _ : state) {
        ui.frame([&] {
            for (std::size_t i = 0; i < table.size(); ++i) {
                bool v = values[i] != 0;
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Checkbox(table[i].control.label.c_str(), &v)) {
                    values[i] = v ? 1 : 0;
                }
                ImGui::PopID();
            }
        });
    }
}
BENCHMARK(BM_ReferencePlainCheckboxes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double measured = reporter.time("BM_FlatPluginGroupsPitchFrame");
    const double reference = reporter.time("BM_ReferencePlainCheckboxes");
    if (measured > 0 && reference > 0) {
        std::printf("flat plugin groups / plain check boxes: %.2f (goal: at most 2.0)\n",
                    measured / reference);
    }
    benchmark::Shutdown();
    return 0;
}
