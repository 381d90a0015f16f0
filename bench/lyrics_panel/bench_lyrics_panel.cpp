// The lyrics panel's frame, headless, on a song of 20,000 notes on 16 voices
// (1,250 on the active one): with a short text (Short), with 1 MiB of pasted
// lyrics (51 words of four letters to a line) while the pointer
// is elsewhere and the field is not being edited (Long), and the same with
// the field still focused for editing after the paste (LongFocused).
// Reference, in the same run: an empty frame (NewFrame and Render alone) in
// the same context. Target: each case's CPU time minus the reference's at
// most 4 ms (main.cpp prints it).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <imgui.h>

#include "velmora/lyrics_panel/testing/panel_host.hpp"
#include "velmora/score/document.hpp"
#include "velmora/ui_testing/headless_ui.hpp"

namespace {

namespace lp = velmora::lyrics_panel;
namespace score = velmora::score;

constexpr int kVoices = 16;
constexpr int kNotesPerVoice = 1250;

std::shared_ptr<score::ScoreDocument> big_song() {
    auto doc = std::make_shared<score::ScoreDocument>();
    const char* const lyrics[] = {"la", "ok", "yeah", "-", "hmm", "ma"};
    for (int voice = 0; voice < kVoices; ++voice) {
        for (int i = 0; i < kNotesPerVoice; ++i) {
            score::Note note;
            note.id = score::NoteId{doc->next_id++};
            note.start_tick = static_cast<std::uint32_t>(i * 240);
            note.end_tick = note.start_tick + 200;
            note.midi = static_cast<std::uint8_t>(48 + (i * 5 + voice * 7) % 24);
            note.channel = score::MidiChannel{static_cast<std::uint8_t>(voice)};
            note.lyric = lyrics[(i + voice) % std::size(lyrics)];
            doc->notes.push_back(note);
        }
    }
    doc->sort_notes();
    return doc;
}

// 1 MiB of lines of 51 words of four letters each, blanks between them.
std::string megabyte_of_lyrics() {
    const char* const words[] = {"mawa", "loti", "kenu", "sira", "bode"};
    std::string text;
    text.reserve((std::size_t{1} << 20) + 256);
    for (int line = 0; text.size() < (std::size_t{1} << 20); ++line) {
        for (int word = 0; word < 51; ++word) {
            text += words[(line + word) % std::size(words)];
            text += word == 50 ? '\n' : ' ';
        }
    }
    return text;
}

void BM_EmptyFrame(benchmark::State& state) {
    velmora::ui_testing::HeadlessUi ui;
    ui.detach_instruments();
    ui.set_host_window(false);
    ui.set_body({});
    for (auto _ : state) {
        ui.frame();
    }
}
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);

void frames(benchmark::State& state, std::string text, bool focused) {
    velmora::ui_testing::HeadlessUi ui;
    lp::testing::PanelHost panel(big_song());
    panel.text = std::move(text);
    ui.frame([&] { panel.draw(); });
    if (focused) {
        const velmora::foundation::ProbedItem* field = ui.probe("lyrics.text");
        if (field == nullptr) {
            state.SkipWithError("no text field");
            return;
        }
        ui.click(ImVec2(std::floor(field->rect.centre().x), std::floor(field->rect.centre().y)));
    }
    // The pointer elsewhere: below the panel.
    ui.move(ImVec2(640.0f, 780.0f));
    ui.detach_instruments();
    ui.frame();
    for (auto _ : state) {
        ui.frame();
    }
    state.counters["editing"] = ImGui::GetIO().WantTextInput ? 1.0 : 0.0;
}

void BM_Short(benchmark::State& state) {
    frames(state, "la li lo lu", false);
}
BENCHMARK(BM_Short)->Unit(benchmark::kMicrosecond);

void BM_Long(benchmark::State& state) {
    frames(state, megabyte_of_lyrics(), false);
}
BENCHMARK(BM_Long)->Unit(benchmark::kMicrosecond);

void BM_LongFocused(benchmark::State& state) {
    frames(state, megabyte_of_lyrics(), true);
}
BENCHMARK(BM_LongFocused)->Unit(benchmark::kMicrosecond);

}  // namespace
