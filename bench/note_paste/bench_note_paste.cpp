// Pasting a clipboard note plan of 5,000 notes onto an active channel that
// already holds 5,000, with the document copy the edit makes; reference:
// json::parse plus notes_from_json_value of the same text. Target: at most
// 2x the reference.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <set>
#include <string>

#include "velmora/json/parse.hpp"
#include "velmora/note_plan/place.hpp"
#include "velmora/note_plan/plan_text.hpp"
#include "velmora/note_plan/read_plan.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/note_json.hpp"

namespace {

using namespace velmora;

// `count` notes of 100 ticks every 200 ticks from `first`, on channel 0.
score::ScoreDocument channel_of(std::size_t count, std::uint32_t first) {
    score::ScoreDocument doc;
    for (std::size_t i = 0; i < count; ++i) {
        score::Note n;
        n.id = score::NoteId{i + 1};
        n.start_tick = first + static_cast<std::uint32_t>(200 * i);
        n.end_tick = n.start_tick + 100;
        n.midi = 60;
        n.lyric = "la";
        doc.notes.push_back(std::move(n));
    }
    doc.next_id = count + 1;
    return doc;
}

// The plan of 5,000 notes that fill the gaps of the channel.
std::string plan_5000() {
    const score::ScoreDocument source = channel_of(5'000, 100);
    std::set<score::NoteId> all;
    for (const score::Note& n : source.notes) {
        all.insert(n.id);
    }
    return note_plan::plan_text(source, all)->text;
}

void BM_PasteNotePlan(benchmark::State& state) {
    const score::ScoreDocument target = channel_of(5'000, 0);
    const std::string text = plan_5000();
    for (auto _ : state) {
        score::ScoreDocument doc = target;
        const auto notes = note_plan::read_plan(text);
        const auto placed = note_plan::place(doc, *notes, 100, score::MidiChannel{0});
        if (placed.size() != 5'000) {
            state.SkipWithError("not every note was placed");
            break;
        }
        benchmark::DoNotOptimize(doc.notes.data());
    }
}
BENCHMARK(BM_PasteNotePlan)->Unit(benchmark::kMillisecond);

void BM_PasteReference(benchmark::State& state) {
    const std::string text = plan_5000();
    for (auto _ : state) {
        const auto value = json::parse(text);
        auto notes = score::notes_from_json_value(*value->find("notes"));
        benchmark::DoNotOptimize(notes->data());
    }
}
BENCHMARK(BM_PasteReference)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
