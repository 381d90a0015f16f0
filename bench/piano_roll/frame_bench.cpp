// One headless frame of show_piano_roll per iteration, with no recorder or
// probe attached, as the program runs. Targets, compared in the same run:
//   - Song: 2,000 quarter notes with lyrics, a slur every 8 notes and 8,000
//     phone events with their owner index, playing and followed mid-song at
//     the default zoom: at most 2 times the same frame over a document of
//     only the notes and events in view, and under 1 ms.
//   - Phones: the song frame in Plan: at most 1.5 times the same frame with
//     only the events that overlap the visible range.
//   - Pitch: the song frame in Pitch with a 30-minute F0 curve (180,000
//     frames, short gaps inside the vowels): at most 1.2 times the same
//     frame with the curve cut just after the visible frames.
//   - Timing: the song frame in Timing with an engine track of one row per
//     event and its prepared lanes: at most 1.5 times the same frame with
//     only the events and rows that overlap the visible range.
//   - Dense: 2,000 notes on 16 channels within 30,000 ticks at 0.04 points
//     per tick, all voices shown: at most 1.5 times the primitives that
//     frame painted, recorded once and replayed into a fresh frame.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "velmora/bench/bench_ui.hpp"
#include "velmora/foundation/paint_recorder.hpp"
#include "velmora/foundation/painter.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/phone_owner_index.hpp"
#include "velmora/piano_roll/piano_roll_view.hpp"
#include "velmora/piano_roll/pitch_overlay.hpp"
#include "velmora/piano_roll/timing_lanes.hpp"
#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/render_data/rendered_f0.hpp"

namespace {

using velmora::bench::BenchUi;

namespace fd = velmora::foundation;
namespace pr = velmora::piano_roll;
namespace sc = velmora::score;
using velmora::sinsy::PhoneEvent;

constexpr float kWidth = 1280.0f;
constexpr float kHeight = 800.0f;

const fd::Rect kArea{ImVec2(0.0f, 0.0f), ImVec2(kWidth, kHeight)};

// A piano roll's inputs that outlive the frames.
struct Roll {
    sc::ScoreDocument document;
    std::vector<PhoneEvent> events;
    pr::PhoneOwnerIndex owners;
    pr::PianoRollState state;
    std::set<sc::NoteId> selection;
    pr::InlineLyricEditor lyric_editor;
    double playhead = 0.0;
    bool playing = false;
    bool all_voices = false;
    fd::EditorMode mode = fd::EditorMode::Plan;
    const velmora::render_data::RenderedF0* f0 = nullptr;
    const velmora::render_data::EngineTimingTrack* engine_timing = nullptr;
    const pr::TimingLanes* timing_lanes = nullptr;

