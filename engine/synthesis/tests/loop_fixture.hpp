#pragma once

// Scores, sessions and a recording observer for the mel and vocoder loop
// tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/score/score.hpp"
#include "quorvantel/synthesis/observer.hpp"
#include "support.hpp"

namespace quorvantel::synthesis::test {

namespace fs = std::filesystem;
using onnx::test::captured_log;
using onnx::test::Event;
using onnx::test::take_events;

inline const fs::path kVoices = VELMORA_TESTVOICE_DIR;
inline constexpr onnx::SingerRange kRange{48, 84};  // the test voice's info.toml

// One label of a test score: its phoneme and its length in 100 ns ticks.
struct Phone {
    std::string phoneme;
    std::int64_t ticks = 100'000;
};

// Labels laid end to end from 0, every sung one on C4.
inline score::Score lab_score(const std::vector<Phone>& phones) {
    std::string text;
    std::int64_t at = 0;
    for (const Phone& p : phones) {
        const bool pause = p.phoneme == "pau" || p.phoneme == "sil" || p.phoneme == "br";
        text += std::to_string(at) + " " + std::to_string(at + p.ticks) + " xx-" + p.phoneme +
                "+xx/E:" + (pause ? "xx" : "C4") + "]\n";
        at += p.ticks;
    }
    auto score = score::Score::parse_lab_from(text, "input");
    EXPECT_TRUE(score.has_value()) << score.error().display();
    return score ? std::move(*score) : score::Score{};
}

// A session of a basic model ("s.bin") or a variant ("variants/....bin").
inline onnx::Session voice_session(std::string_view stage, const fs::path& relative) {
    EXPECT_TRUE(onnx::test::initialize_real_runtime());
    const fs::path path =
        relative.has_parent_path() ? kVoices / relative : kVoices / "basic" / relative;
    auto session =
        onnx::load_session(stage, path, onnx::LoadOptions(1, onnx::ComputeProvider::Cpu));
    EXPECT_TRUE(session.has_value()) << session.error().display();
    captured_log().clear();
    return session ? std::move(*session) : onnx::Session{};
}

// Records every report; answers cancelled once `cancel_after` cancellation
// queries have been answered false.
struct RecordingObserver {
    std::vector<PhraseProgressUpdate> progress_reports;
    std::vector<PhraseInferenceMetric> metrics;
    std::size_t cancel_after = SIZE_MAX;
    std::size_t queries = 0;

    void progress(const PhraseProgressUpdate& update) { progress_reports.push_back(update); }
    void inference_metric(const PhraseInferenceMetric& metric) { metrics.push_back(metric); }
    bool is_cancelled() { return queries++ >= cancel_after; }
};

static_assert(RenderObserver<RecordingObserver>);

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
    std::vector<std::string> messages;
    for (const Event& e : take_events()) {
        messages.push_back(e.message());
    }
    return messages;
}

}  // namespace quorvantel::synthesis::test
