#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "panic_folder.hpp"
#include "record_file_name.hpp"
#include "velmora/base/fatal.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/panic.hpp"
#include "velmora/paths/app_paths.hpp"

namespace velmora::diagnostics {

namespace {

// Everything below on_fatal_signal's side is async-signal-safe: system
// calls, arithmetic and fixed buffers on the stack.

constexpr std::array<int, 5> kFatalSignals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxFrames = 64;

// The installing thread's stack for the handler, so that a stack overflow of
// that thread is still recorded.
constexpr std::size_t kAltStackBytes = std::size_t{64} * 1024;
alignas(16) std::array<char, kAltStackBytes> alt_stack;

std::string_view signal_name(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "unknown";
    }
}

// A NUL-terminated path built in place.
class PathBuffer {
  public:
    bool append(std::string_view text) {
        if (size_ + text.size() >= bytes_.size()) {
            return false;
        }
        for (const char c : text) {
            bytes_[size_++] = c;
        }
        bytes_[size_] = '\0';
        return true;
    }
    [[nodiscard]] const char* c_str() const { return bytes_.data(); }
    [[nodiscard]] std::size_t size() const { return size_; }
    char* tail() { return bytes_.data() + size_; }
    [[nodiscard]] std::size_t room() const { return bytes_.size() - size_ - 1; }
    void grow(std::size_t added) {
        size_ += added;
        bytes_[size_] = '\0';
    }

  private:
    std::array<char, kPanicFolderBytes + 256> bytes_{};
    std::size_t size_ = 0;
};

// mkdir -p: every prefix of the folder that ends before a separator, then
// the folder itself; an existing one is fine.
bool make_folders(const char* folder, std::size_t size) {
    PathBuffer prefix;
    for (std::size_t i = 0; i < size; ++i) {
        if (folder[i] == '/' && i > 0) {
            if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
                return false;
            }
        }
        if (!prefix.append(std::string_view(folder + i, 1))) {
            return false;
        }
    }
    return ::mkdir(prefix.c_str(), 0755) == 0 || errno == EEXIST;
}

void write_text(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void record_fatal_signal(int signal) {
    const PanicFolder* folder = current_panic_folder();
    if (folder == nullptr || folder->panics_size == 0 ||
        !make_folders(folder->panics.data(), folder->panics_size)) {
        return;
    }
    const std::string_view thread = thread_label(base::current_thread_name_signal_safe());
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    PathBuffer path;
    if (!path.append(std::string_view(folder->panics.data(), folder->panics_size)) ||
        !path.append("/")) {
        return;
    }
    const std::size_t name = record_file_name(path.tail(), path.room(), thread, now.tv_sec);
    if (name == 0) {
        return;
    }
    path.grow(name);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    write_text(fd, "--- panic ---\nthread: ");
    write_text(fd, thread);
    write_text(fd, "\nlocation: unknown\npanic: fatal signal ");
    write_text(fd, signal_name(signal));
    write_text(fd, "\n\nbacktrace:\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    ::backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
}

void restore_default(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void on_fatal_signal(int signal) {
    const int saved_errno = errno;
    record_fatal_signal(signal);
    restore_default(signal);
    errno = saved_errno;
    // Delivered once the handler returns, with the default action; a fault
    // that the handler returns to would also raise it again.
    ::raise(signal);
}

// A fault the base library ends the program at (a failed toolkit assertion
// among them): its message recorded as a panic, then SIGABRT with its
// default action, which adds no record of its own.
void on_base_fatal(std::string_view message, std::string_view location) noexcept {
    record_panic(location, message);
    restore_default(SIGABRT);
    std::abort();
}

[[noreturn]] void on_terminate() {
    if (std::exception_ptr error = std::current_exception()) {
        record_escaped_exception(error);
    } else {
        record_escaped_exception(std::make_exception_ptr(
            std::runtime_error("terminate called without an active exception")));
    }
    restore_default(SIGABRT);
    std::abort();
}

}  // namespace

void install_panic_hook() {
    set_panic_data_dir(paths::AppPaths::discover().data_dir);
    // The first call may load the unwinder's library, which the signal path
    // must not do.
    void* warm[1];
    (void)::backtrace(warm, 1);
    std::set_terminate(&on_terminate);
    base::set_fatal_hook(&on_base_fatal);

    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) != 0) {
        stack_t ours{};
        ours.ss_sp = alt_stack.data();
        ours.ss_size = alt_stack.size();
        (void)::sigaltstack(&ours, nullptr);
    }
    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_ONSTACK;
    for (const int signal : kFatalSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace velmora::diagnostics
