// The editor program's render status strip, render log and developer tools,
// driven under scripts/with-xvfb with xdotool in a scratch data folder that
// holds the test language module, and read back from its probe file and the
// X clipboard (xclip). The cancel flow bakes through the real engine child.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "program_e2e.hpp"
#include "velmora/app/app_services.hpp"
#include "velmora/app/demo_song.hpp"
#include "velmora/engine/engine_launch.hpp"
#include "velmora/note_plan/plan_text.hpp"
#include "velmora/project/project_file.hpp"
#include "velmora/testlang/test_language.hpp"
#include "velmora/ui_testing/probe_file.hpp"
#include "velmora/ui_testing/program_driver.hpp"

namespace velmora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ui_testing::poll_until;

// What the render strip's task counter reads with no job on any lane.
constexpr std::string_view kIdle = "0 running \u00b7 0 queued";
// The engine child's start and the singer's load before the bake's passes
// take seconds of processor time in the test build, more on a busy machine.
constexpr auto kBakeLimit = 60s;
// The status line while the vocoder runs over the whole track.
constexpr std::string_view kVocoderPass = "Baking voice-1 \u00b7 vocoder \u00b7 full-track pass";

class LogAndDevToolsE2e : public testing::ProgramE2e {
  protected:
    void SetUp() override {
        testing::ProgramE2e::SetUp();
        auto installed = testlang::install(app_paths().plugins_dir());
        ASSERT_TRUE(installed) << installed.error().message();
    }

    // With the log window open: "Copy all", then the clipboard until
    // `holds` accepts its text.
    ::testing::AssertionResult copied_log_holds(
        const std::function<bool(const std::string&)>& holds) {
        if (const auto clicked = program->click("render_log.copy_all"); !clicked) {
            return ::testing::AssertionFailure() << clicked.error();
        }
        if (const auto copied = ui_testing::wait_clipboard(holds); !copied) {
            return ::testing::AssertionFailure() << copied.error();
        }
        return ::testing::AssertionSuccess();
    }
};

// The last line of a text, without its line end.
std::string last_line(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::string last;
    while (std::getline(in, line)) {
        if (!line.empty()) {
            last = line;
        }
    }
    return last;
}

TEST_F(LogAndDevToolsE2e, AStripClickOpensTheLog) {
    start();
    dismiss_setup();
    ASSERT_TRUE(ui_testing::succeeded(program->click("render_status.strip")));
    const auto log = program->wait("render_log.window");
    EXPECT_TRUE(log.has_value()) << log.error();
}

TEST_F(LogAndDevToolsE2e, F12ShowsTheToolsAndTheLogCopiesAnEvent) {
    start();
    dismiss_setup();
    program->keys("F12");
    const auto tools = program->wait("dev_tools.window");
    ASSERT_TRUE(tools.has_value()) << tools.error();
    EXPECT_EQ(tools->x, 12.0f);
    EXPECT_EQ(tools->y, 72.0f);
    // Its text is the frame timing line, once a frame was timed.
    std::optional<std::string> timing;
    EXPECT_TRUE(poll_until(
        [&] {
            const auto now = program->wait("dev_tools.window", std::nullopt, 1s);
            timing = now ? now->text : std::nullopt;
            return timing && timing->starts_with("ImGui ");
        },
        10s))
        << timing.value_or("(no text)");

    const std::string event = "hello /home/x/a/b/c/d.txt";
    ASSERT_TRUE(ui_testing::succeeded(program->click("debug.event")));
    program->type(event);
    const auto typed = program->wait("debug.event", event);
    ASSERT_TRUE(typed.has_value()) << typed.error();
    program->keys("Return");
    EXPECT_TRUE(ui_testing::succeeded(program->wait("debug.event", "")));

    // The debug window stands over the strip: its own "open log".
    ASSERT_TRUE(ui_testing::succeeded(program->click("debug.open_log")));
    ASSERT_TRUE(ui_testing::succeeded(program->wait("render_log.window")));
    const std::regex line(R"(^ *[0-9]+ms info hello /home/x/a/b/c/d\.txt$)");
    EXPECT_TRUE(copied_log_holds(
        [&](const std::string& copied) { return std::regex_match(last_line(copied), line); }));
}

