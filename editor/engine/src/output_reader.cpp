#include "velmora/engine/output_reader.hpp"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "detached_thread.hpp"
#include "velmora/studio/codec.hpp"
#include "velmora/studio/fd_io.hpp"

namespace velmora::engine {

namespace {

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

// Decoded events wait in a batch, and go to the channel together just before
// the reader could wait for the child (or when the batch is full), so the
// application wakes once per burst instead of once per frame and never waits
// for an event the reader has decoded.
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
        const bool sent = out_.send_all(pending_).has_value();
        pending_.clear();
        failed_ = failed_ || !sent;
        return sent;
    }
    [[nodiscard]] bool empty() const noexcept { return pending_.empty(); }
    // True once a send found the receiving end gone.
    [[nodiscard]] bool failed() const noexcept { return failed_; }

  private:
    static constexpr std::size_t kMaxBatch = 512;
    const base::Sender<OutputMessage>& out_;
    std::vector<OutputMessage> pending_;
    bool failed_ = false;
};

// An FdSource behind an 8192-byte buffer (a ReadSome source). Reads at
// least as large as the buffer go straight to the caller's memory. Before a
// read of the descriptor that would wait for the child, the batch goes out;
// while the child's bytes are already there, decoded events keep gathering.
class BufferedSource {
  public:
    BufferedSource(int fd, EventBatch& batch) : source_(fd), batch_(batch) {}

    std::expected<std::size_t, std::error_code> operator()(std::span<std::uint8_t> out) {
        if (begin_ == end_) {
            if (!batch_.empty() && !input_ready() && !batch_.flush()) {
                return std::unexpected(std::make_error_code(std::errc::broken_pipe));
            }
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
    // True when a read of the descriptor gives at once (bytes, the end or
    // an error); any doubt counts as waiting.
    [[nodiscard]] bool input_ready() const noexcept {
        pollfd ready{.fd = source_.fd(), .events = POLLIN, .revents = 0};
        return ::poll(&ready, 1, 0) == 1 && ready.revents != 0;
    }

    studio::FdSource source_;
    EventBatch& batch_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

// The payload buffer kept between frames: progress and log frames fit;
// an artifact's large description does not stay behind.
constexpr std::size_t kKeptPayloadCapacity = std::size_t{64} * 1024;

void read_frames(int fd, const base::Sender<OutputMessage>& out) {
    EventBatch batch(out);
    BufferedSource source(fd, batch);
    unsigned bad_in_a_row = 0;
    // One payload buffer for every frame; a large one is let go after use.
    studio::Bytes payload;
    for (;;) {
        if (payload.capacity() > kKeptPayloadCapacity) {
            studio::Bytes().swap(payload);
        }
        auto frame = studio::read_frame_into(source, payload);
        if (!frame) {
            if (batch.failed() || !batch.flush() ||
                !report_bad_frame(out, frame.error().error, bad_in_a_row)) {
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
