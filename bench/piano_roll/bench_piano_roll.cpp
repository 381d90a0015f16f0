// The piano roll's hit test over 2,000 notes with the pointer on empty grid,
// so that every note is examined, against one pass over the same notes'
// precomputed (left, right, top) floats, each tested as the hit test tests a
// note. Target: the hit test within 2 times the reference, compared in the
// same run (main.cpp prints the ratio).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "velmora/piano_roll/hit_test.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"

namespace {

namespace pr = velmora::piano_roll;
using velmora::foundation::EditorMode;
using velmora::foundation::Rect;

constexpr int kNotes = 2'000;

const Rect kGrid = pr::layout(Rect{ImVec2(0, 0), ImVec2(1280, 800)}, EditorMode::Plan, false).grid;

// Quarter notes on keys 60 to 71, scrolled to the middle of the song.
struct Song {
    velmora::score::ScoreDocument document;
    pr::PianoRollState state;
    ImVec2 pointer;

    Song() {
        for (int i = 0; i < kNotes; ++i) {
            velmora::score::Note n;
            n.id = velmora::score::NoteId{static_cast<std::uint64_t>(i + 1)};
            n.start_tick = static_cast<std::uint32_t>(i) * 480;
            n.end_tick = n.start_tick + 480;
            n.midi = static_cast<std::uint8_t>(60 + i % 12);
            document.notes.push_back(n);
        }
        state.scroll_y = 292.0f;
        state.scroll_x = 1000.0f * 480.0f * state.px_per_tick;
        // Over key 90's row, where no note lies.
        pointer = ImVec2(kGrid.min.x + 300.0f, pr::Mapping::of(kGrid, state).key_top(90) + 9.0f);
    }
};

void BM_HitTestEmptyGrid(benchmark::State& st) {
    const Song song;
    for (auto _ : st) {
        auto hit = pr::hit_test(song.document, song.pointer, kGrid, song.state, false);
        benchmark::DoNotOptimize(hit);
    }
}
BENCHMARK(BM_HitTestEmptyGrid);

struct Box {
    float left;
    float right;
    float top;
};

void BM_ReferencePrecomputedBoxes(benchmark::State& st) {
    const Song song;
    const pr::Mapping map = pr::Mapping::of(kGrid, song.state);
    std::vector<Box> boxes;
    for (const velmora::score::Note& n : song.document.notes) {
        boxes.push_back(Box{map.x(n.start_tick), map.x(n.end_tick), map.key_top(n.midi)});
    }
    const ImVec2 p = song.pointer;
    for (auto _ : st) {
        int found = -1;
        for (int i = kNotes - 1; i >= 0; --i) {
            const Box& b = boxes[static_cast<std::size_t>(i)];
            if (p.x >= b.left && p.x <= b.right && p.y >= b.top - 14.0f &&
                p.y <= b.top + pr::kRowHeight) {
                found = i;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_ReferencePrecomputedBoxes);

}  // namespace
