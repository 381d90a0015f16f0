// A frame of a Move drag of 2,000 selected quarter notes, their keys
// written too (`update_move`: the offset, snapped, then the document), against
// `ScoreDocument::move_notes_rigid` alone on the same entries and offsets.
// Target: at most 1.5 times the reference, compared in the same run
// (main.cpp prints the ratio). Both alternate between two offsets, so every
// iteration moves the notes.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "velmora/piano_roll/move_start.hpp"
#include "velmora/piano_roll/note_drag.hpp"

namespace {

namespace pr = velmora::piano_roll;
namespace sc = velmora::score;

constexpr int kNotes = 2'000;
constexpr float kPxPerTick = 0.35f;

struct Drag {
    sc::ScoreDocument document;
    pr::drag::Move move;

    Drag() {
        std::set<sc::NoteId> selection;
        for (int i = 0; i < kNotes; ++i) {
            sc::Note n;
            n.id = sc::NoteId{static_cast<std::uint64_t>(i + 1)};
            n.start_tick = 960 + static_cast<std::uint32_t>(i) * 480;
            n.end_tick = n.start_tick + 480;
            n.midi = static_cast<std::uint8_t>(60 + i % 12);
            document.notes.push_back(n);
            selection.insert(n.id);
        }
        pr::MoveStartPositions start = pr::move_start_positions(selection, document);
        move.ids.assign(selection.begin(), selection.end());
        move.orig = std::move(start.spans);
        move.orig_keys = std::move(start.keys);
    }
};

// The pointer offsets of the two frames: a quarter and a half note right,
// the second a row up.
constexpr float kDx[2] = {480.0f * kPxPerTick, 960.0f * kPxPerTick};
constexpr float kDy[2] = {0.0f, -18.0f};

void BM_MoveDrag(benchmark::State& st) {
    Drag d;
    int frame = 0;
    for (auto _ : st) {
        const int k = frame++ & 1;
        const pr::MoveDelta delta = pr::update_move(d.document, d.move, ImVec2(kDx[k], kDy[k]),
                                                    kPxPerTick, false, sc::Quantize::Eighth, true);
        benchmark::DoNotOptimize(delta);
    }
}
BENCHMARK(BM_MoveDrag);

void BM_ReferenceMoveNotesRigid(benchmark::State& st) {
    Drag d;
    int frame = 0;
    for (auto _ : st) {
        const int k = frame++ & 1;
        const std::int32_t ticks = pr::move_delta(kDx[k], kDy[k], kPxPerTick, false).ticks;
        benchmark::DoNotOptimize(d.document.move_notes_rigid(d.move.orig, ticks));
    }
}
BENCHMARK(BM_ReferenceMoveNotesRigid);

}  // namespace
