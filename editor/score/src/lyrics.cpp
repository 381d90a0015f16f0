// Lyric operations: typed text cut into words and written along a channel,
// into its lyric slots or into every note, optionally slurring continuation
// runs.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "note_lookup.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/score/document.hpp"

namespace velmora::score {

namespace {

// Only the exact one-character words count: "+" and "-" continue the previous syllable, while "--"
// or "+a" are written like any other word.
bool is_continuation(std::string_view text) {
    return text == "+" || text == "-";
}

// A note with no lyric at all is not a continuation, so it still counts as an open slot below.
bool is_continuation_lyric(const std::optional<std::string>& lyric) {
    return lyric && is_continuation(std::string_view(*lyric));
}

std::vector<NoteId> ids_of(const std::vector<const Note*>& refs) {
    std::vector<NoteId> ids;
    ids.reserve(refs.size());
    for (const Note* n : refs) {
        ids.push_back(n->id);
    }
    return ids;
}

// Whether position `first` + `k` lies inside a list of `size` items, without
// overflowing for any start.
bool within(std::size_t first, std::size_t k, std::size_t size) {
    return first < size && k < size - first;
}

}  // namespace

// Walks the channel in time order and keeps the notes that can carry a word of their own. Only the
// first note of a slur is a slot; the notes after it, up to and including the closing `Stop`, are
// passed over. For notes marked Start, none, Stop, none, the slots are the first and the fourth. A
// slur that is never closed hides the following notes until another `Start`.
std::vector<NoteId> ScoreDocument::lyric_slots_for(std::optional<MidiChannel> channel) const {
    std::vector<NoteId> slots;
    bool inside_slur = false;
    for (const Note* n : detail::notes_in_time_order(notes, channel)) {
        // Tested before `inside_slur`, so a `Start` met inside an open slur still opens a slot and
        // begins a new slur.
        if (n->slur == SlurEdge::Start) {
            slots.push_back(n->id);
            inside_slur = true;
        } else if (inside_slur) {
            // An inner note, or the closing `Stop`.
            if (n->slur == SlurEdge::Stop) {
                inside_slur = false;
            }
        } else if (!is_continuation_lyric(n->lyric)) {
            slots.push_back(n->id);
        }
    }
    return slots;
}

// `make` limits the active channel to 15, so an out-of-range value selects the last channel.
std::vector<NoteId> ScoreDocument::lyric_slots() const {
    return lyric_slots_for(MidiChannel::make(active_channel.value));
}

std::vector<NoteId> ScoreDocument::all_note_slots() const {
    return ids_of(detail::notes_in_time_order(notes, MidiChannel::make(active_channel.value)));
}

// Writes one word per slot from `start_slot` on. Words past the last slot are dropped: with 5
// slots, a start of 2 and 4 words, slots 2, 3 and 4 are filled and the fourth word is lost.
void ScoreDocument::fill_lyrics(std::string_view text, std::size_t start_slot) {
    const std::vector<std::string_view> words = base::split_white_space(text);
    if (words.empty()) {
        return;
    }
    // The slots are taken once, before any write: a "+" written to a note would remove it from a
    // list computed afterwards and shift the words that follow.
    const std::vector<NoteId> slots = lyric_slots();
    const IdIndex index(notes);
    for (std::size_t k = 0; k < words.size() && within(start_slot, k, slots.size()); ++k) {
        notes[index.find(slots[start_slot + k])].lyric = std::string(words[k]);
    }
}

void ScoreDocument::fill_lyrics_all_notes(std::string_view text, std::size_t start_index,
                                          bool auto_slur) {
    const std::vector<std::string_view> words = base::split_white_space(text);
    if (words.empty()) {
        return;
    }
    const std::vector<NoteId> ids = all_note_slots();
    const IdIndex index(notes);
    // The notes written, by index, with their words, in writing order.
    std::vector<std::pair<std::size_t, std::string_view>> written;
    for (std::size_t k = 0; k < words.size() && within(start_index, k, ids.size()); ++k) {
        const std::size_t i = index.find(ids[start_index + k]);
        notes[i].lyric = std::string(words[k]);
        // Old slur marks on the written notes are cleared first, so only the runs found below
        // shape them. Notes outside the written range keep theirs.
        if (auto_slur) {
            notes[i].slur.reset();
        }
        written.emplace_back(i, words[k]);
    }
    if (!auto_slur || written.empty()) {
        return;
    }
    // A run of continuation words is slurred from the note written before it
    // to its last note; the run's start is only ever a note written here.
    std::size_t previous = detail::kNoNote;
    std::size_t run_start = detail::kNoNote;  // kNoNote: no run open
    // Needs an open run, since `run_start` is used as an index. It ends by marking the run closed.
    auto close_run = [&](std::size_t last) {
        notes[run_start].slur = SlurEdge::Start;
        notes[last].slur = SlurEdge::Stop;
        run_start = detail::kNoNote;
    };
    // For "la + + di" on notes 0 to 3, the first "+" opens a run at note 0 and "di" closes it at
    // note 2, giving Start on 0 and Stop on 2.
    for (const auto& [i, word] : written) {
        if (is_continuation(word)) {
            if (run_start == detail::kNoNote) {
                // For a leading "+" there is no previous note, so `run_start` stays `kNoNote` and
                // no run opens; a second "+" then starts the run at that first note.
                run_start = previous;
            }
        } else if (run_start != detail::kNoNote) {
            close_run(previous);
        }
        previous = i;
    }
    // A run reaching the last word has no later word to close it, so it is closed here.
    if (run_start != detail::kNoNote) {
        close_run(written.back().first);
    }
}

// Returns whether any lyric changed. Blank text clears the lyric, a single word replaces it, and
// several words are spread over the target and the notes after it, on the target's own channel
// rather than the active one.
bool ScoreDocument::apply_lyric_text(NoteId id, std::string_view text) {
    const std::vector<std::string_view> words = base::split_white_space(text);
    Note* target = note(id);
    if (target == nullptr) {
        return false;
    }
    if (words.size() <= 1) {
        const std::string_view trimmed = base::trim(text);
        if (trimmed.empty()) {
            if (!target->lyric) {
                return false;
            }
            target->lyric.reset();
            return true;
        }
        if (target->lyric == trimmed) {
            return false;
        }
        target->lyric = std::string(trimmed);
        return true;
    }
    // These pointers lead into `notes`. They stay valid through the loop because it assigns lyrics
    // only and never adds, removes or moves a note.
    const std::vector<const Note*> order = detail::notes_in_time_order(notes, target->channel);
    const auto position =
        static_cast<std::size_t>(std::ranges::find(order, target) - order.begin());
    const IdIndex index(notes);
    bool changed = false;
    for (std::size_t k = 0; k < words.size() && within(position, k, order.size()); ++k) {
        Note& n = notes[index.find(order[position + k]->id)];
        if (n.lyric != words[k]) {
            n.lyric = std::string(words[k]);
            changed = true;
        }
    }
    return changed;
}

// The active channel is added even when it has no notes, so the result is never empty. Notes on
// channels 3, 0 and 3 with channel 1 active give 0, 1, 3.
std::vector<MidiChannel> ScoreDocument::used_channels() const {
    std::vector<MidiChannel> channels;
    channels.reserve(notes.size() + 1);
    for (const Note& n : notes) {
        channels.push_back(n.channel);
    }
    channels.push_back(MidiChannel::make(active_channel.value));
    // `std::unique` drops only adjacent duplicates, so the sort must come first.
    std::ranges::sort(channels);
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    return channels;
}

}  // namespace velmora::score
