#pragma once

// Scores, sessions and model sets for the per-phrase inference tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/progress/observer.hpp"
#include "quorvantel/score/score.hpp"
#include "support.hpp"

namespace quorvantel::onnx::test {

inline const std::filesystem::path kVoiceRoot = VELMORA_TESTVOICE_DIR;
inline constexpr SingerRange kTestRange{48, 84};  // the test voice's info.toml

// One phone of a test score: its phoneme, its length in 100 ns ticks and its
// note ("xx" for none).
struct Phone {
    std::string phoneme;
    std::int64_t ticks = 100'000;
    std::string note = "C4";
};

// The label text of phones laid end to end from 0.
inline std::string lab_text(const std::vector<Phone>& phones) {
    std::string text;
    std::int64_t at = 0;
    for (const Phone& p : phones) {
        const bool pause = p.phoneme == "pau" || p.phoneme == "sil" || p.phoneme == "br";
        text += std::to_string(at) + " " + std::to_string(at + p.ticks) + " xx-" + p.phoneme +
                "+xx/E:" + (pause ? std::string("xx") : p.note) + "]\n";
        at += p.ticks;
    }
    return text;
}

inline score::Score plain_score(const std::vector<Phone>& phones) {
    auto score = score::Score::parse_lab_from(lab_text(phones), "input");
    EXPECT_TRUE(score.has_value()) << score.error().display();
    return score ? std::move(*score) : score::Score{};
}

// Keeps the metrics a loop reports, as the studio's observer would see them;
// never cancels.
struct MetricLog {
    std::vector<progress::PhraseInferenceMetric> metrics;
    void progress(const progress::PhraseProgressUpdate&) {}
    void inference_metric(const progress::PhraseInferenceMetric& m) { metrics.push_back(m); }
    bool is_cancelled() const { return false; }
};

// Scores of the timing tests.
inline const std::vector<Phone> kPausesOnly = {{"pau", 300'000}, {"br", 200'000}, {"sil", 500'000}};
// Phrases: [0,2) sung, [2,3) pause, [3,5) sung.
inline const std::vector<Phone> kTwoSung = {
    {"k", 400'000}, {"a", 1'000'000}, {"pau", 500'000}, {"s", 300'000}, {"o", 900'000}};

// A session of the basic voice's model file, or of a variant's.
inline Session test_session(std::string_view stage, const std::filesystem::path& relative) {
    EXPECT_TRUE(initialize_real_runtime());
    auto session = load_session(stage, kVoiceRoot / relative, LoadOptions(1, ComputeProvider::Cpu));
    EXPECT_TRUE(session.has_value()) << session.error().display();
    captured_log().clear();
    return session ? std::move(*session) : Session{};
}

// A model set holding only a timing session (or none) and the test range.
inline ModelSet timing_only(std::optional<Session> timing) {
    ModelSet set;
    set.timing = std::move(timing);
    set.singer_range = kTestRange;
    return set;
}

// The captured events of the engine's inference targets, in order; clears
// the capture.
inline std::vector<Event> take_inference_events() {
    return take_events({"quorvantel::onnx", "quorvantel::synthesis", "quorvantel::hooks"});
}

// The messages of captured events, in order.
inline std::vector<std::string> messages(const std::vector<Event>& events) {
    std::vector<std::string> out;
    out.reserve(events.size());
    for (const Event& e : events) {
        out.push_back(e.message());
    }
    return out;
}

}  // namespace quorvantel::onnx::test