// A song of five thousand notes, every one selected, with the developer
// tools open: the tools' selection row is one text of some thirty thousand
// bytes, and a tempo dragged in the action bar redraws it and the roll's
// overlays of every note. The program draws on.
TEST_F(LogAndDevToolsE2e, FiveThousandNotesWithTheToolsOpenSurviveATempoChange) {
    score::ScoreDocument doc;
    std::set<score::NoteId> every;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        doc.notes.push_back(score::Note{.id = score::NoteId{i + 1},
                                        .start_tick = i * 120,
                                        .end_tick = i * 120 + 120,
                                        .midi = 60,
                                        .channel = score::MidiChannel{1}});
        every.insert(score::NoteId{i + 1});
    }
    const auto plan = note_plan::plan_text(doc, every);
    ASSERT_TRUE(plan.has_value());
    start();
    dismiss_setup();
    ui_testing::set_clipboard_text(plan->text, folder.path());
    ASSERT_TRUE(poll_until([&] { return ui_testing::clipboard_text() == plan->text; }, 10s));
    // An empty voice, so nothing trims the paste.
    const auto voice = program->keys_until("alt+2", "status.summary", "Ch 2 · 0 notes · PPQ 480");
    ASSERT_TRUE(voice.has_value()) << voice.error();
    program->keys("ctrl+v");
    const auto pasted = program->wait("status.summary", "Ch 2 · 5000 notes · PPQ 480", 30s);
    ASSERT_TRUE(pasted.has_value()) << pasted.error();
    program->keys("ctrl+a F12");
    const auto tools = program->wait("dev_tools.window");
    ASSERT_TRUE(tools.has_value()) << tools.error();
    const auto field = program->settled("action_bar.tempo");
    ASSERT_TRUE(field.has_value()) << field.error();
    ASSERT_EQ(field->text, "BPM 100.0");
    const float x = field->x + 0.5f * field->w;
    const float y = field->y + 0.5f * field->h;
    program->press_at(x, y);
    for (int step = 1; step <= 10; ++step) {
        program->move_to(x + 2.0f * static_cast<float>(step), y);
        std::this_thread::sleep_for(50ms);
    }
    program->release();
    const bool changed = poll_until(
        [&] {
            const auto now = program->wait("action_bar.tempo", std::nullopt, 1s);
            return now && now->text && now->text != "BPM 100.0";
        },
        20s);
    EXPECT_TRUE(changed) << "the tempo stayed";
    EXPECT_FALSE(program->exit_within(2s).has_value()) << program->with_errors("the program ended");
    EXPECT_TRUE(ui_testing::succeeded(program->wait("dev_tools.window")));
}

// The demo song sung kRepeats times over on the realistic test voice, on
// one runtime thread: its vocoder pass over the whole track lasts seconds
// (the demo alone takes a sixth of a second at twelve threads, shorter than
// a click), so the bake runs long enough to be cancelled, and a second
// request kills the engine child. The timing preview waits longer than the
// test runs, so the bake is the one engine job.
class CancelE2e : public LogAndDevToolsE2e {
  protected:
    void SetUp() override {
        LogAndDevToolsE2e::SetUp();
        ASSERT_EQ(::setenv(engine::kEngineBinVariable.data(), QUORVANTEL_PROGRAM, 1), 0);
        ASSERT_NE(std::getenv(engine::kOrtLibVariable.data()), nullptr);
        const fs::path voice = app_paths().models_dir() / "realistic";
        fs::create_directories(voice.parent_path());
        fs::copy(fs::path(VELMORA_TESTVOICE_DIR) / "realistic", voice, fs::copy_options::recursive);
        fs::create_directories(app_paths().settings_path().parent_path());
        std::ofstream(app_paths().settings_path())
            << "(\n  default_model_path: \"" << voice.string()
            << "\",\n  timing_debounce_ms: 3600000,\n  cpu_workers: 1,\n)\n";
        ASSERT_TRUE(project::save(song(), long_song(), 1));
    }
    void TearDown() override {
        LogAndDevToolsE2e::TearDown();
        ::unsetenv(engine::kEngineBinVariable.data());
    }

