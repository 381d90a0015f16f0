/*
 * Checks that panics, escaped exceptions and fatal signals each leave one readable record in a
 * file named after the day and the thread. One fixture calls the recording functions inside the
 * test process, with the data folder pointed at a scratch folder. The other raises each fault in a
 * death-test child with the hook installed; the parent then judges how the child ended and reads
 * the file it left. Parent and child agree on the folder through an environment variable, which
 * the parent has to set before the child starts.
 */
#include "velmora/diagnostics/panic.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "velmora/base/channel.hpp"
#include "velmora/base/fatal.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/thread_diagnostic.hpp"
#include "velmora/test_support/scratch_folder.hpp"

namespace velmora::diagnostics {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchFolder;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file name is rebuilt from the current time and the thread name, so this finds records
// written on the same UTC day. A missing file reads as empty.
std::string record_of(const fs::path& data_dir, std::string_view thread) {
    return read_text(panics_folder(data_dir) /
                     diagnostic_file_name(thread, std::chrono::system_clock::now()));
}

// Counts matches that do not overlap. `part` must not be empty, or the search would never move
// forward.
std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// A missing folder gives an empty list instead of an exception. Subfolders are listed along with
// files, and the order is unspecified, so callers expect at most one entry.
std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> names;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            names.push_back(fs::relative(entry.path(), folder).string());
        }
    }
    return names;
}

// The lines after "backtrace:" up to the record's end.
std::size_t frame_count(const std::string& record) {
    const std::size_t at = record.find("\nbacktrace:\n");
    if (at == std::string::npos) {
        return 0;
    }
    std::size_t frames = 0;
    // 12 is the length of "\nbacktrace:\n", so this is the start of the first frame line.
    std::size_t line = at + 12;
    while (line < record.size()) {
        const std::size_t end = record.find('\n', line);
        if (end == std::string::npos) {
            break;
        }
        // Blank lines are not frames: "a\n\nb\n" after the heading gives 2. A last line without a
        // newline is not counted either.
        frames += end > line ? 1 : 0;
        line = end + 1;
    }
    return frames;
}

// The panic the tests raise, and the line its record names.
constexpr int kBadThreeLine = __LINE__ + 2;
[[noreturn]] void panic_bad_three() {
    panic(fmt::format("bad {}", 3));
}

void throw_x() {
    throw std::runtime_error("x");
}

// An exception that leaves a noexcept function ends the program at once.
void call_noexcept(void (*body)()) noexcept {
    body();
}

// In-process: the records go to a scratch folder; nothing is installed.
class PanicRecords : public ::testing::Test {
  protected:
    // Each test has its own folder, so the directory is set again for each one. `data_` is ready
    // here although it is declared below, since members are initialised before the constructor
    // body runs.
    PanicRecords() { set_panic_data_dir(data_.path()); }

    ScratchFolder data_;
};

TEST_F(PanicRecords, PanicRecordsItsLocationAndUnwinds) {
    // Stays empty unless a PanicUnwind is caught, which the comparison with "bad 3" would then
    // show. The join comes before the read because the thread writes it by reference.
    std::optional<std::string> unwound;
    std::thread t = base::spawn_named_thread("velmora-fs", [&] {
        try {
            panic_bad_three();
        } catch (const PanicUnwind& unwind) {
            unwound = unwind.message();
        }
    });
    t.join();
    EXPECT_EQ(unwound, "bad 3");
    const std::string record = record_of(data_.path(), "velmora-fs");
    // The whole record has to match, with only the column and the frames left open. kBadThreeLine
    // is counted from the constant's own line to the panic call, so no line may be added between
    // the two.
    EXPECT_THAT(record, MatchesRegex(fmt::format("--- panic ---\nthread: velmora-fs\n"
                                                 "location: {}:{}:[0-9]+\npanic: bad 3\n\n"
                                                 "backtrace:\n.+\n",
                                                 __FILE__, kBadThreeLine)));
    EXPECT_GE(frame_count(record), 1U);
}

