// Slot-order sort of 2,000 note ids of a 2,000-note document, against a
// stable sort of the same 2,000 (start, id) pairs taken out beforehand. The
// ids are sorted as a separate list; their keys are looked up in the
// document. Target: at most twice the reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "velmora/score/orderings.hpp"

namespace {

using velmora::score::Note;
using velmora::score::NoteId;

constexpr std::size_t kNotes = 2000;

std::vector<Note> make_notes() {
    std::mt19937_64 rng(7);
    std::vector<Note> notes(kNotes);
    for (std::size_t i = 0; i < kNotes; ++i) {
        notes[i].id = NoteId{i + 1};
        notes[i].start_tick = static_cast<std::uint32_t>(rng() % 1'000'000);
        notes[i].end_tick = notes[i].start_tick + 240;
    }
    return notes;
}

std::vector<NoteId> shuffled_ids(const std::vector<Note>& notes) {
    std::vector<NoteId> ids;
    for (const Note& n : notes) {
        ids.push_back(n.id);
    }
    std::shuffle(ids.begin(), ids.end(), std::mt19937_64(11));
    return ids;
}

void BM_SortIdsBySlot(benchmark::State& state) {
    const std::vector<Note> notes = make_notes();
    const std::vector<NoteId> given = shuffled_ids(notes);
    for (auto _ : state) {
        std::vector<NoteId> ids = given;
        velmora::score::sort_ids_by_slot(notes, ids);
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(BM_SortIdsBySlot);

void BM_ReferenceStableSortPairs(benchmark::State& state) {
    const std::vector<Note> notes = make_notes();
    const std::vector<NoteId> given = shuffled_ids(notes);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> pairs;
    for (NoteId id : given) {
        pairs.emplace_back(notes[id.value - 1].start_tick, id.value);
    }
    for (auto _ : state) {
        auto sorted = pairs;
        std::stable_sort(sorted.begin(), sorted.end());
        benchmark::DoNotOptimize(sorted.data());
    }
}
BENCHMARK(BM_ReferenceStableSortPairs);

}  // namespace

BENCHMARK_MAIN();
