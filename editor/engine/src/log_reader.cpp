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

void read_lines(int fd, const base::Sender<diagnostics::ParsedLogLine>& out) {
    studio::FdSource source(fd);
    std::array<std::uint8_t, 8192> buffer{};
    std::string pending;
    for (;;) {
        auto got = source(buffer);
        if (!got) {
            return;
        }
        if (*got == 0) {
            if (!pending.empty()) {
                (void)send_line(out, pending);
            }
            return;
        }
        const std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), *got);
        std::size_t start = 0;
        for (std::size_t feed = chunk.find('\n'); feed != std::string_view::npos;
             feed = chunk.find('\n', start)) {
            bool sent = false;
            if (pending.empty()) {
                sent = send_line(out, chunk.substr(start, feed - start));
            } else {
                pending.append(chunk.substr(start, feed - start));
                sent = send_line(out, pending);
                pending.clear();
            }
            if (!sent) {
                return;
            }
            start = feed + 1;
        }
        pending.append(chunk.substr(start));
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
