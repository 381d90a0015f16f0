/*
 * Runs a program as a child process and works it from outside as a user would, with xdotool for
 * input and the program's probe file for what it shows. wait_window has to succeed first, because
 * it finds the window_ that the input methods and title put into their commands. click, click_at,
 * key and type call mark_input before they send anything, and later waits hand that mark to
 * poll_probe. A pid_ above zero means a child not yet reaped. Beside this stand a private
 * PulseAudio server with a null sink and a scripted replacement for zenity.
 */
#include "velmora/ui_testing/session_program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>

#include "velmora/ui_testing/e2e_process.hpp"

extern char** environ;

namespace velmora::ui_testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The stream is a temporary, so it is flushed and closed when the statement ends and the file is
// complete before the caller starts anything that reads it.
void write_file(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The keycodes the display's keyboard map leaves without a symbol, highest
// first (xmodmap -pke prints "keycode N =" for those).
std::vector<int> unmapped_keycodes() {
    std::vector<int> out;
    for (const std::string& line : text_lines(command_output("xmodmap -pke 2>/dev/null"))) {
        int keycode = 0;
        char rest[2] = {};
        // The result counts the fields read. "keycode 8 =" fills just the number and gives 1, so
        // the key is spare; "keycode 9 = Escape" also fills rest and gives 2. One character is
        // enough to tell, hence %1s and room for it and the terminator.
        if (std::sscanf(line.c_str(), "keycode %d =%1s", &keycode, rest) == 1) {
            out.insert(out.begin(), keycode);
        }
    }
    return out;
}

}  // namespace

// Splits at newlines without keeping them. A final newline adds no empty line, but empty lines in
// between stay: "a\n\nb\n" gives "a", "" and "b", and empty text gives an empty list.
std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

NullAudioSink::NullAudioSink(fs::path folder) : folder_(std::move(folder)) {}

NullAudioSink::~NullAudioSink() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        (void)wait_exit(pid_);
    }
}

// Writes a startup script, spawns the server with it and polls until the native socket exists. A
// timeout leaves pid_ set, so the destructor still ends the server; the two other failures set it
// to -1 because no child remains to signal or reap.
std::expected<void, std::string> NullAudioSink::start(std::chrono::milliseconds timeout) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const fs::path socket = folder_ / "native";
    const fs::path script = folder_ / "default.pa";
    // The script takes the place of the server's default one, which -n keeps from loading.
    // Anonymous access lets a client connect without the cookie, which lies in this folder and not
    // in the client's own home.
    write_file(script, fmt::format("load-module module-native-protocol-unix auth-anonymous=1 "
                                   "socket={}\n"
                                   "load-module module-null-sink sink_name=test_null rate=48000\n"
                                   "set-default-sink test_null\n",
                                   socket.string()));
    // The server keeps its state, cookie and runtime files in the folder.
    const std::string home = "HOME=" + folder_.string();
    const std::string runtime = "XDG_RUNTIME_DIR=" + folder_.string();
    std::vector<std::string> env{home, runtime};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        // The inherited values are left out because a name listed twice would make it depend on
        // the reader which of the two counts.
        if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_RUNTIME_DIR=")) {
            env.emplace_back(entry);
        }
    }
    std::vector<std::string> argv{
        "pulseaudio",        "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
        "--disable-shm=yes", "-F", script.string(),  "--log-target=stderr"};
    // The spawn call wants null-terminated arrays of mutable pointers. These point into the
    // strings of argv and env, so neither vector may change between here and the spawn.
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    for (std::string& a : argv) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    cenv.reserve(env.size() + 1);
    for (std::string& e : env) {
        cenv.push_back(e.data());
    }
    cenv.push_back(nullptr);
    const fs::path log = folder_ / "pulseaudio.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawnp(&pid_, "pulseaudio", &actions, nullptr, cargv.data(), cenv.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself. On failure the content of pid_ is unspecified,
    // so it is reset before the destructor can take it for a child.
    if (rc != 0) {
        pid_ = -1;
        return std::unexpected("cannot start pulseaudio (run scripts/bootstrap)");
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each round looks for the socket first and then for an early exit, so a broken setup is
    // reported with the server's log at once and not after the full timeout.
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            return {};
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return std::unexpected("pulseaudio ended: " + read_text(log));
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::unexpected("pulseaudio made no socket in time: " + read_text(log));
}

