// The main window's whole frame (VelmoraApp::ui) over the fakes, headless,
// with the clock advancing 1/60 s a frame beyond real time, on a song of 2,000 notes
// (1,000 lyric notes on channel 0 with a slur every 8 notes, the rest on
// channels 1 to 15), 4,000 phone rows (four planned phones filling each lyric
// note), 400 render-log lines and 50 plugin rows, one note selected, the
// mixer expanded, no setup window and playback running with follow: in Plan
// mode; in Timing mode with a matching engine timing track; in Pitch mode
// with a curve over the song. Reference: an empty frame (NewFrame and Render
// alone) in the same context. Target: each case's CPU time minus the
// reference's at most 4 ms, and its real time within 1.25 times its CPU time,
// so that a frame that waits on a job shows (main.cpp prints both). The
// counter app_frame_ms is the application's own last frame time, measured on
// that clock, so it reads what the developer tools would show.
//
// TimingNarrowMore: Timing mode on an 850-point window (width tier 2) with
// the action bar's "More actions" menu open, its Editing and Timeline
// sections drawn every frame. Target: as the cases above.
//
// TimingDrag: Timing mode with a phone boundary held and moved every frame,
// so that the central panel rebuilds the 4,000 rows, their owner index and
// timing lanes each frame. Target: at most 4 ms over EmptyFrame, and at most
// 1.5 times the Timing case, in the same run; the counter drag_held is 1
// when the drag held to the end.
//
// FrameMsStats::summary over 2,000 samples against copying and sorting them
// with std::sort. Target: at most 1.3 times the reference.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>  // IsPopupOpen by id

#include "velmora/app/app_services.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/main_window/main_window_layout.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/piano_roll/layout.hpp"
#include "velmora/piano_roll/timing_boundary.hpp"
#include "velmora/platform/clock.hpp"
#include "velmora/platform/platform_services.hpp"
#include "velmora/playback/testing/fake_backend.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/shell/frame_stats.hpp"
#include "velmora/ui_testing/fake_platform.hpp"
#include "velmora/ui_testing/headless_ui.hpp"
#include "velmora/ui_testing/headless_window_loop.hpp"

namespace {

namespace fs = std::filesystem;
using velmora::foundation::EditorMode;
namespace app = velmora::app;
namespace mw = velmora::main_window;

constexpr auto kFrame = std::chrono::nanoseconds(16'666'667);

// A data folder of its own for the application, removed afterwards.
class DataFolder {
  public:
    DataFolder() {
        std::string pattern = (fs::temp_directory_path() / "bench_main_window.XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
        ::setenv(velmora::paths::portable_variable.data(), path_.c_str(), 1);
    }
    ~DataFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    DataFolder(const DataFolder&) = delete;
    DataFolder& operator=(const DataFolder&) = delete;

  private:
    fs::path path_;
};

// Real time plus what the benchmark advances: frames are 1/60 s apart for
// the playback and repaint timers, and the application's own frame timer
// measures the real time a frame took.
class BenchClock final : public velmora::platform::Clock {
  public:
    [[nodiscard]] std::chrono::steady_clock::time_point steady_now() const override {
        return std::chrono::steady_clock::now() + offset_;
    }
    [[nodiscard]] std::chrono::system_clock::time_point utc_now() const override {
        return std::chrono::system_clock::now() +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(offset_);
    }
    void advance(std::chrono::nanoseconds d) { offset_ += d; }

  private:
    std::chrono::nanoseconds offset_{0};
};

class AppFrame final : public velmora::platform::WindowApp {
  public:
    explicit AppFrame(app::VelmoraApp& a) : app_(a) {}
    void frame(const velmora::platform::FrameEvents& events) override { app_.ui(events, report_); }

