// Cutting the acoustic rows of a 5,000-row structured score with 2,000
// slurred notes, against phone_timings over the same rows and labels (a step
// it must take anyway; target: at most 10 times that); and the per-frame
// authored notes of 100,000 frames against the frame alignment they are read
// from (target: at most 2 times that).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quorvantel/score/acoustic.hpp"
#include "quorvantel/score/phone_table.hpp"
#include "quorvantel/score/score.hpp"

namespace {

namespace lang = velmora::language;
namespace qs = quorvantel::score;

// Two pairs of benchmarks, each setting one step beside a reference over the same data. make_input
// builds a synthetic score in which planned phones, engine rows and labels are parallel vectors,
// so index r means the same stretch of time in all three. The first pair uses that input as it is;
// for the second pair frame_score runs it through build_acoustic_rows once and packs the parts
// into a Score. Input is built ahead of the timed loops, so only the step under test is measured.
constexpr int kRows = 5000;
constexpr int kNotes = 2000;
// One millisecond in the 100 ns units of the row and label times. The 64-bit type is needed: the
// 2,000 rows of 500 ms end at 10,000,000,000 units, past the range of a 32-bit int.
constexpr std::int64_t kMs = 10'000;

struct Input {
    lang::EngineScore engine;
    lang::PhonePlan plan;
    lang::AuthoredTrack track;
    std::vector<qs::Label> labels;
};

// Notes of 100 ms in slurred chains of four; rows of 40 ms, one phone each,
// owned by the note they start in.
Input make_input(int rows, int notes, std::int64_t row_ms) {
    Input in;
    in.engine.track_id = "voice-1";
    in.track.schema = "velmora.track/v2";
    in.track.track_id = "voice-1";
    in.track.ppq = 600;
    // A beat at 100 per minute lasts 600 ms and is split into 600 ticks. Changing tempo or ppq
    // alone would break the match between note ticks and row times.
    in.track.tempo_map = {{0, 100.0}};  // one tick is one millisecond
    for (int n = 0; n < notes; ++n) {
        lang::AuthoredNote note;
        note.id = "note-" + std::to_string(n);
        note.start_tick = static_cast<std::uint32_t>(n * 100);
        note.end_tick = static_cast<std::uint32_t>(n * 100 + 100);
        note.pitch = static_cast<std::uint8_t>(55 + n % 12);
        // In each four notes, 0 opens the slur, 1 and 2 carry no mark and 3 closes it. Both note
        // counts used here are multiples of four, so the last chain is closed too.
        if (n % 4 == 0) {
            note.slurs = {"start"};
        } else if (n % 4 == 3) {
            note.slurs = {"stop"};
        }
        in.track.notes.push_back(std::move(note));
    }
    static constexpr const char* kPhonemes[] = {"k", "a", "s", "o"};
    for (int r = 0; r < rows; ++r) {
        const std::int64_t start = r * row_ms * kMs;
        const std::int64_t end = start + row_ms * kMs;
        // With 40 ms rows, row 3 starts at 120 ms and belongs to note 1; with 500 ms rows, row 1
        // belongs to note 5. Rows and notes cover equal total time in both inputs, so the modulo
        // does not wrap; it keeps the owner an existing note if the sizes are changed.
        const int owner = static_cast<int>(r * row_ms / 100) % notes;
        lang::PlannedPhone phone;
        phone.id = "phone-" + std::to_string(r);
        phone.owner_id = "note-" + std::to_string(owner);
        in.plan.phones.push_back(std::move(phone));
        lang::EngineRow row;
        row.row_id = "row-" + std::to_string(r);
        // Must spell the same id as the planned phone made above, as this is the row's link to it.
        row.source_phone_id = "phone-" + std::to_string(r);
        row.phoneme = kPhonemes[r % 4];
        row.start_100ns = start;
        row.end_100ns = end;
        // Copied, not moved, because the label below still reads row.phoneme.
        in.engine.rows.push_back(row);
        qs::Label label;
        label.note = qs::Note::midi(60);
        label.context = "xx^xx-" + row.phoneme + "+xx=xx/E:C4]xx";
        label.start = start;
        label.end = end;
        label.phone = qs::phone_index(row.phoneme).value_or(0);
        in.labels.push_back(std::move(label));
    }
    return in;
}

void BM_BuildAcousticRows(benchmark::State& state) {
    const Input in = make_input(kRows, kNotes, 40);
    for (auto _ : state) {
        auto rows = qs::build_acoustic_rows(in.engine, in.plan.phones, in.track, in.labels);
        // A failed build has no labels to touch, so the run is marked as failed and left before
        // the result is used.
        if (!rows) {
            state.SkipWithError(rows.error().display().c_str());
            return;
        }
        benchmark::DoNotOptimize(rows->labels.data());
    }
}

void BM_PhoneTimingsReference(benchmark::State& state) {
    const Input in = make_input(kRows, kNotes, 40);
    for (auto _ : state) {
        auto timings = qs::phone_timings<lang::EngineRow>(in.engine.rows, in.labels);
        benchmark::DoNotOptimize(timings.size());
    }
}

// 100,000 frames: 2,000 rows of 500 ms over 10,000 slurred notes of 100 ms.
qs::Score frame_score() {
    Input in = make_input(2000, 10000, 500);
    // Has to come before the moves into StructuredScore below, which empty the engine score, plan
    // and track read here.
    auto rows = qs::build_acoustic_rows(in.engine, in.plan.phones, in.track, in.labels);
    qs::Score score = qs::Score::from_plain_labels(in.labels);
    score.acoustic_labels = rows->labels;
    score.structured = qs::StructuredScore{std::move(in.engine), std::move(in.plan),
                                           std::move(in.track), std::move(rows->rows)};
    return score;
}

void BM_AuthoredFrameNotes(benchmark::State& state) {
    const qs::Score score = frame_score();
    for (auto _ : state) {
        auto notes = score.authored_frame_notes();
        benchmark::DoNotOptimize(notes->value().data());
    }
}

void BM_FrameAlignmentReference(benchmark::State& state) {
    const qs::Score score = frame_score();
    // Durations and frame count are worked out once here, leaving only the alignment itself in the
    // timed loop.
    const auto durations = *qs::label_durations(score.acoustic_labels);
    const auto frames = qs::frame_geometry(score.acoustic_labels)->frame_count;
    for (auto _ : state) {
        auto alignment = qs::frame_alignment(durations, frames);
        benchmark::DoNotOptimize(alignment->data());
    }
}

BENCHMARK(BM_BuildAcousticRows)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PhoneTimingsReference)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AuthoredFrameNotes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAlignmentReference)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
