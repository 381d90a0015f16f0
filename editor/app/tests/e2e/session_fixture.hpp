#pragma once

// What a whole session in the editor program runs over: a fresh data folder
// made ready to sing by velmora_run_folder (the runtime and the basic test
// voice installed by the setup's installers, lang.vi.test copied in), the
// real engine, a PulseAudio null sink as the sound card, a scripted zenity
// answering the file dialogs, and the program's probe file. Run under
// scripts/with-xvfb.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "velmora/main_window/window_title.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/settings/keymap.hpp"
#include "velmora/store/audio.hpp"
#include "velmora/test_support/scratch_folder.hpp"
#include "velmora/ui_testing/e2e_process.hpp"
#include "velmora/ui_testing/session_program.hpp"
#include "velmora/voice_rail/meter.hpp"

namespace velmora::app::session {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long the program may take to show its first frame, a bake of a short
// song to finish, and a quit to end: the sanitizer build checks for leaks
// on the way out, and every step runs beside other tests.
inline constexpr auto kStartLimit = 60s;
inline constexpr auto kBakeLimit = 60s;
inline constexpr auto kQuitLimit = 20s;

// Two notes, C and D sung "la", at 120 BPM: one second of song, as ABC
// for abc_midi.
inline constexpr std::string_view kTwoNoteTune =
    "X:1\n"
    "T:Velmora take\n"
    "M:4/4\n"
    "L:1/4\n"
    "Q:1/4=120\n"
    "K:C\n"
    "C D |\n"
    "w: la la\n";

// The xdotool name of an action's default chord: "ctrl+s", "Return".
inline std::string chord_keys(settings::KeyAction action) {
    const settings::DefaultChord& chord = settings::info(action).default_chord;
    std::string key(chord.key);
    if (key == "Enter") {
        key = "Return";
    } else if (key == "Space") {
        key = "space";
    } else if (key == "Esc") {
        key = "Escape";
    } else if (key.size() == 1) {
        key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    }
    std::string out;
    if (chord.ctrl) {
        out += "ctrl+";
    }
    if (chord.alt) {
        out += "alt+";
    }
    if (chord.shift) {
        out += "shift+";
    }
    return out + key;
}

class SessionFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"VELMORA_PORTABLE_DIR", "VELMORA_TEST_PROBE_OUT", "PATH",
                                 "QUORVANTEL_BIN", "SDL_AUDIODRIVER", "PULSE_SERVER"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(
                name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        set("VELMORA_PORTABLE_DIR", portable().string());
        set("VELMORA_TEST_PROBE_OUT", probes().string());
        set("QUORVANTEL_BIN", QUORVANTEL_PROGRAM);
        const char* path = std::getenv("PATH");
        set("PATH", zenity.folder().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
        auto sink = audio.start();
        ASSERT_TRUE(sink.has_value()) << sink.error();
        for (const auto& [name, value] : audio.environment()) {
            set(name.c_str(), value);
        }
        prepare_data_folder();
        // The pointer rests away from the window until a test moves it.
        (void)ui_testing::command_output("xdotool mousemove 1919 1079 2>/dev/null");
    }

    void TearDown() override {
        program.reset();
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    static void set(const char* name, const std::string& value) {
        ASSERT_EQ(::setenv(name, value.c_str(), 1), 0) << name;
    }

    // The data folder as `make run` makes it, with the basic test voice.
    void prepare_data_folder() const {
        const fs::path archives = fs::path(VELMORA_RUN_ARCHIVE_DIR) / "basic";
        const std::string command =
            std::string(VELMORA_RUN_FOLDER) + " --voice-archive " +
            (archives / "testvoice_basic.zip").string() + " --runtime-archive " +
            (archives / "onnxruntime.tgz").string() + " --language-module " +
            VELMORA_TESTLANG_PACKAGE + " > " + (folder / "run_folder.txt").string() + " 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0)
            << ui_testing::read_text(folder / "run_folder.txt");
    }

    [[nodiscard]] fs::path portable() const { return folder / "portable"; }
    [[nodiscard]] fs::path probes() const { return folder / "probes.jsonl"; }
    [[nodiscard]] fs::path workspace() const {
        return paths::AppPaths::discover().workspace_project_path();
    }

    // Starts the editor with `args` and waits for its first whole frame. A
    // start that names a project and had to start its window twice is
    // failed at once: whatever it shows then says nothing of the test.
    void start(const std::vector<std::string>& args = {}) {
        program.reset();
        ++starts_;
        program.emplace(VELMORA_PROGRAM, args, probes(), errors_path());
        auto shown = program->wait_window("status.line", kStartLimit);
        ASSERT_TRUE(shown.has_value()) << shown.error();
        const auto retried = ui_testing::retried_project_start(args, errors_path());
        ASSERT_FALSE(retried.has_value()) << *retried;
    }

    // The developer tools, whose probes report the running job and the
    // engine's cache hits and misses ("3↑ 1↓").
    void open_dev_tools() const {
        program->key(chord_keys(settings::KeyAction::DebugToggle));
        auto shown = program->wait_probe(
            "dev_tools.cache", [](const ui_testing::ProbeRecord&) { return true; }, 10s);
        ASSERT_TRUE(shown.has_value()) << shown.error();
    }

    // Once no job runs or waits on any lane (the render strip's task count).
    void wait_idle(std::chrono::milliseconds limit = kBakeLimit) const {
        auto idle = program->wait_text("render_status.tasks", "0 running \u00b7 0 queued", limit);
        ASSERT_TRUE(idle.has_value()) << idle.error();
    }

    // The standard error of the latest start, and its file.
    [[nodiscard]] std::string errors() const { return ui_testing::read_text(errors_path()); }
    [[nodiscard]] fs::path errors_path() const {
        return folder / ("err" + std::to_string(starts_) + ".txt");
    }

    // The status line once it contains `part`, or once it showed such a text
    // since the test's last input: a later one may take its place within a
    // frame (a preview finishing), before the probe file is read.
    void expect_status(std::string_view part, std::chrono::milliseconds limit) const {
        auto line = program->wait_text("status.line", part, limit);
        ASSERT_TRUE(line.has_value()) << line.error();
    }

    // Once the window's title names `file` with nothing unsaved: the project
    // opened or saved there. The title stays, where the status line's
    // "Opened …" or "Saved …" may give way to a preview's text within a
    // frame on a loaded machine.
    void expect_title(const fs::path& file, std::chrono::milliseconds limit) const {
        expect_title(main_window::window_title(file.filename().string(), false), limit);
    }

    // Once the window's title is `wanted`.
    void expect_title(const std::string& wanted, std::chrono::milliseconds limit) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (program->title() != wanted && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        ASSERT_EQ(program->title(), wanted);
    }

    // A click on a probed item, failing the test when it never shows.
    void click(std::string_view name) const {
        auto clicked = program->click(name);
        ASSERT_TRUE(clicked.has_value()) << clicked.error();
    }

    // Opens the menu `menu` of the strip and clicks its entry `entry`;
    // `submenu` is hovered on the way when given.
    void menu(std::string_view menu, std::string_view entry,
              std::optional<std::string_view> submenu = std::nullopt) const {
        click("menustrip." + std::string(menu));
        std::string owner(menu);
        if (submenu) {
            auto item = program->wait_probe(
                "menustrip." + owner + "." + std::string(*submenu),
                [](const ui_testing::ProbeRecord&) { return true; }, 10s);
            ASSERT_TRUE(item.has_value()) << item.error();
            program->click_at(item->x + 0.5f * item->w, item->y + 0.5f * item->h);
            owner = *submenu;
        }
        click("menustrip." + owner + "." + std::string(entry));
    }

    // Play from where the playhead stands: the clock moves, the bottom
    // segment of voice card `card`'s meter lights, and playing stops by
    // itself: the play button offers Play again. (The status line's
    // "Playback finished" may give way to a preview's "Pitch FX ready"
    // within a frame, before a test polling on a loaded machine reads it;
    // the caller checks that the clock stopped at the end.)
    void play_to_the_end(int card) const {
        const auto idle = program->probe("action_bar.time");
        ASSERT_TRUE(idle.has_value());
        auto meter = program->probe("card." + std::to_string(card) + ".meter");
        ASSERT_TRUE(meter.has_value());
        const foundation::Rect bottom = voice_rail::segment_rect(meter->rect(), 0);
        const int x = int(bottom.centre().x);
        const int y = int(bottom.centre().y);
        const auto bottom_pixel = [&](const image::RgbaImage& picture) {
            return ui_testing::pixel_at(picture, x, y);
        };
        // The unlit segment, blended over the strip, once it stays as it is:
        // a sound just heard may still fade from it.
        auto silent = ui_testing::settled_at(
            [&] { return program->screenshot(folder / "silent.png"); }, x, y);
        ASSERT_TRUE(silent.has_value()) << silent.error();
        const foundation::Rgba dark = bottom_pixel(*silent);
        program->key(chord_keys(settings::KeyAction::PlayPause));
        auto moving = program->wait_probe(
            "action_bar.time",
            [&](const ui_testing::ProbeRecord& r) { return r.text && r.text != idle->text; }, 10s);
        ASSERT_TRUE(moving.has_value()) << moving.error();
        bool lit = false;
        for (int shot = 0; shot < 20 && !lit; ++shot) {
            auto picture = program->screenshot(folder / "playing.png");
            ASSERT_TRUE(picture.has_value()) << picture.error();
            const foundation::Rgba now = bottom_pixel(*picture);
            lit = std::abs(int{now.r} - int{dark.r}) + std::abs(int{now.g} - int{dark.g}) +
                      std::abs(int{now.b} - int{dark.b}) >
                  60;
        }
        EXPECT_TRUE(lit) << "the meter stayed dark while the song played";
        auto stopped = program->wait_probe(
            "action_bar.play", [](const ui_testing::ProbeRecord& r) { return r.text == "Play"; },
            30s);
        ASSERT_TRUE(stopped.has_value()) << stopped.error();
    }

    // Once the voice rail shows the card of `channel` exactly when `shown`.
    void expect_card(int channel, bool shown) const {
        const std::string name = "card." + std::to_string(channel) + ".portrait";
        if (shown) {
            auto card = program->wait_probe(
                name, [](const ui_testing::ProbeRecord&) { return true; }, 30s);
            ASSERT_TRUE(card.has_value()) << card.error();
        } else {
            auto gone = program->wait_gone(name, 10s);
            ASSERT_TRUE(gone.has_value()) << gone.error();
        }
    }

    // The editor started again on `song`, once the card of its Voice 2 shows
    // and no job runs.
    void start_on_voice_2_of(const fs::path& song) {
        program.reset();
        start({song.string()});
        ASSERT_NO_FATAL_FAILURE(expect_card(1, true));
        ASSERT_NO_FATAL_FAILURE(wait_idle());
    }

    // File › Import / export › Import score… of `score`, then the import
    // dialog's Import, until the status row's summary holds `notes` (such as
    // " 2 notes"): a preview's status text may take the place of the
    // import's. On a loaded machine the dialog may still move after a
    // quarter second without a frame, so a click it did not take is made
    // again.
    void import_score(const fs::path& score, std::string_view notes) const {
        zenity.answer(score.string());
        ASSERT_NO_FATAL_FAILURE(menu("file", "import_score", "import_export"));
        ASSERT_NO_FATAL_FAILURE(click("import.import"));
        for (int again = 0; again < 3 && !program->wait_gone("import.import", 5s); ++again) {
            ASSERT_NO_FATAL_FAILURE(click("import.import"));
        }
        auto imported = program->wait_probe(
            "status.summary",
            [&](const ui_testing::ProbeRecord& r) { return r.text && r.text->contains(notes); },
            30s);
        ASSERT_TRUE(imported.has_value()) << imported.error();
    }

    // `abc` as a MIDI file `name`.mid, made by abc2midi.
    [[nodiscard]] fs::path abc_midi(std::string_view abc, std::string_view name) const {
        const fs::path source = folder / (std::string(name) + ".abc");
        std::ofstream(source) << abc;
        fs::path mid = folder / (std::string(name) + ".mid");
        const fs::path log = folder / (std::string(name) + ".abc2midi.txt");
        const std::string command =
            "abc2midi " + source.string() + " -o " + mid.string() + " > " + log.string() + " 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << ui_testing::read_text(log);
        EXPECT_TRUE(fs::is_regular_file(mid));
        return mid;
    }

    // The active voice exported through File › Import / export › Export
    // active stem… into a fresh folder chosen in the dialog, read back.
    void export_active_stem(store::DecodedWav& stem) const {
        const fs::path out = folder / ("export" + std::to_string(++exports_));
        fs::create_directories(out);
        zenity.answer((out / "voice.wav").string());
        ASSERT_NO_FATAL_FAILURE(menu("file", "export_active_stem", "import_export"));
        ASSERT_NO_FATAL_FAILURE(expect_status("Exported 1 mono voice stem(s)", kBakeLimit));
        std::vector<fs::path> wavs;
        for (const auto& entry : fs::directory_iterator(out)) {
            if (entry.path().extension() == ".wav") {
                wavs.push_back(entry.path());
            }
        }
        ASSERT_EQ(wavs.size(), 1u);
        auto wav = store::decode_wav(wavs[0]);
        ASSERT_TRUE(wav.has_value()) << wav.error().display();
        stem = std::move(*wav);
    }

    // Types `text` into the focused field whose probe `field` reports its
    // text, word by word: xdotool types a character outside the keyboard's
    // map by remapping a spare key, which a busy program may read after the
    // map moved on, so a word that did not arrive whole is erased back to
    // what did and typed again (three tries).
    void type_into(std::string_view field, std::string_view text) const {
        std::string want;
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t end = text.find(' ', from);
            end = end == std::string_view::npos ? text.size() : end + 1;
            const std::string word(text.substr(from, end - from));
            from = end;
            bool arrived = false;
            for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
                const std::string now =
                    program->probe(field).value_or(ui_testing::ProbeRecord{}).text.value_or("");
                // Erase what differs from the text typed so far.
                std::size_t same = 0;
                while (same < now.size() && same < want.size() && now[same] == want[same]) {
                    ++same;
                }
                while (same > 0 && (static_cast<unsigned char>(now[same]) & 0xC0) == 0x80) {
                    --same;
                }
                std::size_t extra = 0;
                for (std::size_t i = same; i < now.size(); ++i) {
                    extra += (static_cast<unsigned char>(now[i]) & 0xC0) != 0x80 ? 1 : 0;
                }
                for (std::size_t i = 0; i < extra; ++i) {
                    program->key("BackSpace");
                }
                program->type(std::string_view(want).substr(same));
                program->type(word);
                arrived =
                    program
                        ->wait_probe(
                            field,
                            [&](const ui_testing::ProbeRecord& r) { return r.text == want + word; },
                            10s)
                        .has_value();
            }
            ASSERT_TRUE(arrived)
                << "\"" << word << "\" did not arrive in " << field << ": \""
                << program->probe(field).value_or(ui_testing::ProbeRecord{}).text.value_or("")
                << "\"";
            want += word;
        }
    }

    test_support::ScratchFolder folder;
    ui_testing::NullAudioSink audio{folder / "pulse"};
    ui_testing::ScriptedZenity zenity{folder / "zenity"};
    std::optional<ui_testing::SessionProgram> program;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    int starts_ = 0;
    mutable int exports_ = 0;
};

}  // namespace velmora::app::session
