/*
 * Appends inference timings as CSV text to a file in which each writing call adds one complete
 * zstd frame. Decoding the frames in sequence gives a single CSV text, so the header belongs in
 * the first frame only. An exclusive file lock covers everything from the size check to the end of
 * the write, and a failed write is cut back to the size found at the start.
 */
#include "velmora/diagnostics/ipm_metrics.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <cerrno>
#include <vector>

#include <fmt/format.h>

#include "velmora/base/fd_write.hpp"

namespace velmora::diagnostics {

namespace {

constexpr int kZstdLevel = 3;

// Reads errno, so it must run before any other call that may change it. In the returns below it
// runs before OpenFile's destructor closes the descriptor.
std::error_code last_error() {
    return {errno, std::generic_category()};
}

char process_letter(studio::InferenceProcess process) {
    switch (process) {
        case studio::InferenceProcess::Timing:
            return 't';
        case studio::InferenceProcess::Pitch:
            return 'p';
        case studio::InferenceProcess::Mel:
            return 'm';
        case studio::InferenceProcess::Vocoder:
            return 'v';
    }
    // Reached only by a value that matches none of the enumerators above.
    return '?';
}

// Closes the descriptor, and with it the lock, on every way out.
class OpenFile {
  public:
    explicit OpenFile(int fd) : fd_(fd) {}
    // A copy would close the same descriptor twice.
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd() const { return fd_; }

  private:
    int fd_;
};

}  // namespace

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: say"hi becomes "say""hi".
void write_csv_field(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

std::string ipm_row_line(const InferenceMetricRow& row) {
    std::string line;
    write_csv_field(line, row.engine);
    line += ',';
    write_csv_field(line, row.device);
    // Microseconds are written as milliseconds with three decimals. 12034 gives 12 and 34, and the
    // zero padding makes that "12.034" rather than "12.34".
    fmt::format_to(std::back_inserter(line), ",{},{},{},{},{}.{:03}\n", process_letter(row.process),
                   row.notes, row.frames, row.phones, row.elapsed_us / 1000, row.elapsed_us % 1000);
    return line;
}

std::expected<void, std::error_code> append_ipm_metrics(const std::filesystem::path& path,
                                                        std::span<const InferenceMetricRow> rows) {
    std::error_code ec;
    if (const std::filesystem::path parent = path.parent_path(); !parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            return std::unexpected(ec);
        }
    }
    const OpenFile file(::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
    if (file.fd() < 0) {
        return std::unexpected(last_error());
    }
    // Blocks until other holders let go; a wait interrupted by a signal starts again. The lock is
    // advisory, so it holds off only those who also take it.
    while (::flock(file.fd(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return std::unexpected(last_error());
        }
    }
    // The size must be read under the lock: it decides who writes the header, and it is the length
    // to return to if the write fails.
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0) {
        return std::unexpected(last_error());
    }
    const off_t size = status.st_size;
    // With no rows, a new file still gets its header, while a file with content is left alone
    // rather than given an empty frame.
    if (rows.empty() && size > 0) {
        return {};
    }

    std::string text;
    if (size == 0) {
        text += kIpmHeader;
    }
    for (const InferenceMetricRow& row : rows) {
        text += ipm_row_line(row);
    }
    // The bound is the worst case for this input, so compression cannot run out of room.
    std::vector<std::uint8_t> frame(ZSTD_compressBound(text.size()));
    const std::size_t written =
        ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), kZstdLevel);
    if (ZSTD_isError(written) != 0U) {
        return std::unexpected(std::make_error_code(std::errc::io_error));
    }
    frame.resize(written);
    if (auto appended = base::write_all(file.fd(), frame); !appended) {
        // A partial frame would hide every later one from a decoder.
        // The write's error is the one reported, whether or not this works.
        const int cut = ::ftruncate(file.fd(), size);
        static_cast<void>(cut);
        return std::unexpected(appended.error());
    }
    return {};
}

}  // namespace velmora::diagnostics
