/*
 * Starts a program as a child process and drives it as a user would, with xdotool for input and
 * the program's probe file for what it shows. ready() must succeed before any input is sent,
 * because it finds the window that the input calls name. Most inputs first note how far the shown
 * texts have come, so a later wait also accepts a text that appeared after the input and was
 * replaced. Errors pass through with_errors together with the program's error file.
 */
#include "velmora/ui_testing/program_driver.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "velmora/ui_testing/e2e_process.hpp"

namespace velmora::ui_testing {

namespace {

constexpr std::chrono::milliseconds kPollStep{50};
// Time for the frames a click or key causes, before the next input.
constexpr std::chrono::milliseconds kSettle{150};

std::string xdotool(const std::string& args) {
    return command_output("xdotool " + args + " 2>/dev/null");
}

}  // namespace

// The condition is tested before the clock, so it runs at least once, and the wait can pass the
// timeout by a poll step plus the time the condition takes.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

ProgramDriver::ProgramDriver(const std::filesystem::path& program,
                             const std::vector<std::string>& args, std::filesystem::path probes,
                             std::filesystem::path err)
    : probes_(std::move(probes)), err_(std::move(err)) {
    // Records left by an earlier run would satisfy ready() before this program has drawn anything.
    // The file may well not exist, so the error is ignored.
    std::error_code ignored;
    std::filesystem::remove(probes_, ignored);
    pid_ = start_program(program, args, err_);
}

// Kills the program without asking it to close, then waits so that no zombie is left. After
// exit_within has collected the exit, pid_ is -1 and nothing is signalled.
ProgramDriver::~ProgramDriver() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        (void)wait_exit(pid_);
    }
}

// Waits for a window, then for the item `first`, then gives the window the keyboard focus. Each of
// the two waits has the full start limit, so a failure can take twice as long.
std::expected<void, std::string> ProgramDriver::ready(std::string_view first) {
    if (pid_ <= 0) {
        return std::unexpected(with_errors("the program did not start"));
    }
    window_ = window_of(pid_, kStartLimit);
    if (window_.empty()) {
        return std::unexpected(with_errors("no window showed"));
    }
    if (auto shown = wait(first, std::nullopt, kStartLimit); !shown) {
        return std::unexpected(shown.error());
    }
    (void)xdotool("windowfocus --sync " + window_);
    return {};
}

std::expected<ProbeRecord, std::string> ProgramDriver::wait(
    std::string_view name, std::optional<std::string_view> text,
    std::chrono::milliseconds timeout) const {
    auto found = wait_for_probe(probes_, name, text, timeout, mark_);
    if (!found) {
        return std::unexpected(with_errors(found.error()));
    }
    return found;
}

// Must run before the input is sent: texts the input causes then have ordinals at or above the
// mark. If the file can't be read, the old mark stays.
void ProgramDriver::mark_input() const {
    if (auto records = read_probe_file(probes_)) {
        mark_ = shown_mark(*records);
    }
}

std::expected<void, std::string> ProgramDriver::wait_gone(std::string_view name,
                                                          std::chrono::milliseconds timeout) const {
    auto gone = poll_gone(probes_, name, timeout);
    if (!gone) {
        return std::unexpected(with_errors(gone.error()));
    }
    return {};
}

// An unreadable file gives an empty list, which looks the same as a program that draws no items.
std::vector<ProbeRecord> ProgramDriver::records() const {
    auto records = read_probe_file(probes_);
    return records ? std::move(*records) : std::vector<ProbeRecord>{};
}

// Returns once two reads in a row, kSettle apart, give the same box. An item that keeps moving is
// returned as last seen after 20 rounds, about 3 seconds of pauses.
std::expected<ProbeRecord, std::string> ProgramDriver::settled(std::string_view name) const {
    auto record = wait(name);
    // A window that just opened is placed and sized over its first frames.
    for (int i = 0; record && i < 20; ++i) {
        std::this_thread::sleep_for(kSettle);
        auto again = wait(name);
        if (!again || (again->x == record->x && again->y == record->y && again->w == record->w &&
                       again->h == record->h)) {
            return again;
        }
        record = std::move(again);
    }
    return record;
}

