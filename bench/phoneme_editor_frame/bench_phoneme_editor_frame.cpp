// The phoneme editor's per-frame logic, which runs every frame while the
// inspector's phoneme section is visible: the display plan, the same-phrase
// targets and the parse of the open editor's text, for a note in the middle
// of a 2,000-note channel with 4,000 planned phones and eight lyrics, under
// scope Same without (/0) and with (/1) the three phrase options. Reference,
// in the same run: one std::stable_sort of that channel's (start tick, id)
// pairs, the least the targets need.
// Target: at most 3x the reference; the ratios are printed after the table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "velmora/app_state/inspector_state.hpp"
#include "velmora/bench/run_times_reporter.hpp"
#include "velmora/phoneme_palette/editor_frame.hpp"
#include "velmora/score/document.hpp"
#include "velmora/sinsy/apply_scope.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace {

using velmora::score::Note;
using velmora::score::NoteId;
using velmora::score::ScoreDocument;
using velmora::sinsy::PhoneEvent;

constexpr std::size_t kNotes = 2'000;

struct Fixture {
    ScoreDocument doc;
    std::vector<PhoneEvent> events;
    velmora::app_state::InspectorState state;
    NoteId focused;
};

Fixture fixture() {
    Fixture f;
    const char* lyrics[] = {"ka", "ki", "ku", "ke", "ko", "sa", "shi", "su"};
    for (std::size_t i = 0; i < kNotes; ++i) {
        Note note;
        note.id = NoteId{i + 1};
        note.start_tick = static_cast<std::uint32_t>(i * 240);
        note.end_tick = note.start_tick + 240;
        note.lyric = lyrics[i % 8];
        f.doc.notes.push_back(note);
    }
    // In note order, as the document keeps its notes after every edit.
    f.doc.sort_notes();
    for (std::size_t i = 0; i < kNotes; ++i) {
        for (const auto& [phone, role] : {std::pair{"k", velmora::language::PhoneRole::Pre},
                                          std::pair{"a", velmora::language::PhoneRole::Anchor}}) {
            PhoneEvent e;
            e.phone = phone;
            e.owner_id = "n" + std::to_string(i + 1);
            e.role = role;
            f.events.push_back(std::move(e));
        }
    }
    f.focused = f.doc.notes[kNotes / 2].id;
    f.state.phoneme_edit_note = f.focused;
    f.state.phoneme_text = "k, a, N";
    return f;
}

void BM_PhonemeEditorFrame(benchmark::State& state) {
    const Fixture f = fixture();
    const bool options = state.range(0) != 0;
    const velmora::sinsy::apply_scope::ApplyOptions scope{
        .scope = velmora::sinsy::apply_scope::ApplyScope::Same,
        .left_phrase = options,
        .right_phrase = options,
        .duration = options};
    for (auto _ : state) {
        const Note note = *f.doc.note(f.focused);
        const velmora::phoneme_palette::EditorFrame frame =
            velmora::phoneme_palette::editor_frame(f.doc, f.state, note, f.events, scope);
        benchmark::DoNotOptimize(frame.targets.data());
        benchmark::DoNotOptimize(frame.plan.phones.data());
    }
}
BENCHMARK(BM_PhonemeEditorFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ReferenceStableSortOfTheChannel(benchmark::State& state) {
    const Fixture f = fixture();
    for (auto _ : state) {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> order;
        order.reserve(f.doc.notes.size());
        for (const Note& n : f.doc.notes) {
            order.emplace_back(n.start_tick, n.id.value);
        }
        std::stable_sort(order.begin(), order.end());
        benchmark::DoNotOptimize(order.data());
    }
}
BENCHMARK(BM_ReferenceStableSortOfTheChannel)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    velmora::bench::RunTimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double reference = reporter.time("BM_ReferenceStableSortOfTheChannel");
    for (const char* arg : {"0", "1"}) {
        const double frame = reporter.time(std::string("BM_PhonemeEditorFrame/") + arg);
        if (frame > 0 && reference > 0) {
            std::printf("editor frame /%s / stable sort of the channel: %.2f (goal: at most 3.0)\n",
                        arg, frame / reference);
        }
    }
    benchmark::Shutdown();
    return 0;
}