  private:
    app::VelmoraApp& app_;
    std::ostringstream report_;
};

void fill_song(app::VelmoraApp& a) {
    velmora::score::ScoreDocument& doc = a.make_document_unique();
    doc.notes.clear();
    std::uint64_t id = 1;
    for (int i = 0; i < 1000; ++i) {
        velmora::score::Note n;
        n.id = velmora::score::NoteId{id++};
        n.channel = velmora::score::MidiChannel{0};
        n.start_tick = static_cast<std::uint32_t>(i) * 240;
        n.end_tick = n.start_tick + 240;
        n.midi = static_cast<std::uint8_t>(60 + i % 12);
        n.lyric = "la";
        if (i % 8 == 0) {
            n.slur = velmora::score::SlurEdge::Start;
        } else if (i % 8 == 1) {
            n.slur = velmora::score::SlurEdge::Stop;
        }
        doc.notes.push_back(n);
    }
    for (int i = 0; i < 1000; ++i) {
        velmora::score::Note n;
        n.id = velmora::score::NoteId{id++};
        n.channel = velmora::score::MidiChannel{static_cast<std::uint8_t>(1 + i % 15)};
        n.start_tick = static_cast<std::uint32_t>(i) * 240;
        n.end_tick = n.start_tick + 240;
        n.midi = static_cast<std::uint8_t>(55 + i % 12);
        doc.notes.push_back(n);
    }
    doc.next_id = id;
    doc.sort_notes();
    a.selection = {doc.notes.front().id};

    // Four phones fill each lyric note, as planned: the rows are rebuilt
    // from the planned times.
    const auto hts = [&](std::uint32_t tick) {
        return static_cast<std::int64_t>(std::llround(doc.tick_to_seconds(tick) * 1e7));
    };
    std::vector<velmora::sinsy::PhoneEvent> phones;
    for (int i = 0; i < 4000; ++i) {
        const velmora::score::Note& owner = doc.notes[static_cast<std::size_t>(i / 4)];
        const std::int64_t note_start = hts(owner.start_tick);
        const std::int64_t note_end = hts(owner.end_tick);
        const std::int64_t length = (note_end - note_start) / 4;
        velmora::sinsy::PhoneEvent p;
        p.phone = i % 2 == 0 ? "l" : "a";
        p.owner_id = "n" + std::to_string(owner.id.value);
        p.plan_start_100ns = note_start + length * (i % 4);
        p.plan_end_100ns = i % 4 == 3 ? note_end : p.plan_start_100ns + length;
        p.start_100ns = p.plan_start_100ns;
        p.end_100ns = p.plan_end_100ns;
        p.note_start_100ns = note_start;
        p.note_end_100ns = note_end;
        p.source_index = static_cast<std::uint64_t>(i % 4);
        p.source_count = 4;
        phones.push_back(std::move(p));
    }
    a.previews.phone_rows = phones;
    a.previews.phone_events =
        std::make_shared<const std::vector<velmora::sinsy::PhoneEvent>>(std::move(phones));
    for (int i = 0; i < 400; ++i) {
        a.render_progress.push_target(velmora::settings::RenderLogLevel::Info, std::nullopt,
                                      "render line " + std::to_string(i));
    }
    a.plugin_attributes.resize(50);
    for (std::size_t i = 0; i < a.plugin_attributes.size(); ++i) {
        a.plugin_attributes[i].package_id = "fx.bench." + std::to_string(i);
    }
    a.frame.voice_mixer_expanded = true;
    a.settings.auto_follow = true;
    a.transport.playing = true;
    a.transport.play_anchor = app::PlayAnchor{.seconds = 0.0, .instant = std::nullopt};
}

struct Bench {
    DataFolder folder;
    velmora::ui_testing::FakePlatform platform;
    BenchClock clock;
    std::unique_ptr<app::VelmoraApp> app;
    velmora::ui_testing::HeadlessUi ui;
    std::optional<AppFrame> window;
    std::optional<velmora::ui_testing::HeadlessWindowLoop> loop;