    [[nodiscard]] fs::path song() const { return folder / "long.velmora"; }

    // The demo's notes, then the same again after each other.
    static score::ScoreDocument long_song() {
        score::ScoreDocument doc = demo_document(embedded_demo_midi()).document;
        const std::vector<score::Note> once = doc.notes;
        std::uint32_t length = 0;
        for (const score::Note& note : once) {
            length = std::max(length, note.end_tick);
        }
        for (std::uint32_t repeat = 1; repeat < kRepeats; ++repeat) {
            for (score::Note note : once) {
                note.id = score::NoteId{doc.next_id++};
                note.start_tick += repeat * length;
                note.end_tick += repeat * length;
                doc.notes.push_back(std::move(note));
            }
        }
        return doc;
    }

    static constexpr std::uint32_t kRepeats = 4;

    // A bake whose pass ended before the cancel was read stores its stem,
    // and the next bake would find it without singing: a new first lyric,
    // filled from the lyrics panel, makes the voice sing again.
    void change_first_lyric(int attempt) const {
        ASSERT_TRUE(ui_testing::succeeded(program->click("lyrics.clear")));
        ASSERT_TRUE(ui_testing::succeeded(program->wait("lyrics.text", "")));
        ASSERT_TRUE(ui_testing::succeeded(program->click("lyrics.text")));
        const std::string word = attempt % 2 == 0 ? "li" : "lu";
        program->type(word);
        const auto typed = program->wait("lyrics.text", word);
        ASSERT_TRUE(typed.has_value()) << typed.error();
        ASSERT_TRUE(ui_testing::succeeded(program->click("lyrics.fill_start")));
    }
};

TEST_F(CancelE2e, ASecondCancelForceStopsTheEngine) {
    start({song().string()});
    dismiss_setup();
    // Both clicks land in the vocoder's pass over the whole track, the
    // bake's longest model run: the engine reads a soft cancel only once a
    // run ends, and a hard cancel kills it in the middle. When the pass ends
    // before the second click, the bake may end and store the stem; the next
    // attempt sings a changed song.
    bool forced = false;
    for (int attempt = 1; attempt <= 3 && !forced; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        if (attempt > 1) {
            ASSERT_NO_FATAL_FAILURE(change_first_lyric(attempt));
        }
        program->keys("ctrl+Return");
        const auto pass = program->wait("status.line", kVocoderPass, kBakeLimit);
        ASSERT_TRUE(pass.has_value()) << pass.error();
        const auto cancel = program->wait("status.cancel", "Cancel");
        ASSERT_TRUE(cancel.has_value()) << cancel.error();
        ui_testing::click_probe(program->window(), *cancel);
        const auto soft = program->wait("status.line", "Cancelling render\u2026", 5s);
        const auto force = program->wait("status.cancel", "Force stop", 5s);
        if (soft && force) {
            ui_testing::click_probe(program->window(), *force);
            forced = program->wait("status.line", "Force stopping engine\u2026", 5s).has_value();
        }
        const auto stopped = program->wait("render_status.tasks", kIdle, 10s);
        ASSERT_TRUE(stopped.has_value()) << stopped.error();
    }
    EXPECT_TRUE(forced) << "every bake ended before its second cancel";

    // The log holds the engine child's own lines, under its targets (the
    // editor's side of the exchange writes under quorvantel::studio::ipc).
    ASSERT_TRUE(ui_testing::succeeded(program->click("render_status.strip")));
    ASSERT_TRUE(ui_testing::succeeded(program->wait("render_log.window")));
    // Matched at the line's start only: the standard library's matcher
    // recurses once per character, and the engine's lines for a long song
    // run to kilobytes.
    const std::regex engine_line(R"(^ *[0-9]+ms +[a-z]+ \[quorvantel(::onnx|::studio)?\] )");
    EXPECT_TRUE(copied_log_holds([&](const std::string& copied) {
        std::istringstream in(copied);
        for (std::string line; std::getline(in, line);) {
            if (std::regex_search(line, engine_line)) {
                return true;
            }
        }
        return false;
    }));
}

}  // namespace
}  // namespace velmora::app
