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

#include "velmora/bench/bench_ui.hpp"
#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/inspector/plugin_sections.hpp"

namespace {

using velmora::bench::BenchUi;

namespace fd = velmora::foundation;
namespace in = velmora::inspector;
using velmora::app_state::PluginAttributeRow;

constexpr float kWidth = 288.0f;
constexpr float kHeight = 4000.0f;  // every row laid out and drawn
// 50 rows dealt over 8 groups leave 7 rows in groups 0 and 1 and 6 in each of the others.
constexpr int kRows = 50;
constexpr int kGroups = 8;

// Builds the table both benchmarks share. The package changes from row to row (row 8 returns to
// package.0), so rows of one package are never adjacent in the input.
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
        // Matches the Pitch mode passed to flat_plugin_groups below; the two must be changed
        // together.
        r.control.stages = {"pitch"};
        out.push_back(std::move(r));
    }
    return out;
}

void BM_FlatPluginGroupsPitchFrame(benchmark::State& state) {
    BenchUi ui(kWidth, kHeight);
    // The document is left as constructed, and it and the table are made before the loop, so only
    // the frames are timed.
    velmora::score::ScoreDocument document;
    const std::vector<PluginAttributeRow> table = rows();
    for (auto _ : state) {
        ui.window_frame([&] {
            benchmark::DoNotOptimize(
                in::flat_plugin_groups(document, table, fd::EditorMode::Pitch, nullptr, true));
        });
    }
}
BENCHMARK(BM_FlatPluginGroupsPitchFrame)->Unit(benchmark::kMicrosecond);

void BM_ReferencePlainCheckboxes(benchmark::State& state) {
    BenchUi ui(kWidth, kHeight);
    const std::vector<PluginAttributeRow> table = rows();
    // Checkbox needs the address of a bool, so each char is copied into a local and written back.
    std::vector<char> values(table.size(), 0);
    for (auto _ : state) {
        ui.window_frame([&] {
            for (std::size_t i = 0; i < table.size(); ++i) {
                bool v = values[i] != 0;
                // Every check box needs its own ImGui ID, here taken from the row index; each push
                // must be matched by the pop below.
                ImGui::PushID(static_cast<int>(i));
                // Checkbox returns true only in a frame where the box was toggled, so the state is
                // stored only then.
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

// A main of its own, because the ratio can be worked out only after both benchmarks have run and
// the reporter holds their times.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double measured = reporter.time("BM_FlatPluginGroupsPitchFrame");
    const double reference = reporter.time("BM_ReferencePlainCheckboxes");
    // Prints nothing unless both times are positive. For example, 90 µs measured against 60 µs for
    // the reference prints 1.50, within the goal.
    if (measured > 0 && reference > 0) {
        std::printf("flat plugin groups / plain check boxes: %.2f (goal: at most 2.0)\n",
                    measured / reference);
    }
    benchmark::Shutdown();
    return 0;
}
