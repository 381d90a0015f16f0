#include "velmora/engine/output_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>

#include "detached_thread.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/fd_io.hpp"

namespace velmora::engine {

namespace {

// An FdSource behind an 8192-byte buffer (a ReadSome source). Reads at least
// as large as the buffer go straight to the caller's memory.
class BufferedSource {
  public:
    explicit BufferedSource(int fd) : source_(fd) {}

    std::expected<std::size_t, std::error_code> operator()(std::span<std::uint8_t> out) {
        if (begin_ == end_) {
            if (out.size() >= buffer_.size()) {
                return source_(out);
            }
            auto got = source_(buffer_);
            if (!got) {
                return std::unexpected(got.error());
            }
            begin_ = 0;
            end_ = *got;
        }
        const std::size_t taken = std::min(out.size(), end_ - begin_);
        std::memcpy(out.data(), buffer_.data() + begin_, taken);
        begin_ += taken;
        return taken;
    }

  private:
    studio::FdSource source_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// Reports one bad frame; false when the reader must stop.
bool report_bad_frame(const base::Sender<OutputMessage>& out, const studio::ProtocolError& fault,
                      unsigned& bad_in_a_row) {
    if (bad_in_a_row <= kMaxConsecutiveMalformed) {
        ++bad_in_a_row;
    }
    if (!out.send(output_message::Malformed{fault.display()})) {
        return false;
    }
    if (bad_in_a_row > kMaxConsecutiveMalformed) {
        (void)out.send(
            output_message::Fatal{studio::ProtocolError::Invalid{std::string(kTooManyMalformed)}});
        return false;
    }
    // The stream position is lost.
    if (fault.is<studio::ProtocolError::FrameTooLarge>() ||
        fault.is<studio::ProtocolError::TruncatedFrame>()) {
        (void)out.send(output_message::Fatal{fault});
        return false;
    }
    return true;
}

void read_frames(int fd, const base::Sender<OutputMessage>& out) {
    BufferedSource source(fd);
    unsigned bad_in_a_row = 0;
    for (;;) {
        auto frame = studio::read_frame(source);
        if (!frame) {
            if (!report_bad_frame(out, frame.error().error, bad_in_a_row)) {
                return;
            }
            continue;
        }
        if (!frame->has_value()) {
            (void)out.send(output_message::Closed{});
            return;
        }
        auto event = studio::decode_event(**frame);
        if (!event) {
            if (!report_bad_frame(out, studio::ProtocolError::Encoding{event.error()},
                                  bad_in_a_row)) {
                return;
            }
            continue;
        }
        bad_in_a_row = 0;
        if (!out.send(output_message::Event{std::move(*event)})) {
            return;
        }
    }
}

}  // namespace

base::Receiver<OutputMessage> read_stdout(base::UniqueFd fd) {
    auto [sender, receiver] = base::unbounded_channel<OutputMessage>();
    spawn_detached(
        "quorvantel-studio-stdout", "spawn engine stdout reader",
        [fd = std::move(fd), sender = std::move(sender)]() { read_frames(fd.get(), sender); });
    return std::move(receiver);
}

}  // namespace velmora::engine
