#pragma once

// The editor program driven as a person drives it, for the end-to-end tests
// of a whole session under scripts/with-xvfb: the program started in a data
// folder of the test's own with its probe file, its window found with
// xdotool, keys, typed text and clicks sent to it, its title read, the
// screen captured, and the program stopped by its id. Beside it the two
// outside parts a test stands in for: a PulseAudio server with a null sink
// (the sound card, played to in real time) and a scripted `zenity` on the
// PATH (a person answering file dialogs).

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/image/png.hpp"
#include "velmora/ui_testing/probe_file.hpp"

namespace velmora::ui_testing {

// A PulseAudio server of the test's own in `folder`, with one null sink at
// 48 kHz as its default sink; SDL's pulseaudio driver plays to it, and the
// sink takes the samples at the pace of a real card. Environment() names the
// server for the programs the test starts. Stopped by its id on
// destruction.
class NullAudioSink {
  public:
    explicit NullAudioSink(std::filesystem::path folder);
    ~NullAudioSink();
    NullAudioSink(const NullAudioSink&) = delete;
    NullAudioSink& operator=(const NullAudioSink&) = delete;

    // Starts the server and waits (at most `timeout`) for its socket; the
    // reason, with the server's log, when it did not come up.
    [[nodiscard]] std::expected<void, std::string> start(
        std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // SDL_AUDIODRIVER=pulseaudio and PULSE_SERVER for the server's socket.
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> environment() const;

  private:
    std::filesystem::path folder_;
    pid_t pid_ = -1;
};

// An executable `zenity` in `folder` that answers each call with the next
// line given to answer(): "cancel" exits 1 as a closed dialog does, any
// other line is printed as the chosen path (or the confirmed question) with
// status 0; with no answer left it exits 1. Every call's arguments are kept,
// one call a line.
class ScriptedZenity {
  public:
    explicit ScriptedZenity(std::filesystem::path folder);

    void answer(std::string_view line) const;
    // The arguments of each call so far, space-separated, one a call.
    [[nodiscard]] std::vector<std::string> calls() const;
    // The folder to put first on the PATH.
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

// The running program: started with the test's environment plus `env`, its
// standard error in `err_path`. A wait that fails gives its reason followed
// by the end of that standard error, where the program says why it did not
// get there.
class SessionProgram {
  public:
    SessionProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   std::filesystem::path probe_path, const std::filesystem::path& err_path);
    ~SessionProgram();
    SessionProgram(const SessionProgram&) = delete;
    SessionProgram& operator=(const SessionProgram&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }

    // Finds the program's window (xdotool search --sync --pid) and waits for
    // its first drawn frame (a probe file holding `ready_probe`).
    [[nodiscard]] std::expected<void, std::string> wait_window(std::string_view ready_probe,
                                                               std::chrono::milliseconds timeout);

    [[nodiscard]] const std::string& window() const { return window_; }
    [[nodiscard]] std::string title() const;

    // The probe record `name` once `holds` accepts it, read again and again
    // from the probe file for at most `timeout`; the reason, naming the last
    // record seen, when it never did. A text the record showed since the
    // last key, typed text or click counts too (the status line's, which a
    // later one may replace within a frame).
    [[nodiscard]] std::expected<ProbeRecord, std::string> wait_probe(
        std::string_view name, const std::function<bool(const ProbeRecord&)>& holds,
        std::chrono::milliseconds timeout) const;
    // The record `name` whose text contains `part`.
    [[nodiscard]] std::expected<ProbeRecord, std::string> wait_text(
        std::string_view name, std::string_view part, std::chrono::milliseconds timeout) const;
    // Once the probe file holds no record `name` (an item no longer drawn).
    [[nodiscard]] std::expected<void, std::string> wait_gone(
        std::string_view name, std::chrono::milliseconds timeout) const;
    // The record `name` as it is now.
    [[nodiscard]] std::optional<ProbeRecord> probe(std::string_view name) const;

    // A click at the centre of the record `name` once it is drawn and has
    // stopped moving (within `timeout`).
    [[nodiscard]] std::expected<void, std::string> click(
        std::string_view name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // A click at window point (x, y), with the modifier keys `held`
    // (xdotool names joined by '+', "ctrl") held around it when given.
    void click_at(float x, float y, std::string_view held = {}) const;
    // Puts the window above the others and gives it the keyboard: where two
    // programs' windows overlap, keys and clicks then reach this one.
    void raise() const;
    // Keys in xdotool's names ("ctrl+s", "Return"), to the focused window;
    // the modifiers of a chord are held around its key.
    void key(std::string_view keys) const;
    // Text typed into the focused field, UTF-8 included (xmodmap gives each
    // character outside ASCII a spare key first).
    void type(std::string_view text) const;

    // The root window's picture (import -window root), written to `png`.
    [[nodiscard]] std::expected<image::RgbaImage, std::string> screenshot(
        const std::filesystem::path& png) const;

    // Sends `signal`, then waits at most `limit` for the exit; the status
    // (128 + the signal for a killed program), or none while it still runs.
    std::optional<int> signal_and_wait(int signal, std::chrono::milliseconds limit);
    // Whether the program ended within `limit`, with its status.
    std::optional<int> exit_within(std::chrono::milliseconds limit);
    [[nodiscard]] bool running();

  private:
    // Takes the mark of the texts shown before an input (shown_mark).
    void mark_input() const;

    std::filesystem::path probe_path_;
    std::filesystem::path err_path_;
    pid_t pid_ = -1;
    std::string window_;
    mutable std::size_t mark_ = 0;
    // The characters given spare keys by type(), with their keycodes.
    mutable std::map<char32_t, int> mapped_;
    // The display's empty keycodes not yet given to a character.
    mutable std::vector<int> spare_keys_;
};

// A text's lines, each without its end.
[[nodiscard]] std::vector<std::string> text_lines(std::string_view text);

}  // namespace velmora::ui_testing
