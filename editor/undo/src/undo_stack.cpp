#include "velmora/undo/undo_stack.hpp"

#include <utility>

#include "velmora/undo/gesture_equal.hpp"

namespace velmora::undo {

void UndoStack::append_within_depth(Snapshot snapshot) {
    undo_.push_back(std::move(snapshot));
    if (undo_.size() > kDepth) {
        undo_.erase(undo_.begin());
    }
}

void UndoStack::push(Snapshot snapshot) {
    append_within_depth(std::move(snapshot));
    redo_.clear();
    pending_.reset();
}

void UndoStack::clear() {
    undo_.clear();
    redo_.clear();
    pending_.reset();
}

void UndoStack::set_pending(Snapshot snapshot) {
    if (!pending_) {
        pending_ = std::move(snapshot);
    }
}

bool UndoStack::commit_pending(const score::ScoreDocument& current) {
    Snapshot taken = std::exchange(pending_, nullptr);
    if (!taken || gesture_equal(*taken, current)) {
        return false;
    }
    append_within_depth(std::move(taken));
    redo_.clear();
    return true;
}

namespace {

std::optional<Snapshot> take_last(std::vector<Snapshot>& from, Snapshot current,
                                  std::vector<Snapshot>& to) {
    if (from.empty()) {
        return std::nullopt;
    }
    Snapshot last = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(current));
    return last;
}

}  // namespace

std::optional<Snapshot> UndoStack::take_undo(Snapshot current) {
    return take_last(undo_, std::move(current), redo_);
}

std::optional<Snapshot> UndoStack::take_redo(Snapshot current) {
    return take_last(redo_, std::move(current), undo_);
}

}  // namespace velmora::undo
