#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <iterator>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "velmora/base/fatal.hpp"

namespace velmora::base {

// Multi-producer, single-consumer channels. Senders are copied freely, one
// per producing thread; the receiver is move-only. The channel ends for the
// receiver when every sender is gone (or was reset) and the queue is empty;
// it ends for the senders when the receiver is gone or closed.

enum class RecvError {
    Empty,         // try_recv: nothing queued, senders still present
    Timeout,       // recv_for / recv_until: nothing arrived in time
    Disconnected,  // nothing queued and no sender left
};

enum class SendError {
    Full,          // try_send on a bounded channel at capacity
    Disconnected,  // the receiver is gone or closed
};

// A refused send gives the value back.
template <class T>
struct SendFailure {
    SendError error;
    T value;
};

template <class T>
class Sender;
template <class T>
class Receiver;

namespace detail {

// A first-in first-out queue over one vector whose memory is used again:
// taking a value only moves past it, and the moved-from values are destroyed
// together once the queue is empty (or has been taken half through), so a
// producer and a consumer that swap two of these allocate nothing per value.
template <class T>
class ValueQueue {
  public:
    ValueQueue() = default;
    ValueQueue(ValueQueue&& other) noexcept
        : items_(std::move(other.items_)), head_(std::exchange(other.head_, 0)) {
        other.items_.clear();
    }
    ValueQueue& operator=(ValueQueue&& other) noexcept {
        if (this != &other) {
            items_ = std::move(other.items_);
            head_ = std::exchange(other.head_, 0);
            other.items_.clear();
        }
        return *this;
    }
    ValueQueue(const ValueQueue&) = delete;
    ValueQueue& operator=(const ValueQueue&) = delete;
    ~ValueQueue() = default;

    [[nodiscard]] bool empty() const noexcept { return head_ == items_.size(); }
    [[nodiscard]] std::size_t size() const noexcept { return items_.size() - head_; }

    void push_back(T value) { items_.push_back(std::move(value)); }

    // Moves every value of `values` to the back and leaves `values` empty;
    // into an empty queue the two vectors are exchanged, values unmoved.
    void append(std::vector<T>& values) {
        if (empty()) {
            clear();
            items_.swap(values);
            return;
        }
        items_.insert(items_.end(), std::make_move_iterator(values.begin()),
                      std::make_move_iterator(values.end()));
        values.clear();
    }

    // The oldest value, moved out; the queue must not be empty. A queue that
    // is filled while it is taken from may never empty: once half of it has
    // been taken, the values left move to the front of the same memory.
    T take_front() {
        T value = std::move(items_[head_]);
        ++head_;
        if (head_ == items_.size()) {
            clear();
        } else if (head_ >= kCompactAfter && head_ * 2 >= items_.size()) {
            const auto taken = static_cast<std::ptrdiff_t>(head_);
            std::move(items_.begin() + taken, items_.end(), items_.begin());
            items_.erase(items_.end() - taken, items_.end());
            head_ = 0;
        }
        return value;
    }

    // As take_front, for a queue that is only taken from until it is empty:
    // nothing moves but the value, once, straight into the `Out` made of it
    // in place (a receive's result).
    template <class Out>
    Out take_front_draining() {
        Out value(std::in_place, std::move(items_[head_]));
        ++head_;
        if (head_ == items_.size()) {
            clear();
        }
        return value;
    }

    // Hands every value, oldest first, to `f` as an rvalue where it lies,
    // then empties the queue: nothing moves unless `f` moves it.
    template <class F>
    void drain(F& f) {
        while (head_ < items_.size()) {
            T& value = items_[head_];
            ++head_;
            f(std::move(value));
        }
        clear();
    }

    void swap(ValueQueue& other) noexcept {
        items_.swap(other.items_);
        std::swap(head_, other.head_);
    }

  private:
    static constexpr std::size_t kCompactAfter = 64;
    // Above this much memory an emptied queue lets its vector go, so a burst
    // does not stay allocated.
    static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

    void clear() noexcept {
        if (items_.capacity() * sizeof(T) > kKeptBytes) {
            std::vector<T>().swap(items_);
        } else {
            items_.clear();
        }
        head_ = 0;
    }

