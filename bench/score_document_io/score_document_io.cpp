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

// make_document builds a repeatable score, and json_equivalent copies it into a JSON tree for the
// reference side. Two benchmarks write, one from the ScoreDocument and one from that tree; the
// other two read back the text those writers produce. Documents, trees and input texts are
// prepared before the timed loops, so only the conversion itself is measured. A key added to the
// stored records should be added to json_equivalent too, or the reference does less work than the
// code it is compared with.
constexpr std::size_t kNotes = 10'000;

ScoreDocument make_document() {
    // The fixed seed gives the same sequence on every call, so benchmarks that each build their
    // own document still measure equal ones.
    std::mt19937_64 rng(5);
    ScoreDocument doc;
    doc.name = "benchmark song";
    for (std::size_t i = 0; i < kNotes; ++i) {
        Note n;
        // Ids start at 1, one above the index.
        n.id = velmora::score::NoteId{i + 1};
        n.channel = velmora::score::MidiChannel{static_cast<std::uint8_t>(i % 4)};
        // Four consecutive notes, one per channel, share a start, and the next four begin 480
        // ticks later. Note i = 9 gets channel 1 and start 2 * 480 = 960.
        n.start_tick = static_cast<std::uint32_t>((i / 4) * 480);
        // Lengths run from 240 to 479 ticks, so a note ends before the next one on its channel
        // starts.
        n.end_tick = n.start_tick + 240 + static_cast<std::uint32_t>(rng() % 240);
        // Pitches fall in the range 48 to 71.
        n.midi = static_cast<std::uint8_t>(48 + rng() % 24);
        // Every third lyric holds a multi-byte UTF-8 character, so the text is not pure ASCII.
        n.lyric = (i % 3 == 0) ? "mẹ" : "la";
        // One note in ten carries pitch points, which adds 3,000 points over the whole document.
        if (i % 10 == 0) {
            n.pitch_expression.points = {{0.0f, -30.0f}, {0.5f, 12.5f}, {1.0f, 0.0f}};
        }
        doc.notes.push_back(std::move(n));
    }
    // The notes use ids 1 to 10,000, so 10,001 is the first free one.
    doc.next_id = kNotes + 1;
    // The loop adds no casts; it fills those that a default-constructed document already has.
    for (auto& cast : doc.casts) {
        cast.plugin_parameters["fx.reverb"]["mix"] = Value(0.25);
        cast.plugin_layers = {{.package_id = "fx.reverb", .enabled = true}};
    }
    return doc;
}

