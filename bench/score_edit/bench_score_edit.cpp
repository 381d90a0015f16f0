// The two editing operations that run at interactive rates, each next to a
// reference measured in the same run:
// - move_notes_rigid of 1,000 selected notes in a 10,000-note channel, called
//   every frame of a drag; reference: stable-sorting the 1,000 entries plus
//   one pass over the 10,000 notes. Target: at most 10x the reference.
// - lyric_slots_for plus fill_lyrics over a 5,000-note channel, run per
//   keystroke in the lyrics panel; reference: one stable sort of the 5,000
//   (start, id) keys. Target: at most 3x the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "velmora/score/document.hpp"

namespace {

using namespace velmora::score;

// `count` notes of 100 ticks every 200 ticks on channel 0, in note order;
// every seventh note opens a slur closed by the next one.
ScoreDocument channel_of(std::size_t count) {
    ScoreDocument doc;
    for (std::size_t i = 0; i < count; ++i) {
        Note n;
        n.id = NoteId{i + 1};
        n.start_tick = static_cast<std::uint32_t>(200 * i);
        n.end_tick = n.start_tick + 100;
        n.midi = 60;
        if (i % 7 == 0) {
            n.slur = SlurEdge::Start;
        } else if (i % 7 == 1) {
            n.slur = SlurEdge::Stop;
        }
        doc.notes.push_back(std::move(n));
    }
    doc.next_id = count + 1;
    return doc;
}

// Every tenth note, as a drag records them.
std::vector<MovedNote> selection(const ScoreDocument& doc) {
    std::vector<MovedNote> entries;
    for (std::size_t i = 0; i < doc.notes.size(); i += 10) {
        const Note& n = doc.notes[i];
        entries.push_back(MovedNote{n.id, n.start_tick, n.end_tick});
    }
    return entries;
}

void BM_MoveNotesRigid(benchmark::State& state) {
    ScoreDocument doc = channel_of(10'000);
    const std::vector<MovedNote> entries = selection(doc);
    std::int32_t offset = 0;
    for (auto _ : state) {
        offset = (offset + 7) % 100;
        benchmark::DoNotOptimize(doc.move_notes_rigid(entries, offset));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MoveNotesRigid)->Unit(benchmark::kMicrosecond);

void BM_MoveReference(benchmark::State& state) {
    const ScoreDocument doc = channel_of(10'000);
    const std::vector<MovedNote> entries = selection(doc);
    for (auto _ : state) {
        std::vector<MovedNote> sorted = entries;
        std::ranges::stable_sort(sorted, {}, &MovedNote::start);
        std::uint64_t sum = 0;
        for (const Note& n : doc.notes) {
            sum += n.start_tick ^ n.end_tick;
        }
        benchmark::DoNotOptimize(sorted.data());
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_MoveReference)->Unit(benchmark::kMicrosecond);

std::string words(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += i % 5 == 4 ? "+ " : "la ";
    }
    return text;
}

void BM_LyricSlotsAndFill(benchmark::State& state) {
    ScoreDocument doc = channel_of(5'000);
    const std::string text = words(5'000);
    for (auto _ : state) {
        benchmark::DoNotOptimize(doc.lyric_slots_for(MidiChannel{0}));
        doc.fill_lyrics(text, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_LyricSlotsAndFill)->Unit(benchmark::kMicrosecond);

void BM_LyricReference(benchmark::State& state) {
    const ScoreDocument doc = channel_of(5'000);
    for (auto _ : state) {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> keys;
        keys.reserve(doc.notes.size());
        for (const Note& n : doc.notes) {
            keys.emplace_back(n.start_tick, n.id.value);
        }
        std::ranges::stable_sort(keys);
        benchmark::DoNotOptimize(keys.data());
    }
}
BENCHMARK(BM_LyricReference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
