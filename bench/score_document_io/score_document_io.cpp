// The stored text of a 10,000-note, 16-cast document: writing it, and
// reading it back with the normalisation every reader applies, against the
// JSON toolkit's compact write and parse of an equivalent JSON value (the
// same records with the same keys). Writing runs on every save, autosave and
// render staging. Target: each at most twice its reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "velmora/json/parse.hpp"
#include "velmora/json/value.hpp"
#include "velmora/json/write.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note_json.hpp"

namespace {

using velmora::json::Array;
using velmora::json::Object;
using velmora::json::Value;
using velmora::score::Note;
using velmora::score::ScoreDocument;

constexpr std::size_t kNotes = 10'000;

ScoreDocument make_document() {
    std::mt19937_64 rng(5);
    ScoreDocument doc;
    doc.name = "benchmark song";
    for (std::size_t i = 0; i < kNotes; ++i) {
        Note n;
        n.id = velmora::score::NoteId{i + 1};
        n.channel = velmora::score::MidiChannel{static_cast<std::uint8_t>(i % 4)};
        n.start_tick = static_cast<std::uint32_t>((i / 4) * 480);
        n.end_tick = n.start_tick + 240 + static_cast<std::uint32_t>(rng() % 240);
        n.midi = static_cast<std::uint8_t>(48 + rng() % 24);
        n.lyric = (i % 3 == 0) ? "mẹ" : "la";
        if (i % 10 == 0) {
            n.pitch_expression.points = {{0.0f, -30.0f}, {0.5f, 12.5f}, {1.0f, 0.0f}};
        }
        doc.notes.push_back(std::move(n));
    }
    doc.next_id = kNotes + 1;
    for (auto& cast : doc.casts) {
        cast.plugin_parameters["fx.reverb"]["mix"] = Value(0.25);
        cast.plugin_layers = {{.package_id = "fx.reverb", .enabled = true}};
    }
    return doc;
}

// The document as a JSON value with the keys of its records.
Value json_equivalent(const ScoreDocument& doc) {
    Array casts;
    for (const auto& c : doc.casts) {
        Object shape{{"compression", Value(c.vietnamese_tone_shape.compression)},
                     {"attack_ms", Value(c.vietnamese_tone_shape.attack_ms)},
                     {"release_ms", Value(c.vietnamese_tone_shape.release_ms)},
                     {"plateau_ms", Value(c.vietnamese_tone_shape.plateau_ms)},
                     {"easing", Value(Array{Value(0.0f), Value(0.0f), Value(0.58f), Value(1.0f)})}};
        Object parameters;
        for (const auto& [plugin, values] : c.plugin_parameters) {
            Object inner(values.begin(), values.end());
            parameters.emplace(plugin, Value(std::move(inner)));
        }
        Array layers;
        for (const auto& layer : c.plugin_layers) {
            layers.push_back(Value(Object{{"package_id", Value(layer.package_id)},
                                          {"enabled", Value(layer.enabled)}}));
        }
        casts.push_back(Value(Object{
            {"name", Value(c.name)},
            {"cast_id", Value(c.cast_id)},
            {"model_path", Value(c.model_path)},
            {"gain", Value(c.gain)},
            {"pan", Value(c.pan)},
            {"mute", Value(c.mute)},
            {"solo", Value(c.solo)},
            {"selected_f0_artifact", Value()},
            {"pitch_seed", Value(c.pitch_seed)},
            {"pitch_influence_enabled", Value(c.pitch_influence_enabled)},
            {"pitch_influence_amount", Value(c.pitch_influence_amount)},
            {"pitch_influence_policy", Value()},
            {"vietnamese_tone_weight", Value(c.vietnamese_tone_weight)},
            {"vietnamese_tone_shape", Value(std::move(shape))},
            {"timing_edits", Value(Array{})},
            {"language", Value(c.language.text)},
            {"language_plugin_id", Value(c.language_plugin_id)},
            {"language_fallbacks", Value(Array{})},
            {"plugin_parameters", Value(std::move(parameters))},
            {"plugin_layers", Value(std::move(layers))},
            {"plugin_layers_explicit", Value(c.plugin_layers_explicit)},
        }));
    }
    Array notes;
    notes.reserve(doc.notes.size());
    for (const Note& n : doc.notes) {
        notes.push_back(velmora::score::to_json_value(n));
    }
    return Value(Object{
        {"name", Value(doc.name)},
        {"ppq", Value(doc.ppq)},
        {"tempo_bpm", Value(doc.tempo_bpm)},
        {"tempo_map", Value(Array{Value(Object{{"tick", Value(0)}, {"bpm", Value(120.0)}})})},
        {"time_beats", Value(doc.time_beats)},
        {"time_beat_type", Value(doc.time_beat_type)},
        {"active_channel", Value(doc.active_channel.value)},
        {"casts", Value(std::move(casts))},
        {"meta", Value(Object{{"comments", Value(doc.meta.comments)},
                              {"created_with", Value(doc.meta.created_with)},
                              {"batch_lyrics", Value(doc.meta.batch_lyrics)},
                              {"stem_export_template", Value(doc.meta.stem_export_template)}})},
        {"notes", Value(std::move(notes))},
        {"next_id", Value(doc.next_id)},
    });
}

void BM_ToRonString(benchmark::State& state) {
    const ScoreDocument doc = make_document();
    for (auto _ : state) {
        auto text = doc.to_ron_string();
        benchmark::DoNotOptimize(text->data());
    }
}
BENCHMARK(BM_ToRonString)->Unit(benchmark::kMillisecond);

void BM_ReferenceJsonCompactWrite(benchmark::State& state) {
    const Value value = json_equivalent(make_document());
    for (auto _ : state) {
        std::string text = velmora::json::to_compact(value);
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ReferenceJsonCompactWrite)->Unit(benchmark::kMillisecond);

void BM_DeserializeAndNormalize(benchmark::State& state) {
    const std::string text = *make_document().to_ron_string();
    for (auto _ : state) {
        auto doc = ScoreDocument::deserialize(text);
        doc->normalize_loaded();
        benchmark::DoNotOptimize(doc->notes.data());
    }
}
BENCHMARK(BM_DeserializeAndNormalize)->Unit(benchmark::kMillisecond);

void BM_ReferenceJsonParse(benchmark::State& state) {
    const std::string text = velmora::json::to_compact(json_equivalent(make_document()));
    for (auto _ : state) {
        auto value = velmora::json::parse(text);
        benchmark::DoNotOptimize(&*value);
    }
}
BENCHMARK(BM_ReferenceJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