TEST_F(PanicRecords, EscapedPayloadsAreRecordedByTheirText) {
    struct Case {
        std::string thread;
        std::exception_ptr error;
        std::string message;
    };
    // A std::exception gives its what(), and a C string or std::string gives its own text. Other
    // types, such as the int 42, get a fixed phrase. A caught exception does not say where it was
    // thrown, hence "location: unknown" below.
    const std::vector<Case> cases = {
        {"velmora-a", std::make_exception_ptr(std::runtime_error("broke")), "broke"},
        {"velmora-b", std::make_exception_ptr("a literal"), "a literal"},
        {"velmora-c", std::make_exception_ptr(std::string("a string")), "a string"},
        {"velmora-d", std::make_exception_ptr(42), "non-string panic payload"},
    };
    for (const Case& c : cases) {
        std::thread t =
            base::spawn_named_thread(c.thread, [&] { record_escaped_exception(c.error); });
        t.join();
        const std::string record = record_of(data_.path(), c.thread);
        EXPECT_THAT(record, ::testing::StartsWith(fmt::format(
                                "--- panic ---\nthread: {}\nlocation: unknown\npanic: {}\n\n"
                                "backtrace:\n",
                                c.thread, c.message)));
        EXPECT_GE(frame_count(record), 1U) << c.thread;
    }
}

TEST_F(PanicRecords, AnUnwindIsRecordedOnlyWhereItWasRaised) {
    std::thread t = base::spawn_named_thread("velmora-fs", [] {
        // A PanicUnwind means that panic() has written the record already, and a null pointer
        // holds no exception, so neither may write anything.
        record_escaped_exception(std::make_exception_ptr(PanicUnwind("already recorded")));
        record_escaped_exception(nullptr);
    });
    t.join();
    // files_under lists folders too, so not even an empty panics folder may appear.
    EXPECT_THAT(files_under(data_.path()), ::testing::IsEmpty());
}

TEST_F(PanicRecords, UnnamedThreadsAreMainOrUnnamed) {
    // The test program's main thread has no name of its own.
    record_escaped_exception(std::make_exception_ptr(std::runtime_error("on main")));
    // A plain std::thread is given no name, so its record goes to "unnamed", apart from the main
    // thread's file.
    std::thread t(
        [] { record_escaped_exception(std::make_exception_ptr(std::runtime_error("elsewhere"))); });
    t.join();
    EXPECT_THAT(record_of(data_.path(), "main"), HasSubstr("thread: main\n"));
    EXPECT_THAT(record_of(data_.path(), "unnamed"), HasSubstr("thread: unnamed\n"));
}

// Faults in a child process with the hook installed. gtest's threadsafe
// death tests run the test again in a new process up to the fault: that run
// finds the portable folder in the environment rather than making its own.
constexpr const char* kPortable = "VELMORA_PORTABLE_DIR";

// One case of the death test. The cases below fill the fields by position, so their order matters.
struct Fault {
    std::string name;
    std::function<void()> raise;  // runs after install_panic_hook()
    // Receives the child's wait status, not a bare exit code.
    std::function<bool(int)> exit;
    // The thread whose file holds the one record; empty when nothing is
    // written.
    std::string thread;
    std::string expected;  // a pattern the record contains
    // Puts a plain file where the portable folder should be, so that no record can be written.
    bool folder_is_a_file = false;
};

// gtest finds this by argument-dependent lookup and prints the case's name; otherwise it would
// dump the bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* os) {
    *os << fault.name;
}

class PanicHookDeath : public ::testing::TestWithParam<Fault> {
  protected:
    PanicHookDeath() {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // True in the child, which inherits the variable. Its `scratch_` stays empty, so it
        // neither makes a folder nor removes the parent's.
        if (const char* given = std::getenv(kPortable)) {
            portable_ = given;
            return;
        }
        scratch_.emplace();
        // The "portable" folder is only named here, not created. The ASAN_OPTIONS set below are
        // read when a process starts, so in a build with AddressSanitizer they leave SIGSEGV and
        // SIGABRT in the child to the hook.
        portable_ = GetParam().folder_is_a_file ? scratch_->file("plain", "not a folder")
                                                : scratch_->path() / "portable";
        ::setenv(kPortable, portable_.c_str(), 1);
        ::setenv("ASAN_OPTIONS", "handle_segv=0:handle_abort=0", 1);
    }
    ~PanicHookDeath() override {
        if (scratch_) {
            ::unsetenv(kPortable);
            ::unsetenv("ASAN_OPTIONS");
        }
    }

    std::optional<ScratchFolder> scratch_;
    fs::path portable_;
};

// Runs in the child. A fault that returns, such as a panic caught on its own thread, ends with
// status 0, and _Exit skips static destructors and atexit handlers.
[[noreturn]] void run_fault(const Fault& fault) {
    install_panic_hook();
    fault.raise();
    std::_Exit(0);
}

