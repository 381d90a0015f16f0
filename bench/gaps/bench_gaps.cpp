// The gap work the main view does when an engine preview arrives, over the
// 10,000 phone events of 2,500 notes: analyze_phone_gaps, then
// reassociate_timing_overrides (after the first run the offsets are already
// fitted, so every run does the same work). Reference, in the same run: the
// 9,999 junction differences into a vector and a hash map of the 2,500 note
// ids, the least either step can do. Target: at most 3x the reference.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/sinsy/gaps.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace {

using velmora::language::PhoneRole;
using velmora::score::Note;
using velmora::score::NoteId;
using velmora::score::ScoreDocument;
using velmora::sinsy::PhoneEvent;

constexpr std::size_t kNotes = 2'500;
constexpr std::int64_t kPhone = 1'250'000;

struct Fixture {
    ScoreDocument doc;
    std::vector<PhoneEvent> events;
};

Fixture fixture() {
    Fixture f;
    const char* phones[] = {"k", "a", "N", "cl"};
    const PhoneRole roles[] = {PhoneRole::Pre, PhoneRole::Anchor, PhoneRole::Tail, PhoneRole::Tail};
    const std::uint64_t segments[] = {0, 0, 1, 2};
    for (std::size_t i = 0; i < kNotes; ++i) {
        Note note;
        note.id = NoteId{i + 1};
        note.start_tick = static_cast<std::uint32_t>(i * 240);
        note.end_tick = note.start_tick + 240;
        if (i % 10 == 0) {
            note.timing_boundary_offsets = {0, 12, -8, 0, 5};
        }
        f.doc.notes.push_back(note);
        for (std::size_t p = 0; p < 4; ++p) {
            PhoneEvent e;
            e.phone = phones[p];
            e.owner_id = "n" + std::to_string(i + 1);
            e.note_name = "C4";
            e.phone_id = e.owner_id + "-" + std::to_string(p);
            // Every seventh junction opens a small gap.
            const std::int64_t k = static_cast<std::int64_t>(i * 4 + p);
            e.plan_start_100ns = k * kPhone + (k % 7 == 0 ? 20'000 : 0);
            e.plan_end_100ns = (k + 1) * kPhone;
            e.start_100ns = e.plan_start_100ns;
            e.end_100ns = e.plan_end_100ns;
            e.source_index = segments[p];
            e.source_count = 3;
            e.role = roles[p];
            f.events.push_back(std::move(e));
        }
    }
    return f;
}

void BM_GapsAndReassociation(benchmark::State& state) {
    Fixture f = fixture();
    for (auto _ : state) {
        const auto gaps = velmora::sinsy::gaps::analyze_phone_gaps(f.events);
        velmora::sinsy::gaps::reassociate_timing_overrides(f.doc, f.events);
        benchmark::DoNotOptimize(gaps.data());
        benchmark::DoNotOptimize(f.doc.notes.data());
    }
}
BENCHMARK(BM_GapsAndReassociation)->Unit(benchmark::kMicrosecond);

void BM_ReferenceDifferencesAndIdMap(benchmark::State& state) {
    const Fixture f = fixture();
    for (auto _ : state) {
        std::vector<std::int64_t> differences;
        differences.reserve(f.events.size() - 1);
        for (std::size_t k = 0; k + 1 < f.events.size(); ++k) {
            differences.push_back(f.events[k + 1].start_100ns - f.events[k].end_100ns);
        }
        std::unordered_map<std::uint64_t, std::size_t> ids;
        for (std::size_t i = 0; i < f.doc.notes.size(); ++i) {
            ids.emplace(f.doc.notes[i].id.value, i);
        }
        benchmark::DoNotOptimize(differences.data());
        benchmark::DoNotOptimize(ids.size());
    }
}
BENCHMARK(BM_ReferenceDifferencesAndIdMap)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
