#pragma once

// Programming faults. A fault is recorded as a "panic" record of the
// faulting thread (thread_diagnostic.hpp) and then ends that thread; nothing
// is printed on standard error. The body of a record is
//
//   thread: {name}\nlocation: {file:line:column}\npanic: {message}\n\nbacktrace:\n{frames}\n
//
// with the thread's full name ("main" for the unnamed main thread, "unnamed"
// for another unnamed one), the location "unknown" where none is known, and
// one line per stack frame as glibc's backtrace_symbols writes it.

#include <exception>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

namespace velmora::diagnostics {

// Thrown by panic() once the fault is recorded, to end the thread. It is not
// a std::exception, so no handler for those swallows it; the one exception
// that may cross components, caught only at a thread's entry
// (record_escaped_exception), which knows it is recorded already.
class PanicUnwind {
  public:
    explicit PanicUnwind(std::string message) : message_(std::move(message)) {}
    [[nodiscard]] const std::string& message() const { return message_; }

  private:
    std::string message_;
};

// Records a panic with `message`, the caller's location and a backtrace taken
// here, then throws PanicUnwind.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

// For the catch-all at a thread's entry: records what escaped the thread's
// body as a panic with the location "unknown": the text of a std::exception,
// a thrown `const char*` or std::string, else "non-string panic payload". A
// PanicUnwind is recorded already and adds nothing; so does a null pointer.
void record_escaped_exception(const std::exception_ptr& error) noexcept;

// Where panic records go: panics_folder(data_dir). install_panic_hook sets
// the discovered data folder; until some folder is set, each record
// discovers the data folder itself.
void set_panic_data_dir(const std::filesystem::path& data_dir);

// Installs the process-wide hook, first thing in `main`:
// - the data folder of paths::AppPaths::discover() becomes the records'
//   folder, taken once;
// - an uncaught exception (std::terminate) is recorded as by
//   record_escaped_exception, then the process aborts with SIGABRT's default
//   action;
// - a fault the base library ends the program at (base/fatal.hpp, a failed
//   toolkit assertion among them) is recorded with its message and place,
//   then the process aborts likewise;
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT append "panic: fatal signal
//   {SIGNAME}" and the backtrace to the thread's record with async-signal-safe
//   calls only (no allocation, no lock), then take the signal's default
//   action. A folder that cannot be made or a file that cannot be opened
//   leaves no record; the signal still kills the process.
void install_panic_hook();

}  // namespace velmora::diagnostics