TEST_P(PanicHookDeath, RecordsTheFaultAndNothingElse) {
    const Fault& fault = GetParam();
    // The last argument is matched against the child's stderr, so the fault must print nothing
    // there.
    EXPECT_EXIT(run_fault(fault), fault.exit, ::testing::IsEmpty());
    if (fault.folder_is_a_file) {
        EXPECT_EQ(read_text(portable_), "not a folder");
        // The signal still ends the child, but nothing may appear beside the plain file and its
        // text must be unchanged.
        EXPECT_THAT(files_under(scratch_->path()), ::testing::ElementsAre("plain"));
        return;
    }
    const fs::path data = portable_;
    EXPECT_THAT(files_under(panics_folder(data)),
                ::testing::ElementsAre(
                    diagnostic_file_name(fault.thread, std::chrono::system_clock::now())));
    const std::string record = record_of(data, fault.thread);
    // An uncaught exception is followed by SIGABRT, which must not add a second record to the same
    // file.
    EXPECT_EQ(count_of(record, "--- panic ---\n"), 1U) << record;
    EXPECT_THAT(record, ::testing::StartsWith("--- panic ---\nthread: " + fault.thread + "\n"));
    EXPECT_THAT(record, ::testing::ContainsRegex(fault.expected));
    EXPECT_GE(frame_count(record), 1U) << record;
}

bool exited_cleanly(int status) {
    return ::testing::ExitedWithCode(0)(status);
}

// The child has to die by the signal itself. Writing the record and then exiting with a code would
// not pass, and the same holds for SIGSEGV below.
bool aborted(int status) {
    return ::testing::KilledBySignal(SIGABRT)(status);
}

bool segfaulted(int status) {
    return ::testing::KilledBySignal(SIGSEGV)(status);
}

// Joining keeps run_fault from reaching _Exit before the thread has finished.
void on_thread(std::string name, std::function<void()> body) {
    std::thread t = base::spawn_named_thread(std::move(name), std::move(body));
    t.join();
}

// The case names become part of the test names, so they must be unique and use only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, PanicHookDeath,
    ::testing::Values(
        Fault{"PanicOnANamedThread",
              [] {
                  // The space and the dot become underscores in the file name, while the record's
                  // thread line keeps the name as given.
                  on_thread("velmora test.x", [] {
                      try {
                          panic_bad_three();
                      } catch (...) {
                          // The unwind from panic() arrives here and adds nothing, which leaves
                          // one record and a clean exit.
                          record_escaped_exception(std::current_exception());
                      }
                  });
              },
              exited_cleanly, "velmora test.x",
              fmt::format("\nlocation: {}:{}:[0-9]+\npanic: bad 3\n", __FILE__, kBadThreeLine)},
        Fault{"AnIntEscapingAThread", [] { on_thread("velmora-fs", [] { throw 42; }); }, aborted,
              "velmora-fs", "\nlocation: unknown\npanic: non-string panic payload\n"},
        Fault{"UncaughtOnMain", [] { call_noexcept(&throw_x); }, aborted, "main",
              "\nlocation: unknown\npanic: x\n"},
        Fault{"RaisedSegv", [] { ::raise(SIGSEGV); }, segfaulted, "main",
              "\nlocation: unknown\npanic: fatal signal SIGSEGV\n\nbacktrace:\n"},
        Fault{"NullWriteOnANamedThread",
              [] {
                  on_thread("velmora-playback", [] {
                      // The outer volatile stops the compiler from assuming the pointer is null,
                      // and the inner one keeps the store from being dropped.
                      volatile int* volatile nowhere = nullptr;
                      *nowhere = 1;
                  });
              },
              segfaulted, "velmora-playback", "\npanic: fatal signal SIGSEGV\n"},
        Fault{"ABaseLibraryFaultOnANamedThread",
              [] { on_thread("velmora-io", [] { (void)base::bounded_channel<int>(0); }); }, aborted,
              "velmora-io",
              "\nlocation: [^\n]*channel.hpp:[0-9]+:[0-9]+\n"
              "panic: bounded_channel needs a capacity of at least 1\n\nbacktrace:\n"},
        Fault{"AFailedToolkitAssertion",
              [] { base::fatal_assertion("ImGui", "count < (1 << 16)", "draw.cpp", 7); }, aborted,
              "main",
              "\nlocation: draw.cpp:7\npanic: ImGui assertion failed: count < \\(1 << 16\\) "
              "\\(draw.cpp:7\\)\n"},
        Fault{"PortableFolderIsAFile", [] { ::raise(SIGSEGV); }, segfaulted, "", "", true}),
    [](const ::testing::TestParamInfo<Fault>& info) { return info.param.name; });

}  // namespace
}  // namespace velmora::diagnostics