// The record returned is the item as it was before the click, so wait again to see the effect.
std::expected<ProbeRecord, std::string> ProgramDriver::click(std::string_view name) {
    auto record = settled(name);
    if (record) {
        mark_input();
        click_probe(window_, *record);
        std::this_thread::sleep_for(kSettle);
    }
    return record;
}

// Presses the keys up to three times, waiting 3 seconds for the text after each. The keys should
// bear repeating, since a slow program may get them again before it has shown the effect of the
// first press.
std::expected<ProbeRecord, std::string> ProgramDriver::keys_until(const std::string& names,
                                                                  std::string_view name,
                                                                  std::string_view text) {
    std::expected<ProbeRecord, std::string> shown = std::unexpected("not pressed");
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        keys(names);
        shown = wait(name, text, std::chrono::seconds(3));
    }
    return shown;
}

// click_probe aims at the middle of a record, so the point is hit only with width and height at
// zero.
void ProgramDriver::click_at(float x, float y, int button) const {
    mark_input();
    ProbeRecord at;
    at.x = x;
    at.y = y;
    click_probe(window_, at, 1.0f, button);
    std::this_thread::sleep_for(kSettle);
}

// Stops halfway, so the program sees motion while the button is held: from (0, 0) to (100, 40) it
// passes (50, 20). The pauses give it time to draw between the steps.
void ProgramDriver::drag(float from_x, float from_y, float to_x, float to_y) const {
    mark_input();
    const auto point = [](float v) { return static_cast<long>(v); };
    (void)xdotool(fmt::format(
        "mousemove --window {0} {1} {2} sleep 0.2 mousedown 1 sleep 0.2 mousemove --window {0} "
        "{3} {4} sleep 0.1 mousemove --window {0} {5} {6} sleep 0.2 mouseup 1",
        window_, point(from_x), point(from_y), point(0.5f * (from_x + to_x)),
        point(0.5f * (from_y + to_y)), point(to_x), point(to_y)));
    std::this_thread::sleep_for(kSettle);
}

// Leaves the button down; release() must follow to end the press.
void ProgramDriver::press_at(float x, float y) const {
    mark_input();
    (void)xdotool(fmt::format("mousemove --window {} {} {} sleep 0.2 mousedown 1", window_,
                              static_cast<long>(x), static_cast<long>(y)));
    std::this_thread::sleep_for(kSettle);
}

// Neither marks nor settles, so during a held press the texts still count from press_at.
void ProgramDriver::move_to(float x, float y) const {
    (void)xdotool(fmt::format("mousemove --window {} {} {}", window_, static_cast<long>(x),
                              static_cast<long>(y)));
}

void ProgramDriver::release() const {
    (void)xdotool("mouseup 1");
    std::this_thread::sleep_for(kSettle);
}

// Takes chords separated by spaces, each with its parts joined by "+", and sends them all in one
// xdotool call.
void ProgramDriver::keys(const std::string& names, int delay_ms) const {
    mark_input();
    (void)xdotool(fmt::format("windowfocus --sync {}", window_));
    // Each chord's modifiers go down a moment before its key and come up
    // after it, so that a busy program sees them held in the key's frame.
    std::string script;
    std::istringstream chords(names);
    for (std::string chord; chords >> chord;) {
        std::vector<std::string> parts;
        for (std::size_t start = 0;;) {
            const std::size_t plus = chord.find('+', start);
            // At the last part `plus` is npos, and the huge length makes substr take all that is
            // left.
            parts.push_back(chord.substr(start, plus - start));
            if (plus == std::string::npos) {
                break;
            }
            start = plus + 1;
        }
        const std::string key = parts.back();
        parts.pop_back();
        for (const std::string& mod : parts) {
            script += fmt::format(" keydown {}", mod);
        }
        // "ctrl+s" becomes "keydown ctrl sleep 0.05 key s sleep 0.05 keyup ctrl", while a plain
        // "a" is just "key a".
        script += parts.empty() ? fmt::format(" key {}", key)
                                : fmt::format(" sleep 0.05 key {} sleep 0.05", key);
        for (auto mod = parts.rbegin(); mod != parts.rend(); ++mod) {
            script += fmt::format(" keyup {}", *mod);
        }
        script += fmt::format(" sleep {}", static_cast<double>(delay_ms) / 1000.0);
    }
    (void)xdotool(script);
    std::this_thread::sleep_for(kSettle);
}

