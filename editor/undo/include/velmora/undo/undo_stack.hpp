#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "velmora/score/document.hpp"

namespace velmora::undo {

// A shared, never modified document version: the handle the application and
// every job hold, so a history step costs one handle, never a copy.
using Snapshot = std::shared_ptr<const score::ScoreDocument>;

// The undo history: the versions to return to, those undone, and the
// document as it stood when the running piano-roll gesture began. UI thread
// only.
class UndoStack {
  public:
    // The most entries the undo list keeps; the oldest go first.
    static constexpr std::size_t kDepth = 64;

    // A new history entry, the document before an edit that changed it:
    // appended within the depth unless it holds the same values as the last
    // entry (`score::same_values`), and in either case the redo list and the
    // pending slot emptied: a redo would throw the edit away, and a running
    // gesture's step is this one. An edit that changed nothing pushes
    // nothing.
    void push(Snapshot snapshot);
    // Empties all three.
    void clear();

    // Keeps the gesture's first snapshot: does nothing while one is held.
    void set_pending(Snapshot snapshot);
    // Ends the gesture. An unchanged document (gesture_equal) releases the
    // snapshot; a changed one empties the redo list and appends it within
    // the depth, unless it holds the same values as the last entry. Nothing
    // held, nothing happens. Tells whether it appended.
    bool commit_pending(const score::ScoreDocument& current);

    // The last undo entry, with `current` moved to the redo list; empty (and
    // nothing moved) when there is none. Entries at the end that hold the
    // same values as `current` are released first: an Undo always changes
    // the document.
    [[nodiscard]] std::optional<Snapshot> take_undo(Snapshot current);
    // The mirror image; the move back to the undo list applies no depth.
    [[nodiscard]] std::optional<Snapshot> take_redo(Snapshot current);

    [[nodiscard]] const std::vector<Snapshot>& undo_snapshots() const { return undo_; }
    [[nodiscard]] const std::vector<Snapshot>& redo_snapshots() const { return redo_; }
    [[nodiscard]] const Snapshot& pending_snapshot() const { return pending_; }

  private:
    bool append_within_depth(Snapshot snapshot);

    std::vector<Snapshot> undo_;  // oldest first
    std::vector<Snapshot> redo_;  // most recent last
    Snapshot pending_;            // null outside a gesture
};

}  // namespace velmora::undo