// The variables a program needs to play into this server: SDL is told to use PulseAudio, and
// PulseAudio clients are told the socket that start had the server open.
std::vector<std::pair<std::string, std::string>> NullAudioSink::environment() const {
    return {{"SDL_AUDIODRIVER", "pulseaudio"},
            {"PULSE_SERVER", "unix:" + (folder_ / "native").string()}};
}

// Puts an executable named zenity into the folder, so a program finds it only if its PATH leads
// there before the real one. The answers and calls files start empty, which drops anything left by
// an earlier use of the folder.
ScriptedZenity::ScriptedZenity(fs::path folder) : folder_(std::move(folder)) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    const fs::path answers = folder_ / "answers";
    const fs::path calls = folder_ / "calls";
    write_file(answers, "");
    write_file(calls, "");
    const fs::path script = folder_ / "zenity";
    // Each call appends its arguments as a line to calls and takes the first line off answers.
    // With the answers "/tmp/a" and "cancel", the first call prints /tmp/a and exits with 0, the
    // second prints nothing and exits with 1. An empty queue also counts as a cancel, so an
    // unexpected dialog doesn't hang the program. The paths go through shell_word because they
    // become part of shell code.
    write_file(script, fmt::format("#!/bin/sh\n"
                                   "printf '%s\\n' \"$*\" >> {calls}\n"
                                   "answer=$(head -n 1 {answers})\n"
                                   "sed -i 1d {answers}\n"
                                   "[ -n \"$answer\" ] && [ \"$answer\" != cancel ] || exit 1\n"
                                   "printf '%s\\n' \"$answer\"\n",
                                   fmt::arg("calls", shell_word(calls.string())),
                                   fmt::arg("answers", shell_word(answers.string()))));
    ::chmod(script.c_str(), 0755);
}

// Queues one answer behind those still waiting. It must be there before the program opens the
// dialog, as the script doesn't wait for one.
void ScriptedZenity::answer(std::string_view line) const {
    std::ofstream(folder_ / "answers", std::ios::app) << line << '\n';
}

std::vector<std::string> ScriptedZenity::calls() const {
    return text_lines(read_text(folder_ / "calls"));
}

SessionProgram::SessionProgram(const fs::path& program, const std::vector<std::string>& args,
                               fs::path probe_path, const fs::path& err_path)
    : probe_path_(std::move(probe_path)), err_path_(err_path) {
    std::error_code ec;
    // A probe file of an earlier run would satisfy a wait before the new program has drawn
    // anything, so it goes before the start. The constructor adds nothing to args: they must
    // themselves make the program write its probes to this path.
    fs::remove(probe_path_, ec);
    pid_ = start_program(program, args, err_path);
}

// SIGKILL can't be caught or ignored, so a program that hangs or asks before it closes can't hold
// up the end of a test.
SessionProgram::~SessionProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        (void)wait_exit(pid_);
    }
}

std::expected<void, std::string> SessionProgram::wait_window(std::string_view ready_probe,
                                                             std::chrono::milliseconds timeout) {
    if (pid_ <= 0) {
        return std::unexpected(with_errors("the program did not start", err_path_));
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (window_.empty() && std::chrono::steady_clock::now() < deadline) {
        window_ = window_of(pid_, std::chrono::seconds(1));
        // Checked after each search, so a program that dies at startup fails here with its error
        // output and not at the deadline.
        if (!running()) {
            return std::unexpected(
                with_errors("the program ended before its window showed", err_path_));
        }
    }
    if (window_.empty()) {
        return std::unexpected(with_errors("no window of the program showed", err_path_));
    }
    // The probe gets what the window search left of the time, but at least a second. With a
    // timeout of 5000 ms and a window found after 4800 ms, it has 1000 ms and not 200, so the
    // whole call can outlast its timeout a little.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    auto ready = wait_probe(
        ready_probe, [](const ProbeRecord&) { return true; }, std::max(left, 1000ms));
    if (!ready) {
        return std::unexpected(ready.error());
    }
    return {};
}