// The text is quoted for the shell, and "--" keeps one that starts with a dash from being read as
// an option.
void ProgramDriver::type(const std::string& text) const {
    mark_input();
    (void)xdotool(fmt::format("type --delay 60 -- {}", shell_word(text)));
    std::this_thread::sleep_for(kSettle);
}

// Screen coordinates, not the window's: the bottom right pixel of a 1920 by 1080 screen.
void ProgramDriver::park_pointer() {
    (void)xdotool("mousemove 1919 1079");
}

// Presses "Later" if the setup window shows it, and otherwise clicks the given point. A setup
// window without "Later" is an error.
std::expected<void, std::string> ProgramDriver::dismiss_setup(float close_x, float close_y) {
    const std::vector<ProbeRecord> now = records();
    if (find_probe(now, "setup.later") != nullptr) {
        // A press while the window is still being placed may miss.
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (auto clicked = click("setup.later"); !clicked) {
                // The click also fails if an earlier press worked late and the item has gone
                // meanwhile, so being gone counts as success here.
                return wait_gone("setup.later", std::chrono::seconds(1))
                           ? std::expected<void, std::string>{}
                           : std::unexpected(clicked.error());
            }
            if (wait_gone("setup.later", std::chrono::seconds(3))) {
                return {};
            }
        }
        return std::unexpected(with_errors("the setup window stayed open after \"Later\""));
    }
    if (find_probe(now, "setup.window") != nullptr) {
        return std::unexpected(with_errors("the setup window shows no \"Later\""));
    }
    // The frame without a body: its title bar's close button.
    click_at(close_x, close_y);
    return {};
}

std::expected<image::RgbaImage, std::string> ProgramDriver::grab(
    const std::filesystem::path& png) const {
    std::error_code ignored;
    // Without this, a failed capture would return the picture of an earlier grab.
    std::filesystem::remove(png, ignored);
    (void)command_output("import -window " + window_ + " " + shell_word(png.string()) +
                         " 2>/dev/null");
    return read_png(png);
}

// Returns nothing if the program still runs at the limit, or if its exit was already collected by
// an earlier call.
std::optional<int> ProgramDriver::exit_within(std::chrono::milliseconds limit) {
    std::optional<int> status;
    (void)poll_until(
        [&] {
            int raw = 0;
            if (pid_ > 0 && ::waitpid(pid_, &raw, WNOHANG) == pid_) {
                // The system may give a collected pid to another process, so it is forgotten
                // before the destructor could signal it.
                pid_ = -1;
                // Death by a signal is reported as a shell does: SIGKILL, 9, gives 137.
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            return status.has_value();
        },
        limit);
    return status;
}

std::string ProgramDriver::with_errors(std::string_view reason) const {
    return ui_testing::with_errors(reason, err_);
}

std::string clipboard_text() {
    return command_output("xclip -o -selection clipboard 2>/dev/null");
}

// On a timeout the error carries the text read last, to show what the clipboard held instead.
std::expected<std::string, std::string> wait_clipboard(
    const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds timeout) {
    std::string copied;
    if (poll_until(
            [&] {
                copied = clipboard_text();
                return holds(copied);
            },
            timeout)) {
        return copied;
    }
    return std::unexpected("clipboard: " + copied);
}

void set_clipboard_text(const std::string& text, const std::filesystem::path& folder) {
    const std::filesystem::path file = folder / "clipboard.txt";
    // The temporary stream closes at the end of this statement, so the text is on file before
    // xclip opens it. Binary mode keeps its bytes as they are.
    std::ofstream(file, std::ios::binary) << text;
    // xclip stays behind to serve the selection: its output goes nowhere, so
    // the call returns at once.
    (void)command_output("xclip -selection clipboard -i " + shell_word(file.string()) +
                         " >/dev/null 2>&1");
}

}  // namespace velmora::ui_testing
