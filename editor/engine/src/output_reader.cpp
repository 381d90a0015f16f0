#include "velmora/engine/output_reader.hpp"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "detached_thread.hpp"
#include "velmora/base/bulk_vector.hpp"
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
// the reader could wait for the child, so the application wakes once per
// burst instead of once per frame and never waits for an event the reader has
// decoded. In a long burst the batch also goes out every kMaxBatch events,
// unless the application has not yet taken the one before: then it grows on
// (handing it over then would move every event behind the waiting ones) and
// goes out at the next such point.
class EventBatch {
  public:
    explicit EventBatch(const base::Sender<OutputMessage>& out) : out_(out) {}

    // The place of the next event, at the batch's end, decoded into where it
    // will wait so that it is never moved on this thread; then keep() or
    // drop() it.
    studio::Event& open() {
        return std::get<output_message::Event>(
                   pending_.emplace_back(std::in_place_type<output_message::Event>))
            .event;
    }
    bool keep() {
        if (pending_.size() % kMaxBatch != 0) {
            return true;
        }
        if (!out_.send_all_if_taken(pending_)) {
            pending_.clear();
            failed_ = true;
            return false;
        }
        return true;
    }
    void drop() { pending_.pop_back(); }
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
    // Each hand-over wakes the application; a batch this long (about 540 KB
    // of messages) still stays within the memory the channel keeps for reuse.
    static constexpr std::size_t kMaxBatch = 2048;
    const base::Sender<OutputMessage>& out_;
    std::vector<OutputMessage> pending_;
    bool failed_ = false;
};

// The child's output, read through one buffer of 1 MiB from a pipe asked to
// hold as much, so that one read takes everything the child has written so
// far and the child seldom waits for room. A frame that fits the buffer is
// handed out where it lies; a longer one is gathered in memory of its own,
// its remainder read straight into it. Before a read of the descriptor that
// would wait for the child, the batch goes out; while the child's bytes are
// already there, decoded events keep gathering.
class FrameInput {
  public:
    FrameInput(int fd, EventBatch& batch) : source_(fd), batch_(batch), buffer_(kBufferBytes) {
        (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kBufferBytes));
    }

    // The next frame's payload, valid until the next call; nullopt when the
    // input ended cleanly between two frames. After a failure the bytes of the
    // broken frame are gone.
    std::expected<std::optional<std::span<const std::uint8_t>>, studio::ProtocolError> next() {
        base::BulkVector<std::uint8_t>().swap(large_);
        if (auto prefix = gather(kPrefixBytes); !prefix) {
            return std::unexpected(std::move(prefix.error()));
        } else if (!*prefix) {
            return std::nullopt;
        }
        const std::uint32_t length = studio::frame_length(
            std::span<const std::uint8_t, kPrefixBytes>(buffer_.data() + begin_, kPrefixBytes));
        if (length > studio::max_frame_length) {
            return std::unexpected(studio::ProtocolError::FrameTooLarge{length});
        }
        const std::size_t whole = kPrefixBytes + std::size_t{length};
        if (whole <= buffer_.size()) {
            if (auto frame = gather(whole); !frame) {
                return std::unexpected(std::move(frame.error()));
            }
            const std::span<const std::uint8_t> payload(buffer_.data() + begin_ + kPrefixBytes,
                                                        length);
            begin_ += whole;
            return payload;
        }
        return read_large(length);
    }

    // As a ReadSome source, for the rest of a large payload.
    std::expected<std::size_t, std::error_code> operator()(std::span<std::uint8_t> out) {
        return read_some(out);
    }

  private:
    static constexpr std::size_t kPrefixBytes = 4;
    static constexpr std::size_t kBufferBytes = std::size_t{1024} * 1024;

    [[nodiscard]] std::size_t buffered() const noexcept { return end_ - begin_; }

    // Reads until `count` bytes (at most the buffer's size) are buffered.
    // False for an end of input before the first of them; an end after it is
    // TruncatedFrame.
    std::expected<bool, studio::ProtocolError> gather(std::size_t count) {
        if (buffered() >= count) {
            return true;
        }
        if (begin_ + count > buffer_.size()) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, buffered());
            end_ -= begin_;
            begin_ = 0;
        }
        while (buffered() < count) {
            auto got = read_some(std::span(buffer_).subspan(end_));
            if (!got || *got == 0) {
                const bool clean_end = got && buffered() == 0;
                begin_ = end_ = 0;
                if (clean_end) {
                    return false;
                }
                return std::unexpected(got ? studio::ProtocolError::TruncatedFrame{}
                                           : studio::frame_read_error(got.error()));
            }
            end_ += *got;
        }
        return true;
    }

    // A payload longer than the buffer: what is buffered of it, then the rest
    // read into place.
    std::expected<std::optional<std::span<const std::uint8_t>>, studio::ProtocolError> read_large(
        std::uint32_t length) {
        large_.resize(length);
        const std::span<std::uint8_t> payload(large_);
        const std::size_t held = buffered() - kPrefixBytes;
        std::memcpy(payload.data(), buffer_.data() + begin_ + kPrefixBytes, held);
        begin_ = end_ = 0;
        auto rest = studio::read_exact(*this, payload.subspan(held));
        if (!rest) {
            return std::unexpected(studio::frame_read_error(rest.error()));
        }
        return payload;
    }

    // One read of the descriptor, after the batch went out if it would wait.
    std::expected<std::size_t, std::error_code> read_some(std::span<std::uint8_t> out) {
        if (!batch_.empty() && !input_ready() && !batch_.flush()) {
            return std::unexpected(std::make_error_code(std::errc::broken_pipe));
        }
        return source_(out);
    }

    // True when a read of the descriptor gives at once (bytes, the end or
    // an error); any doubt counts as waiting.
    [[nodiscard]] bool input_ready() const noexcept {
        pollfd ready{.fd = source_.fd(), .events = POLLIN, .revents = 0};
        return ::poll(&ready, 1, 0) == 1 && ready.revents != 0;
    }

    studio::FdSource source_;
    EventBatch& batch_;
    std::vector<std::uint8_t> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    // Faulted in as huge pages where the kernel has them: 4 KiB at a time,
    // an artifact's pages cost as much as decoding it.
    base::BulkVector<std::uint8_t> large_;
};

void read_frames(int fd, const base::Sender<OutputMessage>& out) {
    EventBatch batch(out);
    FrameInput input(fd, batch);
    unsigned bad_in_a_row = 0;
    for (;;) {
        auto frame = input.next();
        if (!frame) {
            if (batch.failed() || !batch.flush() ||
                !report_bad_frame(out, frame.error(), bad_in_a_row)) {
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
        if (auto decoded = studio::decode_event_into(**frame, batch.open()); !decoded) {
            batch.drop();
            if (!batch.flush() ||
                !report_bad_frame(out, studio::ProtocolError::Encoding{decoded.error()},
                                  bad_in_a_row)) {
                return;
            }
            continue;
        }
        bad_in_a_row = 0;
        if (!batch.keep()) {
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
