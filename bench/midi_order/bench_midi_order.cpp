// The MIDI export's event list for a 10,000-note document (four channels of
// 2,500 touching quarter notes, each with a lyric), against the reference
// in the same run: a copy and a stable sort by tick of the same events,
// built beforehand in collection order. Target: at most 1.5 times the
// reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "velmora/im_export/midi/export_events.hpp"

namespace {

namespace midi = velmora::im_export::midi;
namespace score = velmora::score;

constexpr std::uint32_t kChannels = 4;
constexpr std::uint32_t kPerChannel = 2500;

score::ScoreDocument make_document() {
    score::ScoreDocument document;
    std::uint64_t id = 1;
    for (std::uint32_t channel = 0; channel < kChannels; ++channel) {
        for (std::uint32_t i = 0; i < kPerChannel; ++i) {
            score::Note note;
            note.id = score::NoteId{id++};
            note.channel = score::MidiChannel{static_cast<std::uint8_t>(channel)};
            note.start_tick = i * 480;
            note.end_tick = note.start_tick + 480;
            note.midi = static_cast<std::uint8_t>(60 + i % 12);
            note.lyric = "la";
            document.notes.push_back(note);
        }
    }
    return document;
}

// The events in collection order, before the sort.
std::vector<midi::TimedExportEvent> collected(const score::ScoreDocument& document) {
    std::vector<midi::TimedExportEvent> events;
    events.push_back({0, midi::export_event::Tempo{120.0}});
    events.push_back({0, midi::export_event::TimeSignature{4, 4}});
    for (const score::Note& note : document.notes) {
        events.push_back({note.start_tick, midi::export_event::NoteOn{note.channel, note.midi}});
        events.push_back({note.end_tick, midi::export_event::NoteOff{note.channel, note.midi}});
        events.push_back({note.start_tick, midi::export_event::Lyric{*note.lyric}});
    }
    return events;
}

void BM_CollectExportEvents(benchmark::State& state) {
    const score::ScoreDocument document = make_document();
    for (auto _ : state) {
        std::vector<midi::TimedExportEvent> events = midi::collect_export_events(document);
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_CollectExportEvents)->Unit(benchmark::kMicrosecond);

void BM_ReferenceStableSortPrebuilt(benchmark::State& state) {
    const std::vector<midi::TimedExportEvent> prebuilt = collected(make_document());
    for (auto _ : state) {
        std::vector<midi::TimedExportEvent> events = prebuilt;
        std::stable_sort(events.begin(), events.end(),
                         [](const midi::TimedExportEvent& a, const midi::TimedExportEvent& b) {
                             return a.tick < b.tick;
                         });
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_ReferenceStableSortPrebuilt)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
