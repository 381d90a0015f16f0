#pragma once

// The folder panic records go to, shared by panic() and the hook's signal
// path, which reads it without allocating or locking; and the record that
// panic() and the base library's fatal hook write.

#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmora::diagnostics {

// Room for the panics folder's path on the signal path, NUL included.
inline constexpr std::size_t kPanicFolderBytes = 4096;

struct PanicFolder {
    std::filesystem::path data_dir;
    // panics_folder(data_dir), NUL-terminated; empty when it does not fit.
    std::array<char, kPanicFolderBytes> panics{};
    std::size_t panics_size = 0;
};

// The folder last set by set_panic_data_dir, or null; async-signal-safe.
const PanicFolder* current_panic_folder() noexcept;

// Formats and appends one "panic" record of the calling thread with the
// fault's place and message, and a backtrace taken here; every failure is
// dropped.
void record_panic(std::string_view location, std::string_view message) noexcept;

// The thread's name for a record: its full name, else "main" on the
// process's main thread and "unnamed" on any other. Async-signal-safe.
std::string_view thread_label(std::string_view name) noexcept;

}  // namespace velmora::diagnostics
