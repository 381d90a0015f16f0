#pragma once

// The file name of a thread's record for a UTC day, written into a caller's
// buffer without allocating, so the fatal-signal path can use it too.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velmora::diagnostics {

// The year, month and day of a time `unix_seconds` after 1970-01-01 00:00
// UTC; earlier times count as 1970-01-01. Arithmetic only.
struct UtcDay {
    std::int64_t year = 1970;
    unsigned month = 1;
    unsigned day = 1;
};
UtcDay utc_day(std::int64_t unix_seconds);

// The most bytes record_file_name writes for a thread name of `thread_bytes`
// bytes (every byte at most one character, a year of up to 19 digits).
constexpr std::size_t record_file_name_bound(std::size_t thread_bytes) {
    return 1 + 19 + 4 + 1 + thread_bytes + 5;
}

// Writes "p{YYYYMMDD}_{thread}_.log" into `out`: the year zero-padded to four
// digits, ASCII letters, digits and "-" of the thread name kept and every
// other character (a UTF-8 lead byte with its continuation bytes, or one
// stray byte) replaced by "_". Returns the length, or 0 when `capacity` is
// too small. No NUL is added.
std::size_t record_file_name(char* out, std::size_t capacity, std::string_view thread,
                             std::int64_t unix_seconds);

}  // namespace velmora::diagnostics
