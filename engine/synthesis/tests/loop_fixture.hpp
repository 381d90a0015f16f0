#pragma once

// A recording observer and event helpers for the mel and vocoder loop tests,
// over the inference tests' scores and sessions.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inference_fixture.hpp"
#include "quorvantel/progress/observer.hpp"
#include "support.hpp"

namespace quorvantel::synthesis::test {

using onnx::test::captured_log;
using onnx::test::Event;
using onnx::test::kTestRange;
using onnx::test::kVoiceRoot;
using onnx::test::plain_score;
using onnx::test::take_events;
using onnx::test::test_session;

// Records every report; answers cancelled once `cancel_after` cancellation
// queries have been answered false.
struct RecordingObserver {
    std::vector<progress::PhraseProgressUpdate> progress_reports;
    std::vector<progress::PhraseInferenceMetric> metrics;
    std::size_t cancel_after = SIZE_MAX;
    std::size_t queries = 0;

    void progress(const progress::PhraseProgressUpdate& update) {
        progress_reports.push_back(update);
    }
    void inference_metric(const progress::PhraseInferenceMetric& metric) {
        metrics.push_back(metric);
    }
    bool is_cancelled() { return queries++ >= cancel_after; }
};

static_assert(progress::RenderObserver<RecordingObserver>);

// The name of an event's innermost span, and a whole-number field of it (-1
// when absent).
inline std::string span_name(const Event& event) {
    const auto* span = event.span();
    return span != nullptr && span->find("name") != nullptr ? *span->find("name")->as_string() : "";
}
inline std::int64_t span_number(const Event& event, std::string_view field) {
    const auto* span = event.span();
    const auto* value = span != nullptr ? span->find(field) : nullptr;
    if (value == nullptr) {
        return -1;
    }
    if (const auto* u = value->get_if<std::uint64_t>()) {
        return static_cast<std::int64_t>(*u);
    }
    const auto* i = value->get_if<std::int64_t>();
    return i != nullptr ? *i : -1;
}

// The messages of the captured model-run events, in order.
inline std::vector<std::string> run_messages() {
    return onnx::test::messages(take_events());
}

}  // namespace quorvantel::synthesis::test
