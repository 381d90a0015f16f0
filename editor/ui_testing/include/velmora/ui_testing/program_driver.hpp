#pragma once

// A running editor program that an end-to-end test drives like a user: keys
// and clicks sent with xdotool to its window on $DISPLAY, its state read from
// the probe file it writes (VELMORA_TEST_PROBE_OUT, set by the caller with
// the data folder). Every wait is a bounded poll for a condition; one that
// fails gives its reason followed by the end of the program's standard
// error (with_errors), where the program says why it did not get there.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/foundation/rgba.hpp"
#include "velmora/image/png.hpp"
#include "velmora/ui_testing/probe_file.hpp"

namespace velmora::ui_testing {

// How long a quit may take: the sanitizer build checks for leaks on the way
// out, which symbolizes stacks and takes seconds on a busy machine.
inline constexpr std::chrono::seconds kQuitLimit{20};
// How long start-up may take to the first probed frame in the test build.
inline constexpr std::chrono::seconds kStartLimit{30};

// Calls `done` every 50 ms until it holds or `timeout` passes; whether it
// held.
[[nodiscard]] bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

class ProgramDriver {
  public:
    // Starts `program` with `args`, its standard error in `err`; `probes` is
    // the file its probe hook writes.
    ProgramDriver(const std::filesystem::path& program, const std::vector<std::string>& args,
                  std::filesystem::path probes, std::filesystem::path err);
    // Kills the program if it still runs.
    ~ProgramDriver();
    ProgramDriver(const ProgramDriver&) = delete;
    ProgramDriver& operator=(const ProgramDriver&) = delete;

    // Waits for the window and the first probed frame (the record `first`),
    // then gives the window the keyboard focus; the reason when either does
    // not show within kStartLimit.
    [[nodiscard]] std::expected<void, std::string> ready(std::string_view first = "menustrip.file");

    // The record `name` (with the visible text `text` when given) once the
    // probe file holds it, or holds it among the texts `name` showed since
    // the last key, text or click (shown_since: the status line's, which a
    // later text may replace within a frame).
    [[nodiscard]] std::expected<ProbeRecord, std::string> wait(
        std::string_view name, std::optional<std::string_view> text = std::nullopt,
        std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Once the probe file stops holding `name` (within `timeout`).
    [[nodiscard]] std::expected<void, std::string> wait_gone(
        std::string_view name, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // The current records; empty when the file cannot be read.
    [[nodiscard]] std::vector<ProbeRecord> records() const;

    // The record `name` once its rectangle stays the same from one read to
    // the next.
    [[nodiscard]] std::expected<ProbeRecord, std::string> settled(std::string_view name) const;
    // Waits for `name` to settle and clicks the centre of its rectangle; the
    // reason when it does not show.
    [[nodiscard]] std::expected<ProbeRecord, std::string> click(std::string_view name);
    // Keys whose effect repeats harmlessly, sent again (up to three times)
    // until the record `name` shows `text`.
    [[nodiscard]] std::expected<ProbeRecord, std::string> keys_until(const std::string& names,
                                                                     std::string_view name,
                                                                     std::string_view text);
    // A click at window coordinates, the pointer resting there first; X
    // button 1 is the primary, 3 the secondary.
    void click_at(float x, float y, int button = 1) const;
    // A press at `from`, moves to `to`, and the release there.
    void drag(float from_x, float from_y, float to_x, float to_y) const;
    // The parts of a drag that a test paces itself, reading the probes
    // between moves: the primary button pressed at a window point, the
    // pointer moved with it held, and the release where it rests.
    void press_at(float x, float y) const;
    void move_to(float x, float y) const;
    void release() const;
    // Chords of xdotool key names ("ctrl+q", "Escape"), `delay_ms` apart,
    // to the window.
    void keys(const std::string& names, int delay_ms = 100) const;
    // Text typed into the focused field.
    void type(const std::string& text) const;
    // Moves the pointer out of the window.
    static void park_pointer();

    // Closes the first-run setup window when it is open: "Later" when its
    // body draws one, else the frame's own close button at the window's
    // default place (`close_x`, `close_y`, from a headless run).
    [[nodiscard]] std::expected<void, std::string> dismiss_setup(float close_x, float close_y);

    // The window's picture, grabbed with `import -window` into `png`.
    [[nodiscard]] std::expected<image::RgbaImage, std::string> grab(
        const std::filesystem::path& png) const;

    // The exit status once the program ends within `limit`.
    [[nodiscard]] std::optional<int> exit_within(std::chrono::milliseconds limit);
    [[nodiscard]] bool running() const { return pid_ > 0; }
    [[nodiscard]] const std::string& window() const { return window_; }
    // `reason`, then the end of what the program wrote to standard error so
    // far (ui_testing::with_errors).
    [[nodiscard]] std::string with_errors(std::string_view reason) const;

  private:
    // Takes the mark of the texts shown before an input (shown_mark).
    void mark_input() const;

    std::filesystem::path probes_;
    std::filesystem::path err_;
    pid_t pid_ = -1;
    std::string window_;
    mutable std::size_t mark_ = 0;
};

// The X clipboard's text, read with xclip; empty when it holds none.
[[nodiscard]] std::string clipboard_text();
// The clipboard's text once `holds` accepts it, read every 50 ms; after
// `timeout` the last text read, as the reason.
[[nodiscard]] std::expected<std::string, std::string> wait_clipboard(
    const std::function<bool(const std::string&)>& holds,
    std::chrono::milliseconds timeout = std::chrono::seconds(5));
// Makes xclip own the X clipboard with `text` (through a file in `folder`).
void set_clipboard_text(const std::string& text, const std::filesystem::path& folder);

}  // namespace velmora::ui_testing
