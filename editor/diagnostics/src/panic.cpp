/*
 * Writes panic records for ordinary code and keeps the folder they go to, which the signal path
 * reads as well. panic() records the fault where it is raised and then throws PanicUnwind;
 * record_escaped_exception records other exceptions and passes over that one, so a fault is not
 * recorded twice. The current folder is published through an atomic pointer, so readers need no
 * lock.
 */
#include "velmora/diagnostics/panic.hpp"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "panic_folder.hpp"
#include "velmora/base/thread.hpp"
#include "velmora/diagnostics/thread_diagnostic.hpp"
#include "velmora/paths/app_paths.hpp"

namespace velmora::diagnostics {

namespace {

constexpr int kMaxFrames = 64;

std::atomic<const PanicFolder*> folder_in_use{nullptr};

// Every folder ever set stays alive: the signal path may be reading an older
// one while a new one is set.
std::mutex folders_mutex;
// To be touched with folders_mutex held. The vector holds pointers, so its growth does not move a
// folder whose address is already published.
std::vector<std::unique_ptr<PanicFolder>>& folders_kept() {
    static std::vector<std::unique_ptr<PanicFolder>> kept;
    return kept;
}

std::filesystem::path data_dir_now() {
    if (const PanicFolder* folder = current_panic_folder()) {
        return folder->data_dir;
    }
    return paths::AppPaths::discover().data_dir;
}

// Allocates, so it is not for use in a signal handler. When the symbol lookup fails, the raw
// addresses are written instead.
std::string backtrace_text() {
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    char** symbols = ::backtrace_symbols(frames, count);
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            text += '\n';
        }
        if (symbols != nullptr) {
            text += symbols[i];
        } else {
            text += fmt::format("[{}]", frames[i]);
        }
    }
    // The strings live in the same block as the array, so this one call releases them all; a null
    // pointer is accepted.
    std::free(symbols);  // NOLINT(cppcoreguidelines-no-malloc): backtrace_symbols' own buffer
    return text;
}

}  // namespace

void record_panic(std::string_view location, std::string_view message) noexcept {
    try {
        const std::string_view thread = thread_label(base::current_thread_name());
        const std::string body =
            fmt::format("thread: {}\nlocation: {}\npanic: {}\n\nbacktrace:\n{}\n", thread, location,
                        message, backtrace_text());
        (void)append_thread_diagnostic(data_dir_now(), thread, "panic", body);
    } catch (...) {
        // No memory for the record: the thread still ends.
    }
}

// The acquire pairs with the release in set_panic_data_dir: whoever sees the pointer also sees the
// folder's contents filled in.
const PanicFolder* current_panic_folder() noexcept {
    return folder_in_use.load(std::memory_order_acquire);
}

std::string_view thread_label(std::string_view name) noexcept {
    if (!name.empty()) {
        return name;
    }
    // On Linux the main thread's id equals the process id.
    return ::gettid() == ::getpid() ? "main" : "unnamed";
}

void set_panic_data_dir(const std::filesystem::path& data_dir) {
    auto folder = std::make_unique<PanicFolder>();
    folder->data_dir = data_dir;
    const std::string panics = panics_folder(data_dir).string();
    // Strictly less, to leave room for the NUL that the zero-filled array supplies. A path of 4096
    // bytes leaves panics_size at 0, and the signal path then writes no record; record_panic still
    // works, as it uses data_dir.
    if (panics.size() < folder->panics.size()) {
        std::memcpy(folder->panics.data(), panics.data(), panics.size());
        folder->panics_size = panics.size();
    }
    const std::lock_guard lock(folders_mutex);
    folder_in_use.store(folder.get(), std::memory_order_release);
    folders_kept().push_back(std::move(folder));
}

// Records before throwing, while the stack still shows where the fault was raised.
void panic(std::string_view message, std::source_location location) {
    record_panic(fmt::format("{}:{}:{}", location.file_name(), location.line(), location.column()),
                 message);
    throw PanicUnwind(std::string(message));
}

void record_escaped_exception(const std::exception_ptr& error) noexcept {
    if (!error) {
        return;
    }
    constexpr std::string_view kUnknown = "unknown";
    try {
        // Rethrowing is how the stored exception's type is found. The handlers are tried in order,
        // so PanicUnwind stays ahead of the general ones.
        std::rethrow_exception(error);
    } catch (const PanicUnwind&) {
        // Recorded where it was raised.
    } catch (const std::exception& e) {
        record_panic(kUnknown, e.what());
    } catch (const char* text) {
        record_panic(kUnknown, text != nullptr ? text : "");
    } catch (const std::string& text) {
        record_panic(kUnknown, text);
    } catch (...) {
        record_panic(kUnknown, "non-string panic payload");
    }
}

}  // namespace velmora::diagnostics
