// apply_timing_edits over the 10,000 phone events of 2,500 notes (four phones
// a note, three boundary segments), every tenth note with boundary offsets,
// as the main view runs it on fresh copies of the planned events after each
// timing edit. Reference, in the same run: cloning the same events plus one
// seconds_to_tick and tick_to_seconds pair per edited event, the conversions
// no implementation can skip. Target: at most 3x the reference.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/sinsy/phone_event.hpp"
#include "velmora/sinsy/time_units.hpp"
#include "velmora/sinsy/timing_edits.hpp"

namespace {

using velmora::language::PhoneOwnerKind;
using velmora::language::PhoneRole;
using velmora::language::TempoPoint;
using velmora::score::Note;
using velmora::score::NoteId;
using velmora::score::ScoreDocument;
using velmora::sinsy::PhoneEvent;

constexpr std::size_t kNotes = 2'500;
constexpr std::int64_t kPhone = 1'250'000;  // 100 ns units; 60 ticks at 120 bpm

struct Fixture {
    ScoreDocument doc;
    std::vector<PhoneEvent> events;
    std::size_t edited = 0;
};

Fixture fixture() {
    Fixture f;
    f.doc.tempo_map = {{.tick = 0, .bpm = 120.0}, {.tick = 96'000, .bpm = 96.0}};
    const char* phones[] = {"k", "a", "N", "cl"};
    const PhoneRole roles[] = {PhoneRole::Pre, PhoneRole::Anchor, PhoneRole::Tail, PhoneRole::Tail};
    const std::uint64_t segments[] = {0, 0, 1, 2};
    for (std::size_t i = 0; i < kNotes; ++i) {
        Note note;
        note.id = NoteId{i + 1};
        note.start_tick = static_cast<std::uint32_t>(i * 240);
        note.end_tick = note.start_tick + 240;
        if (i % 10 == 0) {
            note.timing_boundary_offsets = {0, 12, -8};
            f.edited += 2;
        }
        f.doc.notes.push_back(note);
        for (std::size_t p = 0; p < 4; ++p) {
            PhoneEvent e;
            e.phone = phones[p];
            e.owner_id = "n" + std::to_string(i + 1);
            e.note_name = "C4";
            e.phone_id = e.owner_id + "-" + std::to_string(p);
            e.plan_start_100ns = static_cast<std::int64_t>(i * 4 + p) * kPhone;
            e.plan_end_100ns = e.plan_start_100ns + kPhone;
            e.start_100ns = e.plan_start_100ns;
            e.end_100ns = e.plan_end_100ns;
            e.source_index = segments[p];
            e.source_count = 3;
            e.owner_kind = PhoneOwnerKind::Note;
            e.role = roles[p];
            f.events.push_back(std::move(e));
        }
    }
    return f;
}

std::vector<PhoneEvent> clones(const std::vector<PhoneEvent>& events) {
    std::vector<PhoneEvent> out;
    out.reserve(events.size());
    for (const PhoneEvent& e : events) {
        out.push_back(e.clone());
    }
    return out;
}

void BM_ApplyTimingEdits(benchmark::State& state) {
    const Fixture f = fixture();
    for (auto _ : state) {
        std::vector<PhoneEvent> events = clones(f.events);
        velmora::sinsy::apply_timing_edits(f.doc, events);
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_ApplyTimingEdits)->Unit(benchmark::kMicrosecond);

void BM_ReferenceCloneAndConvert(benchmark::State& state) {
    const Fixture f = fixture();
    for (auto _ : state) {
        std::vector<PhoneEvent> events = clones(f.events);
        for (std::size_t k = 0; k < f.edited; ++k) {
            PhoneEvent& e = events[k * 4 % events.size()];
            const double tick =
                f.doc.seconds_to_tick(static_cast<double>(e.plan_start_100ns) / 10'000'000.0);
            e.start_100ns = velmora::sinsy::seconds_to_100ns(f.doc.tick_to_seconds(tick + 12.0));
        }
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_ReferenceCloneAndConvert)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
