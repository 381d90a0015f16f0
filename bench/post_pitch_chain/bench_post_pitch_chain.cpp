// Resolving and running the three built-in post-pitch hooks over one
// 2,000-frame phrase at the engine's default log filter (the hooks' INFO
// result lines are formatted and written to a discarding writer), against
// three passes over the same frames computing one log2f and one exp2f per
// frame. Target: at most 5 times the reference. The chain is resolved
// afresh per phrase and builds `configuration` and `compact_params` on every
// run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quorvantel/hooks/chain.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "velmora/base/log.hpp"
#include "velmora/language/policy.hpp"

namespace {

namespace qh = quorvantel::hooks;
namespace qs = quorvantel::score;
namespace vb = velmora::base;
namespace vl = velmora::language;

constexpr std::size_t kLabels = 100;
constexpr std::size_t kFramesPerLabel = 20;
constexpr std::size_t kFrames = kLabels * kFramesPerLabel;

// 50 notes of two labels each; every label anchored on its note with tone 1
// and a Vietnamese tone mark opening a group on each note's first label.
struct Phrase {
    std::vector<qs::Label> labels;
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::vector<qs::AcousticRow> rows;
    std::vector<std::string> note_ids;
    std::vector<const std::string*> frame_notes;
    std::vector<float> f0;
    std::string plan_json;

    Phrase() {
        for (std::size_t n = 0; n < kLabels / 2; ++n) {
            note_ids.push_back(fmt::format("note-{}", n));
        }
        for (std::size_t l = 0; l < kLabels; ++l) {
            const std::size_t note = l / 2;
            qs::Label label;
            label.context = fmt::format("xx^xx-a+b=c@VIE|1|z/A:0-{}!1[2$3/E:C4]1!{}^0/F:xx",
                                        l % 2 + 1, l % 2 == 0 ? 40 : -40);
            labels.push_back(std::move(label));
            const float hz = 180.0f + 10.0f * static_cast<float>(note % 12);
            score_f0.push_back(hz);
            qs::AcousticRow row;
            row.source_phone_id = fmt::format("phone-{}", l);
            row.owner_id = note_ids[note];
            row.note_ids = {note_ids[note]};
            row.tone = 1;
            row.role = vl::PhoneRole::Anchor;
            rows.push_back(std::move(row));
            for (std::size_t i = 0; i < kFramesPerLabel; ++i) {
                alignment.push_back(static_cast<std::int64_t>(l + 1));
                frame_notes.push_back(&note_ids[note]);
                f0.push_back(hz * std::exp2(static_cast<float>(i % 7) * 5.0f / 1200.0f));
            }
        }
        plan_json = R"({"notes":[)";
        for (std::size_t n = 0; n < note_ids.size(); ++n) {
            plan_json += fmt::format(R"({}{{"note_id":"{}","points":[[0,-30],[0.4,0],[1,10]],)"
                                     R"("vibrato_depth_cents":25,"note_duration_seconds":0.4}})",
                                     n == 0 ? "" : ",", note_ids[n]);
        }
        plan_json += "]}";
    }

    qh::PostPitchContext context() const {
        qh::PostPitchContext c;
        c.labels = labels;
        c.score_f0 = score_f0;
        c.alignment = alignment;
        c.rows = std::span<const qs::AcousticRow>(rows);
        c.frame_notes = std::span<const std::string* const>(frame_notes);
        return c;
    }
};

vl::PitchInfluencePolicy policy() {
    vl::PitchInfluencePolicy p;
    p.id = "demo";
    p.version = "1";
    p.label = "Demo";
    p.recommended_amount = 0.5f;
    p.compression = 0.5f;
    p.envelope = {80.0f, 120.0f, 80.0f, {0.0f, 0.0f, 0.58f, 1.0f}};
    p.contours = {{1, {{0.0f, 0.0f}, {0.5f, 0.6f}, {1.0f, 0.0f}}}};
    return p;
}

// The engine's default filter: its own targets at INFO, everything else at
// ERROR; lines are formatted and dropped.
void install_default_logger() {
    static const bool installed = [] {
        auto filter = vb::LogFilter::parse("error,quorvantel=info");
        return vb::install_logger(
                   vb::Logger(*filter, vb::LogLineFormat::Pretty,
                              [](std::string_view line) { benchmark::DoNotOptimize(line.data()); }))
            .has_value();
    }();
    (void)installed;
}

void BM_PostPitchChain(benchmark::State& state) {
    install_default_logger();
    const Phrase phrase;
    const auto context = phrase.context();
    const auto influence = policy();
    const auto plan = qh::PitchExpressionPlan::parse(phrase.plan_json);
    if (!plan) {
        state.SkipWithError(plan.error().display().c_str());
        return;
    }
    qh::PostPitchSettings settings;
    settings.influence_policy = &influence;
    settings.influence_amount = 0.7f;
    settings.tone_weight = 0.5f;
    settings.expression_plan = &*plan;
    std::vector<float> f0;
    std::uint64_t affected = 0;
    for (auto _ : state) {
        f0 = phrase.f0;
        const auto chain = qh::PluginRuntime::resolve(settings);
        auto reports = chain->run_post_pitch(context, f0);
        if (!reports || reports->size() != 3) {
            state.SkipWithError("the chain did not run its three hooks");
            return;
        }
        affected = (*reports)[0].affected_frames + (*reports)[1].affected_frames +
                   (*reports)[2].affected_frames;
        benchmark::DoNotOptimize(f0.data());
    }
    state.counters["affected_frames"] = static_cast<double>(affected);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}

void BM_ThreeLog2Exp2PassesReference(benchmark::State& state) {
    const Phrase phrase;
    std::vector<float> f0;
    for (auto _ : state) {
        f0 = phrase.f0;
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t j = 0; j < f0.size(); ++j) {
                const float s = phrase.score_f0[static_cast<std::size_t>(phrase.alignment[j] - 1)];
                const float cents = 1200.0f * std::log2(f0[j] / s);
                f0[j] = s * std::exp2(cents * 0.5f / 1200.0f);
            }
        }
        benchmark::DoNotOptimize(f0.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kFrames));
}

BENCHMARK(BM_PostPitchChain);
BENCHMARK(BM_ThreeLog2Exp2PassesReference);

}  // namespace

BENCHMARK_MAIN();