// The document as a JSON value with the keys of its records. Members are
// set one by one (GCC 12 warns wrongly on large initializer lists of values).
Value json_equivalent(const ScoreDocument& doc) {
    Array casts;
    for (const auto& c : doc.casts) {
        Object shape;
        shape["compression"] = Value(c.vietnamese_tone_shape.compression);
        shape["attack_ms"] = Value(c.vietnamese_tone_shape.attack_ms);
        shape["release_ms"] = Value(c.vietnamese_tone_shape.release_ms);
        shape["plateau_ms"] = Value(c.vietnamese_tone_shape.plateau_ms);
        Array easing;
        for (const float e : c.vietnamese_tone_shape.easing) {
            easing.emplace_back(e);
        }
        shape["easing"] = Value(std::move(easing));
        Object parameters;
        for (const auto& [plugin, values] : c.plugin_parameters) {
            // The inner map is copied through its iterators, since the document is const and keeps
            // its own values.
            parameters[plugin] = Value(Object(values.begin(), values.end()));
        }
        Array layers;
        for (const auto& layer : c.plugin_layers) {
            Object l;
            l["package_id"] = Value(layer.package_id);
            l["enabled"] = Value(layer.enabled);
            layers.emplace_back(std::move(l));
        }
        Object cast;
        cast["name"] = Value(c.name);
        cast["cast_id"] = Value(c.cast_id);
        cast["model_path"] = Value(c.model_path);
        cast["gain"] = Value(c.gain);
        cast["pan"] = Value(c.pan);
        cast["mute"] = Value(c.mute);
        cast["solo"] = Value(c.solo);
        // This member and pitch_influence_policy get a default Value, and timing_edits and
        // language_fallbacks get empty arrays, without looking at the cast. The tree therefore
        // matches documents that leave these unset, as make_document does; filling them there
        // means copying them here as well.
        cast["selected_f0_artifact"] = Value();
        cast["pitch_seed"] = Value(c.pitch_seed);
        cast["pitch_influence_enabled"] = Value(c.pitch_influence_enabled);
        cast["pitch_influence_amount"] = Value(c.pitch_influence_amount);
        cast["pitch_influence_policy"] = Value();
        cast["vietnamese_tone_weight"] = Value(c.vietnamese_tone_weight);
        // Finished parts are moved into their parent, which spares a deep copy. shape is declared
        // inside the loop, so each cast starts with a new one.
        cast["vietnamese_tone_shape"] = Value(std::move(shape));
        cast["timing_edits"] = Value(Array{});
        cast["language"] = Value(c.language.text);
        cast["language_plugin_id"] = Value(c.language_plugin_id);
        cast["language_fallbacks"] = Value(Array{});
        cast["plugin_parameters"] = Value(std::move(parameters));
        cast["plugin_layers"] = Value(std::move(layers));
        cast["plugin_layers_explicit"] = Value(c.plugin_layers_explicit);
        casts.emplace_back(std::move(cast));
    }
    Array notes;
    notes.reserve(doc.notes.size());
    for (const Note& n : doc.notes) {
        // Notes go through the score library's own conversion, so their keys are not listed a
        // second time here.
        notes.push_back(velmora::score::to_json_value(n));
    }
    Array tempo_map;
    for (const auto& p : doc.tempo_map) {
        Object point;
        point["tick"] = Value(p.tick);
        point["bpm"] = Value(p.bpm);
        tempo_map.emplace_back(std::move(point));
    }
    Object meta;
    meta["comments"] = Value(doc.meta.comments);
    meta["created_with"] = Value(doc.meta.created_with);
    meta["batch_lyrics"] = Value(doc.meta.batch_lyrics);
    meta["stem_export_template"] = Value(doc.meta.stem_export_template);
    Object out;
    out["name"] = Value(doc.name);
    out["ppq"] = Value(doc.ppq);
    out["tempo_bpm"] = Value(doc.tempo_bpm);
    out["tempo_map"] = Value(std::move(tempo_map));
    out["time_beats"] = Value(doc.time_beats);
    out["time_beat_type"] = Value(doc.time_beat_type);
    out["active_channel"] = Value(doc.active_channel.value);
    out["casts"] = Value(std::move(casts));
    out["meta"] = Value(std::move(meta));
    out["notes"] = Value(std::move(notes));
    out["next_id"] = Value(doc.next_id);
    return Value(std::move(out));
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
    // The document is a temporary that is gone after this statement; the loop works on the JSON
    // tree alone.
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
        // Each round parses into a new document, so normalize_loaded gets freshly read data every
        // time and not the result of an earlier pass.
        auto doc = ScoreDocument::deserialize(text);
        doc->normalize_loaded();
        benchmark::DoNotOptimize(doc->notes.data());
    }
}
BENCHMARK(BM_DeserializeAndNormalize)->Unit(benchmark::kMillisecond);

void BM_ReferenceJsonParse(benchmark::State& state) {
    // The input is compact JSON, the same form that BM_ReferenceJsonCompactWrite produces.
    const std::string text = velmora::json::to_compact(json_equivalent(make_document()));
    for (auto _ : state) {
        auto value = velmora::json::parse(text);
        benchmark::DoNotOptimize(&*value);
    }
}
BENCHMARK(BM_ReferenceJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
