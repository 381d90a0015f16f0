#include "velmora/engine/log_reader.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "detached_thread.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/diagnostics/child_log.hpp"
#include "velmora/studio/fd_io.hpp"

namespace velmora::engine {

namespace {

bool send_line(const base::Sender<diagnostics::ParsedLogLine>& out, std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    diagnostics::ParsedLogLine parsed = base::is_valid_utf8(line)
                                            ? diagnostics::parse_child_log(line)
                                            : diagnostics::parse_child_log(base::lossy_utf8(line));
    return out.send(std::move(parsed)).has_value();
}

// The longest part of one line that is kept; a longer line is cut at a
// UTF-8 boundary, marked, and the rest of it up to its line feed dropped,
// so a runaway child cannot grow a line without end.
constexpr std::size_t kMaxLineBytes = std::size_t{64} * 1024;
constexpr std::string_view kTruncatedMark = " … [truncated]";

// Splits the stream into lines and sends each one whole, or cut at the limit.
class LineSplitter {
  public:
    explicit LineSplitter(const base::Sender<diagnostics::ParsedLogLine>& out) : out_(out) {}

    // The bytes up to the next line feed, or to the chunk's end; false once
    // the receiver is gone.
    bool take(std::string_view chunk) {
        while (!chunk.empty()) {
            const std::size_t feed = chunk.find('\n');
            const std::string_view part = chunk.substr(0, feed);
            chunk.remove_prefix(feed == std::string_view::npos ? chunk.size() : feed + 1);
            if (!skipping_ && pending_.empty() && feed != std::string_view::npos &&
                part.size() <= kMaxLineBytes) {
                // A whole line in the chunk goes out without a copy.
                if (!send_line(out_, part)) {
                    return false;
                }
                continue;
            }
            if (!skipping_ && !append(part)) {
                return false;
            }
            if (feed == std::string_view::npos) {
                return true;
            }
            if (skipping_) {
                skipping_ = false;
            } else if (!send_pending()) {
                return false;
            }
        }
        return true;
    }

    // The stream ended: a last line without its line feed still counts.
    void finish() {
        if (!skipping_ && !pending_.empty()) {
            (void)send_pending();
        }
    }

  private:
    bool append(std::string_view part) {
        if (pending_.size() + part.size() <= kMaxLineBytes) {
            pending_.append(part);
            return true;
        }
        // The kept bytes and the first one dropped: a character that would
        // straddle the limit is left out whole.
        pending_.append(part.substr(0, kMaxLineBytes - pending_.size() + 1));
        std::size_t cut = kMaxLineBytes;
        while (cut > 0 && (static_cast<unsigned char>(pending_[cut]) & 0xc0) == 0x80) {
            --cut;
        }
        pending_.resize(cut);
        pending_.append(kTruncatedMark);
        skipping_ = true;
        return send_pending();
    }

    bool send_pending() {
        const bool sent = send_line(out_, pending_);
        pending_.clear();
        return sent;
    }

    const base::Sender<diagnostics::ParsedLogLine>& out_;
    std::string pending_;
    bool skipping_ = false;
};

void read_lines(int fd, const base::Sender<diagnostics::ParsedLogLine>& out) {
    studio::FdSource source(fd);
    std::array<std::uint8_t, 8192> buffer{};
    LineSplitter lines(out);
    for (;;) {
        auto got = source(buffer);
        if (!got) {
            return;
        }
        if (*got == 0) {
            lines.finish();
            return;
        }
        if (!lines.take(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got))) {
            return;
        }
    }
}

}  // namespace

LogChannel drain_stderr(base::UniqueFd fd) {
    auto [sender, receiver] = base::unbounded_channel<diagnostics::ParsedLogLine>();
    base::Sender<diagnostics::ParsedLogLine> reader_end = sender;
    spawn_detached("quorvantel-studio-stderr", "spawn engine stderr reader",
                   [fd = std::move(fd), reader_end = std::move(reader_end)]() {
                       read_lines(fd.get(), reader_end);
                   });
    return LogChannel{std::move(sender), std::move(receiver)};
}

}  // namespace velmora::engine
