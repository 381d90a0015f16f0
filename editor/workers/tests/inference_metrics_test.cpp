/*
 * Checks the steps that turn a render's inference metrics into stored rows, without running a
 * render. An engine text is built from an optional id and version, rows are picked out of the
 * event list with such a text in front, and the rows are appended to a file. A failed append comes
 * back as a warning text and not as an error.
 */
#include "velmora/workers/jobs/inference_metrics.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <system_error>
#include <vector>

#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::workers::jobs {
namespace {

namespace vs = velmora::studio;
using velmora::test_support::ScratchFolder;

TEST(RenderMetrics, EngineText) {
    struct Case {
        std::optional<std::string> id;
        std::optional<std::string> version;
        std::string text;
    };
    // The version counts only with an id: an empty or absent one drops the "@" part, and a version
    // without an id is ignored in favour of the built-in text.
    const std::vector<Case> cases = {
        {"onnxruntime-cpu", "1.17.1", "onnxruntime-cpu@1.17.1"},
        {"onnxruntime-cpu", "", "onnxruntime-cpu"},
        {"onnxruntime-cpu", std::nullopt, "onnxruntime-cpu"},
        {std::nullopt, "1", "quorvantel@0.1.0-beta.1"},
        {std::nullopt, std::nullopt, "quorvantel@0.1.0-beta.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(metrics_engine_text(c.id, c.version), c.text);
    }
}

vs::Event event(vs::EventKind kind) {
    vs::Event made;
    made.kind = std::move(kind);
    return made;
}

TEST(RenderMetrics, RowsOfTheMetricEventsOnly) {
    // The cache event between the two metrics must leave no gap or row. The voice, first in each
    // metric, is not part of a row.
    const std::vector<vs::Event> events = {
        event(vs::EventKind::InferenceMetric{"voice-1", "cpu", vs::InferenceProcess::Pitch, 2, 300,
                                             9, 1234}),
        event(vs::EventKind::Cache{}),
        event(vs::EventKind::InferenceMetric{"voice-2", "cuda", vs::InferenceProcess::Vocoder, 0,
                                             10, 0, 5}),
    };
    using diagnostics::InferenceMetricRow;
    EXPECT_EQ(inference_metric_rows("e@1", events),
              (std::vector<InferenceMetricRow>{
                  {"e@1", "cpu", vs::InferenceProcess::Pitch, 2, 300, 9, 1234},
                  {"e@1", "cuda", vs::InferenceProcess::Vocoder, 0, 10, 0, 5}}));
    EXPECT_TRUE(inference_metric_rows("e@1", {}).empty());
}

TEST(RenderMetrics, AppendWithoutRowsAndAFailedAppend) {
    ScratchFolder dir;
    const auto path = dir / "data/diagnostics/ipm.csv.zst";
    // Even without rows the append creates the missing folders and a file that is not empty;
    // nullopt means no warning.
    EXPECT_EQ(append_inference_metrics(path, {}), std::nullopt);
    EXPECT_GT(std::filesystem::file_size(path), 0u);

    // An ordinary file stands where the folder should be, so the path below it cannot be made.
    const auto blocked = dir.file("diagnostics", "") / "ipm.csv.zst";
    const auto warning = append_inference_metrics(blocked, {});
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(*warning, fmt::format("Could not append {}: {}", blocked.string(),
                                    std::make_error_code(std::errc::not_a_directory).message()));
}

}  // namespace
}  // namespace velmora::workers::jobs