    explicit Bench(EditorMode mode, float width = 1280.0f, bool more_open = false) {
        velmora::playback::testing::FakeScript script;
        script.devices = {velmora::playback::AudioDevice{"Speakers", true, false}};
        script.default_device = 0;
        app::AppServices services{
            velmora::platform::PlatformServices{platform.window, platform.clipboard,
                                                platform.textures, platform.launcher, clock,
                                                platform.repaint},
            std::make_shared<velmora::playback::testing::FakeBackend>(script),
            [](const velmora::workers::IoJob&, velmora::workers::IoJobContext&) {
                return velmora::workers::IoResult{velmora::workers::Cancelled{}};
            },
            [](velmora::discord_presence::PresenceMode) {
                return std::optional<velmora::discord_presence::DiscordPresence>();
            },
            app::embedded_demo_midi(),
            std::nullopt,
        };
        app = app::VelmoraApp::with_settings(
            velmora::settings::defaults_for(velmora::paths::AppPaths::discover(), 1), std::nullopt,
            std::move(services));
        // Start-up opens the setup window without a runtime; it would lie
        // over the panels and take the pointer.
        app->panels.show_setup = false;
        fill_song(*app);
        // The rows are given: no phone orchestration runs.
        app->edit = {};
        app->edit.phone_rows_stale = true;
        app->editor_mode = mode;
        if (mode == EditorMode::Timing) {
            velmora::render_data::EngineTimingTrack track;
            for (const velmora::sinsy::PhoneEvent& p : app->previews.phone_rows) {
                velmora::render_data::EnginePhoneTiming timing;
                timing.phoneme = p.phone;
                timing.start_100ns = p.start_100ns;
                timing.end_100ns = p.end_100ns;
                track.phones.push_back(std::move(timing));
            }
            app->previews.engine_timing = std::move(track);
            app->previews.engine_timing_track = "voice-1";
        } else if (mode == EditorMode::Pitch) {
            // 1,000 steps of 240 ticks at 120 bpm: 250 s, one frame each 5 ms.
            velmora::render_data::RenderedF0 curve;
            curve.hz = std::vector<float>(50'000, 220.0f);
            app->previews.f0_vis = std::move(curve);
            app->previews.f0_vis_track = "voice-1";
        }
        ui.set_display_size(ImVec2(width, 800.0f));
        window.emplace(*app);
        loop.emplace(ui, platform, *window);
        if (more_open) {
            // The menu opens from its button, found by its probe.
            step();
            step();
            if (const velmora::foundation::ProbedItem* more = ui.probe("action_bar.more")) {
                ui.click(more->rect.centre());
                ui.move(ImVec2(1.0f, 799.0f));
            }
        }
        ui.detach_instruments();
        // The first frames measure the panels.
        for (int i = 0; i < 3; ++i) {
            step();
        }
    }

    void step() {
        clock.advance(kFrame);
        platform.repaint.after_requests.clear();
        ui.frame();
    }
};

void frame_case(benchmark::State& st, EditorMode mode) {
    Bench b(mode);
    for (auto _ : st) {
        b.step();
    }
    st.counters["app_frame_ms"] = b.app->frame.frame_ms.last().value_or(0.0f);
}

void BM_FramePlan(benchmark::State& st) {
    frame_case(st, EditorMode::Plan);
}
BENCHMARK(BM_FramePlan)->Unit(benchmark::kMicrosecond);

void BM_FrameTiming(benchmark::State& st) {
    frame_case(st, EditorMode::Timing);
}
BENCHMARK(BM_FrameTiming)->Unit(benchmark::kMicrosecond);

void BM_FrameTimingNarrowMore(benchmark::State& st) {
    Bench b(EditorMode::Timing, 850.0f, true);
    for (auto _ : st) {
        b.step();
    }
    st.counters["app_frame_ms"] = b.app->frame.frame_ms.last().value_or(0.0f);
    st.counters["more_open"] =
        ImGui::IsPopupOpen(ImGuiID{0}, ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)
            ? 1.0
            : 0.0;
}
BENCHMARK(BM_FrameTimingNarrowMore)->Unit(benchmark::kMicrosecond);

void BM_FrameTimingDrag(benchmark::State& st) {
    Bench b(EditorMode::Timing);
    // The piano roll's area in the central panel, and a boundary in its middle.
    const velmora::foundation::Rect central = b.app->frame.layout.central;
    const velmora::foundation::Rect area{
        ImVec2(central.min.x + mw::kCentralMargins.x, central.min.y + mw::kCentralMargins.y),
        ImVec2(central.max.x - mw::kCentralMargins.x, central.max.y - mw::kCentralMargins.y)};
    const velmora::piano_roll::PianoRollLayout l =
        velmora::piano_roll::layout(area, EditorMode::Timing, false);
    const velmora::score::tempo_map::TempoConverter tempo(b.app->document->ppq,
                                                          b.app->document->tempo_map);
    std::vector<velmora::piano_roll::TimingBoundary> boundaries;
    velmora::piano_roll::collect_timing_boundaries(b.app->previews.phone_rows, tempo, l.grid.min.x,
                                                   l.grid.max.x, b.app->piano_roll.scroll_x,
                                                   b.app->piano_roll.px_per_tick, boundaries);
    if (boundaries.empty()) {
        st.SkipWithError("no timing boundary in view");
        return;
    }
    const ImVec2 from(boundaries[boundaries.size() / 2].x, l.grid.max.y - 10.0f);
    b.ui.move(from);
    b.ui.press();
    // Beyond the click travel of 8 points, the drag starts.
    b.ui.move(ImVec2(from.x + 12.0f, from.y));
    const auto holding = [&] {
        const auto& drag = b.app->piano_roll.drag;
        return drag && std::holds_alternative<velmora::piano_roll::drag::TimingShift>(*drag);
    };
    if (!holding()) {
        b.ui.release();
        st.SkipWithError("the press took no timing boundary");
        return;
    }
    float dx = 4.0f;
    for (auto _ : st) {
        b.clock.advance(kFrame);
        b.platform.repaint.after_requests.clear();
        b.ui.move(ImVec2(from.x + 8.0f + dx, from.y));
        dx = -dx;
    }
    st.counters["drag_held"] = holding() ? 1.0 : 0.0;
    st.counters["app_frame_ms"] = b.app->frame.frame_ms.last().value_or(0.0f);
    b.ui.release();
}
BENCHMARK(BM_FrameTimingDrag)->Unit(benchmark::kMicrosecond);

void BM_FramePitch(benchmark::State& st) {
    frame_case(st, EditorMode::Pitch);
}
BENCHMARK(BM_FramePitch)->Unit(benchmark::kMicrosecond);

void BM_EmptyFrame(benchmark::State& st) {
    Bench b(EditorMode::Plan);
    b.loop.reset();
    b.ui.set_host_window(false);
    b.ui.set_body({});
    for (auto _ : st) {
        b.ui.frame();
    }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

velmora::shell::FrameMsStats samples() {
    velmora::shell::FrameMsStats stats;
    std::uint32_t x = 12345;
    for (int i = 0; i < 2000; ++i) {
        x = x * 1664525u + 1013904223u;
        stats.record(i * 0.004, 1.0f + static_cast<float>(x >> 8) / 16777216.0f * 8.0f);
    }
    return stats;
}

void BM_FrameStatsSummary(benchmark::State& st) {
    const velmora::shell::FrameMsStats stats = samples();
    for (auto _ : st) {
        auto summary = stats.summary();
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_FrameStatsSummary)->Unit(benchmark::kMicrosecond);

void BM_ReferenceCopySort(benchmark::State& st) {
    const velmora::shell::FrameMsStats stats = samples();
    for (auto _ : st) {
        std::vector<float> copy;
        copy.reserve(stats.size());
        for (std::size_t i = 0; i < stats.size(); ++i) {
            copy.push_back(stats.ms_at(i));
        }
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_ReferenceCopySort)->Unit(benchmark::kMicrosecond);

}  // namespace