    std::vector<T> items_;
    std::size_t head_ = 0;
};

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t capacity) : capacity(capacity) {}

    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    ValueQueue<T> queue;
    const std::size_t capacity;  // 0: unbounded
    std::size_t senders = 1;
    bool receiver_open = true;

    bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity);

}  // namespace detail

template <class T>
class Sender {
  public:
    // A sender connected to no channel; every send fails with Disconnected.
    Sender() = default;

    Sender(const Sender& other) : state_(other.state_) {
        if (state_) {
            std::lock_guard lock(state_->mutex);
            ++state_->senders;
        }
    }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            reset();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { reset(); }

    // Queues the value; on a bounded channel at capacity, waits for room.
    std::expected<void, SendFailure<T>> send(T value) const {
        if (!state_) {
            return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(value)});
        }
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] { return !state_->receiver_open || !state_->full(); });
        return push(lock, std::move(value));
    }

    // Queues the value only if there is room right now.
    std::expected<void, SendFailure<T>> try_send(T value) const {
        if (!state_) {
            return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(value)});
        }
        std::unique_lock lock(state_->mutex);
        if (state_->receiver_open && state_->full()) {
            return std::unexpected(SendFailure<T>{SendError::Full, std::move(value)});
        }
        return push(lock, std::move(value));
    }

    // Queues every value of `values`, in order, moving from them. On an
    // unbounded channel they go in under one lock and wake the receiver at
    // most once; on a bounded one each waits for room as send does. Fails with
    // Disconnected (the values not yet queued are dropped) once the receiver
    // is gone or closed.
    std::expected<void, SendError> send_all(std::span<T> values) const {
        if (!state_) {
            return std::unexpected(SendError::Disconnected);
        }
        if (state_->capacity != 0) {
            for (T& value : values) {
                if (!send(std::move(value))) {
                    return std::unexpected(SendError::Disconnected);
                }
            }
            return {};
        }
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_open) {
            return std::unexpected(SendError::Disconnected);
        }
        const bool was_empty = state_->queue.empty();
        for (T& value : values) {
            state_->queue.push_back(std::move(value));
        }
        lock.unlock();
        if (was_empty && !values.empty()) {
            state_->readable.notify_one();
        }
        return {};
    }

    // As send_all of a span, and leaves `values` empty (its memory may be
    // exchanged with the queue's, so a producer that sends batches from one
    // vector allocates nothing per value) unless the send failed.
    std::expected<void, SendError> send_all(std::vector<T>& values) const {
        if (!state_ || state_->capacity != 0) {
            auto sent = send_all(std::span(values));
            if (sent) {
                values.clear();
            }
            return sent;
        }
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_open) {
            return std::unexpected(SendError::Disconnected);
        }
        const bool was_empty = state_->queue.empty();
        const bool any = !values.empty();
        state_->queue.append(values);
        lock.unlock();
        if (was_empty && any) {
            state_->readable.notify_one();
        }
        return {};
    }

    // As send_all of a vector on an unbounded channel, but only while the
    // receiver has taken everything sent before: then the vectors are
    // exchanged and true comes back. While values still wait in the queue,
    // nothing is sent and `values` is left as it is (false), so that a
    // producer ahead of its receiver can go on filling the same batch rather
    // than have it moved value by value behind the waiting ones. On a bounded
    // channel, as send_all.
    [[nodiscard]] std::expected<bool, SendError> send_all_if_taken(std::vector<T>& values) const {
        if (!state_ || state_->capacity != 0) {
            auto sent = send_all(values);
            if (!sent) {
                return std::unexpected(sent.error());
            }
            return true;
        }
        std::unique_lock lock(state_->mutex);
        if (!state_->receiver_open) {
            return std::unexpected(SendError::Disconnected);
        }
        if (!state_->queue.empty()) {
            return false;
        }
        const bool any = !values.empty();
        state_->queue.append(values);
        lock.unlock();
        if (any) {
            state_->readable.notify_one();
        }
        return true;
    }

    // False once the receiver is gone or closed (or for an unconnected sender).
    bool connected() const {
        if (!state_) {
            return false;
        }
        std::lock_guard lock(state_->mutex);
        return state_->receiver_open;
    }

    // Lets go of the channel, as destroying this sender would.
    void reset() {
        if (!state_) {
            return;
        }
        {
            std::lock_guard lock(state_->mutex);
            if (--state_->senders == 0) {
                state_->readable.notify_all();
            }
        }
        state_.reset();
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> detail::make_channel(std::size_t capacity);

    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::expected<void, SendFailure<T>> push(std::unique_lock<std::mutex>& lock, T value) const {
        if (!state_->receiver_open) {
            return std::unexpected(SendFailure<T>{SendError::Disconnected, std::move(value)});
        }
        // The one receiver waits only for an empty queue, so only the first
        // value into it needs to wake it; later ones find it awake.
        const bool was_empty = state_->queue.empty();
        state_->queue.push_back(std::move(value));
        lock.unlock();
        if (was_empty) {
            state_->readable.notify_one();
        }
        return {};
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
  public:
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            state_ = std::move(other.state_);
            taken_ = std::move(other.taken_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    // Waits for the next value; Disconnected once the queue is empty and no
    // sender is left.
    std::expected<T, RecvError> recv() {
        if (!taken_.empty()) {
            return take();
        }
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
        return pop(lock);
    }

    // The next value if one is queued: Empty or Disconnected otherwise.
    std::expected<T, RecvError> try_recv() {
        if (!taken_.empty()) {
            return take();
        }
        std::unique_lock lock(state_->mutex);
        if (state_->queue.empty()) {
            return std::unexpected(state_->senders == 0 ? RecvError::Disconnected
                                                        : RecvError::Empty);
        }
        return pop(lock);
    }

    // Hands `f` every value queued, and those queued while it runs, oldest
    // first, without waiting; try_recv in a loop, except that on an
    // unbounded channel each value is handed over where it lies (as an
    // rvalue) rather than moved out first. `f` must not receive from this
    // channel.
    template <class F>
    void try_recv_each(F&& f) {
        if (state_->capacity != 0) {
            while (auto value = try_recv()) {
                f(std::move(*value));
            }
            return;
        }
        while (true) {
            if (!taken_.empty()) {
                taken_.drain(f);
            }
            std::unique_lock lock(state_->mutex);
            if (state_->queue.empty()) {
                return;
            }
            taken_.swap(state_->queue);
        }
    }

    template <class Rep, class Period>
    std::expected<T, RecvError> recv_for(std::chrono::duration<Rep, Period> timeout) {
        return recv_until(std::chrono::steady_clock::now() + timeout);
    }

    std::expected<T, RecvError> recv_until(std::chrono::steady_clock::time_point deadline) {
        if (!taken_.empty()) {
            return take();
        }
        std::unique_lock lock(state_->mutex);
        bool ready = state_->readable.wait_until(
            lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
        if (!ready) {
            return std::unexpected(RecvError::Timeout);
        }
        return pop(lock);
    }

    // Refuses every further send (waiting senders wake and fail); values
    // already queued can still be received.
    void close() {
        if (!state_) {
            return;
        }
        std::lock_guard lock(state_->mutex);
        state_->receiver_open = false;
        state_->writable.notify_all();
    }

  private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> detail::make_channel(std::size_t capacity);

    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    std::expected<T, RecvError> pop(std::unique_lock<std::mutex>& lock) {
        if (state_->queue.empty()) {
            return std::unexpected(RecvError::Disconnected);
        }
        if (state_->capacity == 0) {
            // Unbounded: take everything queued at once, so that a fast
            // producer and this receiver meet at the lock once per batch
            // rather than once per value.
            taken_.swap(state_->queue);
            lock.unlock();
            return take();
        }
        T value = state_->queue.take_front();
        bool bounded = state_->capacity != 0;
        lock.unlock();
        if (bounded) {
            state_->writable.notify_one();
        }
        return value;
    }

    std::expected<T, RecvError> take() {
        return taken_.template take_front_draining<std::expected<T, RecvError>>();
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
    // Values already taken from an unbounded channel's queue, in order; they
    // come before anything still queued.
    detail::ValueQueue<T> taken_;
};

namespace detail {

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    auto state = std::make_shared<ChannelState<T>>(capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace detail

// A channel without a limit: send never waits.
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
    return detail::make_channel<T>(0);
}

// A channel holding at most `capacity` (at least 1) values: send waits for
// room, try_send refuses with Full.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
    if (capacity == 0) {
        fatal("bounded_channel needs a capacity of at least 1");
    }
    return detail::make_channel<T>(capacity);
}

}  // namespace velmora::base
