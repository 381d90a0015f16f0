#pragma once

// The engine's inference measurements of a request, as the render jobs keep
// them in the local metrics file when the user allows diagnostic collection.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/diagnostics/ipm_metrics.hpp"
#include "velmora/studio/records.hpp"

namespace velmora::workers::jobs {

// The log target of a failed append.
inline constexpr std::string_view kMetricsLogTarget = "velmora::diagnostics";

// The engine text of the rows: "{id}@{version}" when both are set and the
// version is not empty; the id alone when only it is; else the engine's own
// "quorvantel@{engine version}". An empty id counts as none.
[[nodiscard]] std::string metrics_engine_text(const std::optional<std::string>& runtime_id,
                                              const std::optional<std::string>& runtime_version);

// One row per InferenceMetric event, in order, under `engine`; other events
// are skipped and the event's track id is not kept.
[[nodiscard]] std::vector<diagnostics::InferenceMetricRow> inference_metric_rows(
    std::string_view engine, std::span<const studio::Event> events);

// Appends the rows (also none) to the metrics file; on failure answers the
// warning the job sends: "Could not append {path}: {error}".
[[nodiscard]] std::optional<std::string> append_inference_metrics(
    const std::filesystem::path& metrics_path,
    std::span<const diagnostics::InferenceMetricRow> rows);

}  // namespace velmora::workers::jobs
