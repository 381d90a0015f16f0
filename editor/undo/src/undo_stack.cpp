#include "velmora/undo/undo_stack.hpp"

#include <utility>

#include "velmora/score/document.hpp"
#include "velmora/undo/gesture_equal.hpp"

namespace velmora::undo {

namespace {

bool same_document(const Snapshot& a, const score::ScoreDocument& b) {
    return a.get() == &b || score::same_values(*a, b);
}

}  // namespace

bool UndoStack::append_within_depth(Snapshot snapshot) {
    // An entry equal to the one before it would be an Undo that changes
    // nothing.
    if (!undo_.empty() && same_document(undo_.back(), *snapshot)) {
        return false;
    }
    undo_.push_back(std::move(snapshot));
    if (undo_.size() > kDepth) {
        undo_.erase(undo_.begin());
    }
    return true;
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
    // The gesture changed the document, so what was undone before it can
    // no longer be redone, appended or not.
    redo_.clear();
    return append_within_depth(std::move(taken));
}

namespace {

// The last entry of `from` that differs from `current`, with `current`
// moved to `to`; the entries after it, equal to `current`, are released.
std::optional<Snapshot> take_last(std::vector<Snapshot>& from, Snapshot current,
                                  std::vector<Snapshot>& to) {
    while (!from.empty() && same_document(from.back(), *current)) {
        from.pop_back();
    }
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