std::string SessionProgram::title() const {
    std::string name = command_output("xdotool getwindowname " + window_ + " 2>/dev/null");
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

std::expected<ProbeRecord, std::string> SessionProgram::wait_probe(
    std::string_view name, const std::function<bool(const ProbeRecord&)>& holds,
    std::chrono::milliseconds timeout) const {
    // mark_ is what mark_input last noted, so a wait after an input is judged against what showed
    // before that input.
    auto found = poll_probe(probe_path_, name, holds, timeout, mark_);
    if (!found) {
        return std::unexpected(
            with_errors(fmt::format("probe {} did not show as wanted in {} ms (last: {})", name,
                                    timeout.count(), found.error()),
                        err_path_));
    }
    return found;
}

// Has to run before the input is sent; taken later, the mark could already include the program's
// reaction. If the probe file can't be read, the earlier mark stays.
void SessionProgram::mark_input() const {
    if (auto records = read_probe_file(probe_path_)) {
        mark_ = shown_mark(*records);
    }
}

std::expected<ProbeRecord, std::string> SessionProgram::wait_text(
    std::string_view name, std::string_view part, std::chrono::milliseconds timeout) const {
    auto found = wait_probe(
        name,
        [&](const ProbeRecord& r) { return r.text && r.text->find(part) != std::string::npos; },
        timeout);
    if (!found) {
        return std::unexpected(fmt::format("waiting for \"{}\": {}", part, found.error()));
    }
    return found;
}

// Looks once, without waiting and without regard to mark_, unlike wait_probe.
std::optional<ProbeRecord> SessionProgram::probe(std::string_view name) const {
    if (auto records = read_probe_file(probe_path_)) {
        if (const ProbeRecord* r = find_probe(*records, name)) {
            return *r;
        }
    }
    return std::nullopt;
}

// Success means that the click was sent, not that the program has reacted to it; a caller waits
// for the effect with wait_probe, wait_text or wait_gone.
std::expected<void, std::string> SessionProgram::click(std::string_view name,
                                                       std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto record = wait_probe(
        name, [](const ProbeRecord&) { return true; }, timeout);
    if (!record) {
        return std::unexpected(record.error());
    }
    // A window that just opened may still move or grow for a frame or two:
    // the click waits until the item stays where it is for a quarter second.
    auto settled = std::chrono::steady_clock::now();
    // Any change of place or size starts the quarter second again: an item that last moves 100 ms
    // in is clicked at about 350 ms. The deadline covers both waits, and once it has passed the
    // click goes to the last known place. A moment without the record changes nothing.
    while (std::chrono::steady_clock::now() < deadline &&
           std::chrono::steady_clock::now() - settled < 250ms) {
        std::this_thread::sleep_for(50ms);
        const std::optional<ProbeRecord> now = probe(name);
        if (now && (now->x != record->x || now->y != record->y || now->w != record->w ||
                    now->h != record->h)) {
            record = *now;
            settled = std::chrono::steady_clock::now();
        }
    }
    mark_input();
    click_probe(window_, *record);
    return {};
}

std::expected<void, std::string> SessionProgram::wait_gone(
    std::string_view name, std::chrono::milliseconds timeout) const {
    auto gone = poll_gone(probe_path_, name, timeout);
    if (!gone) {
        return std::unexpected(with_errors(gone.error(), err_path_));
    }
    return {};
}

// Takes coordinates relative to the window and rounds them to whole pixels. The pointer arrives
// first and rests for 200 ms, so the program can see it over the item before the button goes down.
void SessionProgram::click_at(float x, float y, std::string_view held) const {
    mark_input();
    const long px = std::lround(x);
    const long py = std::lround(y);
    (void)command_output(fmt::format("xdotool mousemove --window {} {} {}", window_, px, py));
    std::this_thread::sleep_for(200ms);
    if (held.empty()) {
        (void)command_output(
            fmt::format("xdotool mousemove --window {} {} {} click 1", window_, px, py));
        return;
    }
    // Held a moment before and after, as for a chord (`key`).
    (void)command_output(fmt::format(
        "xdotool keydown {0} sleep 0.15 mousemove --window {1} {2} {3} click 1 sleep 0.15 "
        "keyup {0} 2>/dev/null",
        held, window_, px, py));
}

void SessionProgram::raise() const {
    (void)command_output(
        fmt::format("xdotool windowraise {0} windowfocus --sync {0} 2>/dev/null", window_));
}

void SessionProgram::key(std::string_view keys) const {
    mark_input();
    // The modifiers are held down a moment around the key, as a hand holds
    // them: pressed and released in one go, a frame may see the key before
    // it sees the modifier.
    const std::size_t last = keys.rfind('+');
    if (last == std::string_view::npos || last + 1 == keys.size()) {
        (void)command_output(fmt::format("xdotool key --clearmodifiers {} 2>/dev/null", keys));
        return;
    }
    const std::string_view modifiers = keys.substr(0, last);
    (void)command_output(
        fmt::format("xdotool keydown {0} sleep 0.15 key {1} sleep 0.15 keyup {0} 2>/dev/null",
                    modifiers, keys.substr(last + 1)));
}

// Works in two steps: first it decodes the UTF-8 text and gives new characters a key in one
// xmodmap call, then xdotool types the whole text. mapped_ and spare_keys_ outlive the call, so a
// character keeps its key and is mapped once.
void SessionProgram::type(std::string_view text) const {
    mark_input();
    // Every character outside ASCII gets a spare key of its own first (a
    // keycode the server's keyboard leaves empty), so
    // xdotool types it without remapping a key between two characters,
    // which a busy program may read after the map has moved on.
    std::string map;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells the length, and the mask keeps its payload bits. For the bytes C3 A9
        // the length is 2, C3 & 1F gives 3, and (3 << 6) | 29 gives E9, which is mapped as U00E9.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (code >= 0x80 && !mapped_.contains(code)) {
            // The keyboard is asked only while nothing is mapped yet. When the spare keys run out
            // later, the list is not fetched again.
            if (spare_keys_.empty() && mapped_.empty()) {
                spare_keys_ = unmapped_keycodes();
            }
            if (spare_keys_.empty()) {
                continue;  // xdotool remaps a key for it, as it would anyway
            }
            const int keycode = spare_keys_.back();
            spare_keys_.pop_back();
            mapped_.emplace(code, keycode);
            map += fmt::format(" -e 'keycode {} = U{:04X}'", keycode, static_cast<unsigned>(code));
        }
    }
    if (!map.empty()) {
        (void)command_output("xmodmap" + map + " 2>/dev/null");
    }
    (void)command_output(fmt::format("xdotool type --clearmodifiers --delay 50 -- {} 2>/dev/null",
                                     shell_word(text)));
}

// Captures the root window, so the picture shows the whole display with other windows and dialogs,
// not just the program's window.
std::expected<image::RgbaImage, std::string> SessionProgram::screenshot(const fs::path& png) const {
    (void)command_output("import -window root " + shell_word(png.string()) + " 2>/dev/null");
    return read_png(png);
}

// An empty result after the limit leaves the program running; it is not killed here, so the caller
// may wait again with exit_within.
std::optional<int> SessionProgram::signal_and_wait(int signal, std::chrono::milliseconds limit) {
    if (pid_ > 0) {
        ::kill(pid_, signal);
    }
    return exit_within(limit);
}

// Gives the exit code, or 128 plus the signal number as a shell does: an end by SIGTERM, signal
// 15, gives 143. The child is looked at before the clock, so a limit of zero still finds one that
// has ended. An empty result means that the time ran out or that there is no child left to wait
// for.
std::optional<int> SessionProgram::exit_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

bool SessionProgram::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped now and its number may be given to another process, so it must not
        // be signalled again. The status is not kept, and a later exit_within returns nothing.
        pid_ = -1;
        return false;
    }
    return true;
}

}  // namespace velmora::ui_testing
