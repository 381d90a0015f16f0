#include "velmora/engine/output_reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "detached_thread.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/fd_io.hpp"

namespace velmora::engine {

namespace {

// An FdSource behind an 8192-byte buffer (a ReadSome source).
// Reads at least as large as the buffer go straight to the caller's memory.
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

    // True when the buffer holds the whole next frame, so reading it cannot
    // wait for the child.
    [[nodiscard]] bool holds_whole_frame() const noexcept {
        const std::size_t held = end_ - begin_;
        if (held < 4) {
            return false;
        }
        const std::uint32_t length =
            studio::frame_length(std::span<const std::uint8_t, 4>(buffer_.data() + begin_, 4));
        return length <= held - 4;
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

// Decoded events wait in a batch while further whole frames are already
// buffered, and go to the channel together before the reader could wait for
// the child, so the application wakes once per read instead of once per
// frame and never waits for an event the reader has decoded.
class EventBatch {
  public:
    explicit EventBatch(const base::Sender<OutputMessage>& out) : out_(out) {}

    bool add(studio::Event event) {
        pending_.emplace_back(output_message::Event{std::move(event)});
        return pending_.size() < kMaxBatch || flush();
    }
    bool flush() {
        if (pending_.empty()) {
            return true;
        }
        const bool sent = out_.send_all(std::span(pending_)).has_value();
        pending_.clear();
        return sent;
    }

  private:
    static constexpr std::size_t kMaxBatch = 512;
    const base::Sender<OutputMessage>& out_;
    std::vector<OutputMessage> pending_;
};

// The payload buffer kept between frames: progress and log frames fit;
// an artifact's large description does not stay behind.
constexpr std::size_t kKeptPayloadCapacity = std::size_t{64} * 1024;

void read_frames(int fd, const base::Sender<OutputMessage>& out) {
    BufferedSource source(fd);
    EventBatch batch(out);
    unsigned bad_in_a_row = 0;
    // One payload buffer for every frame; a large one is let go after use.
    studio::Bytes payload;
    for (;;) {
        if (!source.holds_whole_frame() && !batch.flush()) {
            return;
        }
        if (payload.capacity() > kKeptPayloadCapacity) {
            studio::Bytes().swap(payload);
        }
        auto frame = studio::read_frame_into(source, payload);
        if (!frame) {
            if (!batch.flush() || !report_bad_frame(out, frame.error().error, bad_in_a_row)) {
                return;
            }
            continue;
        }
        if (!*frame) {
            if (batch.flush()) {
                (void)out.send(output_message::Closed{});
            }
            return;
        }
        auto event = studio::decode_event(payload);
        if (!event) {
            if (!batch.flush() ||
                !report_bad_frame(out, studio::ProtocolError::Encoding{event.error()},
                                  bad_in_a_row)) {
                return;
            }
            continue;
        }
        bad_in_a_row = 0;
        if (!batch.add(std::move(*event))) {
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
