/*
 * Turns the metric events of an engine run into rows and appends them to a metrics file. Rows
 * built in one call share one engine label, and a failed append comes back as text for the caller
 * to report.
 */
#include "velmora/workers/jobs/inference_metrics.hpp"

#include <fmt/format.h>

#include "velmora/studio/constants.hpp"

namespace velmora::workers::jobs {

std::string metrics_engine_text(const std::optional<std::string>& runtime_id,
                                const std::optional<std::string>& runtime_version) {
    // An empty id counts as absent, and a version given without an id is ignored, so the fallback
    // name never carries a foreign version.
    if (!runtime_id.has_value() || runtime_id->empty()) {
        return fmt::format("quorvantel@{}", studio::engine_version);
    }
    if (runtime_version.has_value() && !runtime_version->empty()) {
        return fmt::format("{}@{}", *runtime_id, *runtime_version);
    }
    return *runtime_id;
}

std::vector<diagnostics::InferenceMetricRow> inference_metric_rows(
    std::string_view engine, std::span<const studio::Event> events) {
    std::vector<diagnostics::InferenceMetricRow> rows;
    // Other event kinds are skipped and order is kept, so the result may be empty.
    for (const studio::Event& event : events) {
        if (const auto* metric = event.kind.get_if<studio::EventKind::InferenceMetric>()) {
            rows.push_back(diagnostics::InferenceMetricRow{
                .engine = std::string(engine),
                .device = metric->device,
                .process = metric->process,
                .notes = metric->notes,
                .frames = metric->frames,
                .phones = metric->phones,
                .elapsed_us = metric->elapsed_us,
            });
        }
    }
    return rows;
}

std::optional<std::string> append_inference_metrics(
    const std::filesystem::path& metrics_path,
    std::span<const diagnostics::InferenceMetricRow> rows) {
    // The result is inverted: a value is the failure text, nullopt means success.
    if (auto appended = diagnostics::append_ipm_metrics(metrics_path, rows); !appended) {
        return fmt::format("Could not append {}: {}", metrics_path.string(),
                           appended.error().message());
    }
    return std::nullopt;
}

}  // namespace velmora::workers::jobs
