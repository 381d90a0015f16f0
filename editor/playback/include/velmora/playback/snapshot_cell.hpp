#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace velmora::playback {

// A cell holding one shared value that a single writer replaces whole and
// readers on other threads, the audio callback among them, read without
// blocking, allocating or freeing.
//
// A reader holds the value through a Guard, which announces it in a hazard
// slot. Replaced values are retired, and the writer frees the retired values
// no slot announces, on its own thread, at every publish and whenever it
// calls reclaim(). So a reader never drops the last reference: the freeing
// cost and the allocator's locks stay off the audio thread.
//
// At most kReaders guards exist at once; a further guard waits for a slot
// (the player has two readers: the audio callback and the UI).
template <class T>
class SnapshotCell {
    struct Node {
        std::shared_ptr<T> value;
    };
    struct Slot {
        std::atomic<bool> claimed{false};
        std::atomic<const Node*> node{nullptr};
    };

  public:
    static constexpr std::size_t kReaders = 8;

    class Guard {
      public:
        Guard(Guard&& other) noexcept
            : slot_(std::exchange(other.slot_, nullptr)), node_(other.node_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (slot_ != nullptr) {
                slot_->node.store(nullptr, std::memory_order_release);
                slot_->claimed.store(false, std::memory_order_release);
            }
        }

        // The value, null when the cell holds none; valid while the guard lives.
        T* get() const { return node_ != nullptr ? node_->value.get() : nullptr; }
        T* operator->() const { return get(); }
        T& operator*() const { return *get(); }
        explicit operator bool() const { return get() != nullptr; }

      private:
        friend class SnapshotCell;
        Guard(Slot* slot, const Node* node) : slot_(slot), node_(node) {}

        Slot* slot_;
        const Node* node_;
    };

    explicit SnapshotCell(std::shared_ptr<T> initial = nullptr)
        : current_(initial ? new Node{std::move(initial)} : nullptr) {}
    SnapshotCell(const SnapshotCell&) = delete;
    SnapshotCell& operator=(const SnapshotCell&) = delete;
    // No guard may outlive the cell.
    ~SnapshotCell() {
        delete current_.load(std::memory_order_relaxed);
        for (const Node* node : retired_) {
            delete node;
        }
    }

    // Writer only: replaces the value, retires the old one and reclaims.
    void publish(std::shared_ptr<T> value) {
        const Node* fresh = value ? new Node{std::move(value)} : nullptr;
        const Node* old = current_.exchange(fresh, std::memory_order_seq_cst);
        if (old != nullptr) {
            retired_.push_back(old);
        }
        reclaim();
    }

    // Writer only: frees every retired value that no guard holds.
    void reclaim() {
        std::erase_if(retired_, [this](const Node* node) {
            if (announced(node)) {
                return false;
            }
            delete node;
            return true;
        });
    }

    // Writer only: values replaced but still held by a guard.
    std::size_t retired_count() const { return retired_.size(); }

    // Any reader: the current value, held for as long as the guard lives.
    Guard guard() const {
        Slot& slot = claim();
        const Node* node = current_.load(std::memory_order_acquire);
        for (;;) {
            slot.node.store(node, std::memory_order_seq_cst);
            const Node* again = current_.load(std::memory_order_seq_cst);
            if (again == node) {
                return Guard(&slot, node);
            }
            node = again;
        }
    }

    // A reader that is not the audio callback: a handle of its own to the
    // current value (dropping it may free the value on that reader's thread).
    std::shared_ptr<T> load_shared() const {
        const Guard held = guard();
        return held.node_ != nullptr ? held.node_->value : nullptr;
    }

  private:
    Slot& claim() const {
        for (;;) {
            for (Slot& slot : slots_) {
                if (!slot.claimed.load(std::memory_order_relaxed) &&
                    !slot.claimed.exchange(true, std::memory_order_acquire)) {
                    return slot;
                }
            }
        }
    }

    bool announced(const Node* node) const {
        for (const Slot& slot : slots_) {
            if (slot.node.load(std::memory_order_seq_cst) == node) {
                return true;
            }
        }
        return false;
    }

    std::atomic<const Node*> current_;
    mutable std::array<Slot, kReaders> slots_{};
    std::vector<const Node*> retired_;  // the writer's
};

}  // namespace velmora::playback