    void draw() {
        pr::PianoRollParams params{
            .phone_events = events,
            .phone_owner_index = events.empty() ? nullptr : &owners,
            .playhead_tick = playhead,
            .engine_timing = engine_timing,
            .timing_lanes = timing_lanes,
            .f0_vis = f0,
            .document = document,
            .state = state,
            .selection = selection,
            .lyric_editor = lyric_editor,
            .mode = mode,
            .show_all_voices = all_voices,
            .playing = playing,
        };
        benchmark::DoNotOptimize(pr::show_piano_roll(kArea, params));
    }
};

sc::Note song_note(int i) {
    sc::Note n;
    n.id = sc::NoteId{static_cast<std::uint64_t>(i + 1)};
    n.start_tick = static_cast<std::uint32_t>(i) * 480;
    n.end_tick = n.start_tick + 480;
    n.midi = static_cast<std::uint8_t>(60 + i % 12);
    n.lyric = "la";
    if (i % 8 == 0) {
        n.slur = sc::SlurEdge::Start;
    } else if (i % 8 == 7) {
        n.slur = sc::SlurEdge::Stop;
    }
    return n;
}

// Four phones a note: an onset, the vowel and a coda, then a breath.
void add_phones(std::vector<PhoneEvent>& events, const sc::Note& n) {
    const char* phones[] = {"l", "a", "n", "br"};
    const velmora::language::PhoneRole roles[] = {
        velmora::language::PhoneRole::Pre, velmora::language::PhoneRole::Anchor,
        velmora::language::PhoneRole::Tail, velmora::language::PhoneRole::Breath};
    const std::int64_t start = static_cast<std::int64_t>(n.start_tick) * 10'416;
    for (int p = 0; p < 4; ++p) {
        PhoneEvent e;
        e.phone = phones[p];
        e.owner_id = "n" + std::to_string(n.id.value);
        e.phone_id = e.owner_id + "." + std::to_string(p);
        e.role = roles[p];
        e.start_100ns = start + p * 1'250'000;
        e.end_100ns = e.start_100ns + 1'250'000;
        e.plan_start_100ns = e.start_100ns;
        e.plan_end_100ns = e.end_100ns;
        events.push_back(std::move(e));
    }
}

// The song, playing mid-song; with `visible_only`, only the notes (and
// their events) the full song's frame shows.
Roll song(BenchUi& ui, bool visible_only) {
    Roll full;
    for (int i = 0; i < 2'000; ++i) {
        full.document.notes.push_back(song_note(i));
        add_phones(full.events, full.document.notes.back());
    }
    full.document.next_id = 2'001;
    full.playhead = 1'000.0 * 480.0 + 120.0;
    full.playing = true;
    full.owners.rebuild(full.events);
    ui.window_frame([&] { full.draw(); });
    if (!visible_only) {
        return full;
    }
    // The ticks in view, a note either side.
    const double lo = full.state.scroll_x / full.state.px_per_tick - 480.0;
    const double hi = lo + (kWidth / full.state.px_per_tick) + 960.0;
    Roll part;
    part.state = full.state;
    part.playhead = full.playhead;
    part.playing = true;
    for (const sc::Note& n : full.document.notes) {
        if (n.end_tick >= lo && n.start_tick <= hi) {
            part.document.notes.push_back(n);
            add_phones(part.events, n);
        }
    }
    part.owners.rebuild(part.events);
    return part;
}

void run_frames(benchmark::State& st, BenchUi& ui, Roll& roll) {
    for (auto _ : st) {
        ui.window_frame([&] { roll.draw(); });
    }
}

void BM_FrameSong(benchmark::State& st) {
    BenchUi ui(kWidth, kHeight);
    Roll roll = song(ui, false);
    run_frames(st, ui, roll);
    st.counters["notes"] = static_cast<double>(roll.document.notes.size());
}
BENCHMARK(BM_FrameSong);

void BM_ReferenceFrameVisibleNotes(benchmark::State& st) {
    BenchUi ui(kWidth, kHeight);
    Roll roll = song(ui, true);
    run_frames(st, ui, roll);
    st.counters["notes"] = static_cast<double>(roll.document.notes.size());
}
BENCHMARK(BM_ReferenceFrameVisibleNotes);

// 2,000 notes on 16 channels within 30,000 ticks, zoomed out to 0.04.
Roll dense() {
    Roll roll;
    std::uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1'103'515'245u + 12'345u;
        return seed >> 8;
    };
    for (int i = 0; i < 2'000; ++i) {
        sc::Note n;
        n.id = sc::NoteId{static_cast<std::uint64_t>(i + 1)};
        n.channel = sc::MidiChannel{static_cast<std::uint8_t>(i % 16)};
        n.start_tick = next() % 29'000;
        n.end_tick = n.start_tick + 120 + next() % 880;
        n.midi = static_cast<std::uint8_t>(48 + next() % 36);
        n.lyric = "a";
        roll.document.notes.push_back(n);
    }
    roll.document.next_id = 2'001;
    roll.document.sort_notes();
    roll.state.px_per_tick = 0.04f;
    roll.all_voices = true;
    return roll;
}

void BM_FrameDense(benchmark::State& st) {
    BenchUi ui(kWidth, kHeight);
    Roll roll = dense();
    ui.window_frame([&] { roll.draw(); });
    run_frames(st, ui, roll);
}
BENCHMARK(BM_FrameDense);

// Draws one recorded primitive again. Clips are left out: the recorder
// keeps no pops.
struct Replay {
    fd::Painter& p;
    void operator()(const fd::FilledRect& r) const { p.fill_rect(r.rect, r.colour, r.rounding); }
    void operator()(const fd::StrokedRect& r) const {
        p.stroke_rect(r.rect, r.colour, r.width, fd::StrokeSide::Inside, r.rounding);
    }
    void operator()(const fd::Line& l) const { p.line(l.from, l.to, l.colour, l.width); }
    void operator()(const fd::Polyline& l) const {
        p.polyline(l.points, l.colour, l.width, l.closed);
    }
    void operator()(const fd::Triangle& t) const { p.triangle(t.a, t.b, t.c, t.colour); }
    void operator()(const fd::Circle& c) const {
        if (c.width > 0.0f) {
            p.circle_stroke(c.centre, c.radius, c.colour, c.width);
        } else {
            p.circle_filled(c.centre, c.radius, c.colour);
        }
    }
    void operator()(const fd::Clip&) const {}
    void operator()(const fd::Text& t) const {
        p.text(t.rect.min, fd::TextAnchor::LeftTop, t.text, t.style, t.colour);
    }
};

void BM_ReferenceReplayedPrimitives(benchmark::State& st) {
    BenchUi ui(kWidth, kHeight);
    Roll roll = dense();
    ui.window_frame([&] { roll.draw(); });
    fd::PaintRecorder recorder;
    ui.toolkit().recorder = &recorder;
    ui.window_frame([&] { roll.draw(); });
    ui.toolkit().recorder = nullptr;
    for (auto _ : st) {
        ui.window_frame([&] {
            fd::Painter painter(ImGui::GetWindowDrawList());
            const Replay replay{painter};
            for (const fd::PaintOp& op : recorder.ops) {
                std::visit(replay, op);
            }
        });
    }
    st.counters["primitives"] = static_cast<double>(recorder.ops.size());
}
BENCHMARK(BM_ReferenceReplayedPrimitives);

}  // namespace

