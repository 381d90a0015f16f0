/*
 * Edits notes of a score document by id, one at a time or for a whole selection, and turns stored
 * slur and dynamic values into display text. The single-note edits look the note up when they run
 * and report false for an id that finds none. The boolean results tell the caller whether to count
 * the document as changed; set_dynamic also compares values first, while the flag and slur setters
 * report true for any note found.
 */
#include "velmora/inspector/note_edits.hpp"

#include <vector>

namespace velmora::inspector {

namespace {

bool& flag_of(score::Note& note, NoteFlag flag) {
    switch (flag) {
        case NoteFlag::Breath:
            return note.breath;
        case NoteFlag::Accent:
            return note.accent;
        case NoteFlag::Staccato:
            return note.staccato;
    }
    return note.breath;
}

}  // namespace

// The slot that fit_interval finds may differ from the shown ticks, so both ends are written along
// with the channel. Without a slot the note keeps its channel and ticks.
ChannelMove move_to_channel(score::ScoreDocument& document, const score::Note& shown,
                            score::MidiChannel target) {
    if (target == shown.channel || document.note(shown.id) == nullptr) {
        return ChannelMove::Unchanged;
    }
    const auto span = document.fit_interval(target, shown.start_tick, shown.end_tick, shown.id);
    if (!span) {
        return ChannelMove::NoFreeSlot;
    }
    score::Note* live = document.note(shown.id);
    live->channel = target;
    live->start_tick = span->start;
    live->end_tick = span->end;
    return ChannelMove::Moved;
}

bool slur_selected(score::ScoreDocument& document, const std::set<score::NoteId>& selection) {
    // A set is ordered: its ids are already ascending.
    document.slur_selection(std::vector<score::NoteId>(selection.begin(), selection.end()));
    return true;
}

bool clear_selected_slurs(score::ScoreDocument& document,
                          const std::set<score::NoteId>& selection) {
    document.clear_slurs(selection);
    return true;
}

// Only switches on, never off. Ids without a note are skipped, and one note found is enough for
// true, even if its flag was already set.
bool switch_on_selected(score::ScoreDocument& document, const std::set<score::NoteId>& selection,
                        NoteFlag flag) {
    bool found = false;
    for (score::NoteId id : selection) {
        if (score::Note* note = document.note(id)) {
            flag_of(*note, flag) = true;
            found = true;
        }
    }
    return found;
}

bool set_flag(score::ScoreDocument& document, score::NoteId id, NoteFlag flag, bool value) {
    score::Note* note = document.note(id);
    if (note == nullptr) {
        return false;
    }
    flag_of(*note, flag) = value;
    return true;
}

bool set_slur_mark(score::ScoreDocument& document, score::NoteId id,
                   std::optional<score::SlurEdge> mark) {
    score::Note* note = document.note(id);
    if (note == nullptr) {
        return false;
    }
    note->slur = mark;
    return true;
}

bool set_dynamic(score::ScoreDocument& document, score::NoteId id,
                 std::optional<std::string_view> dynamic) {
    score::Note* note = document.note(id);
    if (note == nullptr) {
        return false;
    }
    // An owned copy, so it can be compared with the stored string and then kept. Choosing "mf" on
    // a note that has "mf" returns false; an empty optional removes the dynamic.
    const std::optional<std::string> chosen =
        dynamic ? std::optional<std::string>(std::string(*dynamic)) : std::nullopt;
    if (note->dynamic == chosen) {
        return false;
    }
    note->dynamic = chosen;
    return true;
}

// An unset and an empty dynamic read the same. The view may point into the argument, which must
// outlive it.
std::string_view dynamic_text(const std::optional<std::string>& dynamic) {
    return dynamic && !dynamic->empty() ? std::string_view(*dynamic) : kInheritDynamic;
}

std::string_view slur_mark_text(std::optional<score::SlurEdge> mark) {
    if (!mark) {
        return "none";
    }
    return *mark == score::SlurEdge::Start ? "start" : "stop";
}

}  // namespace velmora::inspector
