#pragma once

// Many notes added to one document in a row, as an import places them.

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

#include "velmora/score/document.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/orderings.hpp"

namespace velmora::score {

// Gives the document exactly what one `ScoreDocument::add_note_on_channel`
// call per note gives, but keeps each channel's occupied spans and the taken
// ids between the calls and puts the notes into note order once, in
// `finish`. The document must not be changed by anything else until then.
class NoteBatch {
  public:
    explicit NoteBatch(ScoreDocument& document);

    // As `ScoreDocument::add_note_on_channel`: the note fitted into the
    // channel's free space, or nullptr when nothing fits or the id `next_id`
    // would hand out is taken. The pointer is good until the next call.
    Note* add_note_on_channel(std::uint32_t start, std::uint32_t end, std::uint8_t key,
                              MidiChannel channel);
    // Sorts the notes when any was added.
    void finish();

  private:
    // The spans of one channel by start (equal starts in the order added)
    // and the running maximum of their ends.
    struct Channel {
        std::vector<OccupiedSpan> spans;
        std::vector<std::uint32_t> max_end;

        std::optional<OccupiedSpan> fit(std::uint32_t start, std::uint32_t end) const;
        void insert(OccupiedSpan span);
    };

    ScoreDocument& document_;
    std::map<std::uint8_t, Channel> channels_;
    std::unordered_set<std::uint64_t> taken_ids_;
    bool added_ = false;
};

}  // namespace velmora::score