namespace {

// The song's events, only those overlapping the ticks its frame shows.
void keep_visible_events(Roll& roll) {
    const velmora::score::tempo_map::TempoConverter tempo(roll.document.ppq,
                                                          roll.document.tempo_map);
    const double lo = roll.state.scroll_x / roll.state.px_per_tick;
    const double hi = lo + kWidth / roll.state.px_per_tick;
    std::vector<PhoneEvent> kept;
    for (PhoneEvent& e : roll.events) {
        if (pr::hts_to_tick(tempo, e.end_100ns) >= lo &&
            pr::hts_to_tick(tempo, e.start_100ns) <= hi) {
            kept.push_back(std::move(e));
        }
    }
    roll.events = std::move(kept);
    roll.owners.rebuild(roll.events);
}

void BM_FramePhones(benchmark::State& st) {
    BenchUi ui(kWidth, kHeight);
    Roll roll = song(ui, false);
    run_frames(st, ui, roll);
    st.counters["events"] = static_cast<double>(roll.events.size());
}
BENCHMARK(BM_FramePhones);

void BM_ReferencePhonesVisible(benchmark::State& st) {
    BenchUi ui(kWidth, kHeight);
    Roll roll = song(ui, false);
    keep_visible_events(roll);
    run_frames(st, ui, roll);
    st.counters["events"] = static_cast<double>(roll.events.size());
}
BENCHMARK(BM_ReferencePhonesVisible);

// 30 minutes of 10 ms frames gliding around A3, with two unvoiced frames
// every 40.
velmora::render_data::RenderedF0 long_curve() {
    velmora::render_data::RenderedF0 f0;
    f0.hz.resize(180'000);
    for (std::size_t k = 0; k < f0.hz.size(); ++k) {
        f0.hz[k] = k % 40 < 2 ? 0.0f : 220.0f + 20.0f * static_cast<float>(k % 97) / 97.0f;
    }
    return f0;
}

void run_pitch(benchmark::State& st, bool cut) {
    BenchUi ui(kWidth, kHeight);
    Roll roll = song(ui, false);
    roll.mode = fd::EditorMode::Pitch;
    velmora::render_data::RenderedF0 f0 = long_curve();
    roll.f0 = &f0;
    ui.window_frame([&] { roll.draw(); });
    if (cut) {
        const pr::Mapping map =
            pr::Mapping::of(pr::layout(kArea, roll.mode, false).grid, roll.state);
        const velmora::score::tempo_map::TempoConverter tempo(roll.document.ppq,
                                                              roll.document.tempo_map);
        const pr::FrameRange r = pr::f0_frame_range(f0.hz.size(), f0.frame_period_s, map,
                                                    kWidth - pr::kKeysWidth, tempo);
        f0.hz.resize(r.end + 1);
    }
    run_frames(st, ui, roll);
    st.counters["frames"] = static_cast<double>(f0.hz.size());
}

// The engine's timing of `events`, one row per event, 1 ms late.
velmora::render_data::EngineTimingTrack engine_track(const std::vector<PhoneEvent>& events) {
    velmora::render_data::EngineTimingTrack track;
    for (std::size_t i = 0; i < events.size(); ++i) {
        track.sources.push_back(events[i].phone_id);
        velmora::render_data::EnginePhoneTiming row;
        row.phoneme = events[i].phone;
        row.source_phone_id = events[i].phone_id;
        row.start_100ns = events[i].start_100ns + 10'000;
        row.end_100ns = events[i].end_100ns;
        row.source_index = i;
        track.phones.push_back(std::move(row));
    }
    track.source_count = track.sources.size();
    return track;
}

void run_timing(benchmark::State& st, bool visible_only) {
    BenchUi ui(kWidth, kHeight);
    Roll roll = song(ui, false);
    roll.mode = fd::EditorMode::Timing;
    if (visible_only) {
        keep_visible_events(roll);
    }
    const velmora::render_data::EngineTimingTrack track = engine_track(roll.events);
    const pr::TimingLanes lanes = pr::prepare_timing_lanes(roll.events, track);
    roll.engine_timing = &track;
    roll.timing_lanes = &lanes;
    run_frames(st, ui, roll);
    st.counters["rows"] = static_cast<double>(track.phones.size());
}

void BM_FrameTiming(benchmark::State& st) {
    run_timing(st, false);
}
BENCHMARK(BM_FrameTiming);

void BM_ReferenceTimingVisible(benchmark::State& st) {
    run_timing(st, true);
}
BENCHMARK(BM_ReferenceTimingVisible);

void BM_FramePitch(benchmark::State& st) {
    run_pitch(st, false);
}
BENCHMARK(BM_FramePitch);

void BM_ReferencePitchCurveCut(benchmark::State& st) {
    run_pitch(st, true);
}
BENCHMARK(BM_ReferencePitchCurveCut);

}  // namespace
