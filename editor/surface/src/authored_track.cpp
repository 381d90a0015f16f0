/*
 * Turns one channel of a score into the track a language module plans from: notes in time order,
 * pauses for the stretches between them, tempo, meter and language route.
 * authored_track_from_score drives it, taking the voice settings from channel_cast and converting
 * the notes through authored_note. authored_ppq and authored_tempo_map give callers that convert
 * times themselves the same values the track stores, so the two places must change together.
 */
#include "velmora/surface/authored_track.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "velmora/base/checked.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/language/validation.hpp"
#include "velmora/score/note.hpp"
#include "velmora/score/note_json.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::surface {

namespace {

std::uint32_t beat_ticks(std::uint32_t ppq, std::uint32_t beat_type) {
    // At 480 ticks per quarter a whole note is 1920, so beat type 8 gives 240. Zeros count as 1,
    // and the result is at least 1.
    const std::uint32_t whole = base::saturating_mul(std::max(ppq, 1u), 4u);
    return std::max(whole / std::max(beat_type, 1u), 1u);
}

std::vector<std::string> override_pieces(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (;;) {
        const std::size_t comma = text.find(',', from);
        const std::string_view piece = base::trim(
            text.substr(from, comma == std::string_view::npos ? text.npos : comma - from));
        // Empty pieces are dropped, so "a, ,b" gives a and b, and a blank override gives an empty
        // list.
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        if (comma == std::string_view::npos) {
            return pieces;
        }
        from = comma + 1;
    }
}

language::AuthoredNote authored_note(const score::Note& note) {
    language::AuthoredNote out;
    // timing_edits_from_score keys its notes by this same text to find a phone's owner, so both
    // must use one conversion.
    out.id = score::planning_text(note.id);
    out.start_tick = note.start_tick;
    out.end_tick = note.end_tick;
    out.pitch = note.midi;
    out.lyric = note.lyric;
    if (note.language_override) {
        out.language = note.language_override->text;
    }
    if (note.slur) {
        out.slurs = {note.slur == score::SlurEdge::Start ? "start" : "stop"};
    }
    out.flags = {note.breath, note.accent, note.staccato};
    out.dynamic = note.dynamic;
    if (note.phoneme_override) {
        out.phone_override = override_pieces(*note.phoneme_override);
    }
    out.pitch_expression = score::to_json_value(note.pitch_expression);
    return out;
}

}  // namespace

// A channel beyond the cast list uses the first cast. The fallback is static because a reference
// is returned; otherwise the result points into the document and lives no longer than it.
const score::VocalCast& channel_cast(const score::ScoreDocument& doc, score::MidiChannel channel) {
    static const score::VocalCast fallback{};
    if (channel.value < doc.casts.size()) {
        return doc.casts[channel.value];
    }
    return doc.casts.empty() ? fallback : doc.casts.front();
}

std::uint32_t authored_ppq(const score::ScoreDocument& doc) {
    return std::max(doc.ppq, 1u);
}

std::vector<language::TempoPoint> authored_tempo_map(const score::ScoreDocument& doc) {
    if (doc.tempo_map.empty()) {
        return {{0, doc.tempo_bpm}};
    }
    return score::tempo_map::normalize_tempo_map(doc.tempo_map);
}

language::AuthoredTrack authored_track_from_score(const score::ScoreDocument& doc,
                                                  score::MidiChannel channel) {
    std::vector<const score::Note*> notes;
    for (const score::Note& note : doc.notes) {
        if (note.channel == channel) {
            notes.push_back(&note);
        }
    }
    // Ties on start go by end, then id, so the order of such notes doesn't hang on their order in
    // the document.
    std::ranges::stable_sort(notes, {}, [](const score::Note* n) {
        return std::tuple(n->start_tick, n->end_tick, n->id.value);
    });

    language::AuthoredTrack track;
    track.schema = std::string(language::kTrackSchema);
    track.track_id = score::voice_track_id(channel);
    track.ppq = std::max(doc.ppq, 1u);
    track.tempo_map = doc.tempo_map.empty() ? std::vector<language::TempoPoint>{{0, doc.tempo_bpm}}
                                            : score::tempo_map::normalize_tempo_map(doc.tempo_map);
    track.meter_map = {{0, std::max(doc.time_beats, 1u), std::max(doc.time_beat_type, 1u)}};

    const score::VocalCast& cast = channel_cast(doc, channel);
    track.language_route.push_back(cast.language.text);
    for (const score::LanguageId& language : cast.language_fallbacks) {
        track.language_route.push_back(language.text);
    }

    std::uint32_t cursor = 0;
    // A channel without notes still gets a quarter plus one beat of rest: at 480 and beat type 4,
    // one gap from 0 to 960.
    std::uint32_t music_end = notes.empty() ? doc.ppq : 0;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const score::Note& note = *notes[i];
        // The cursor is the furthest end so far, so a short note inside a longer one opens no
        // false gap: after 0-480 and 240-360, a note at 600 gives "gap-2" from 480 to 600. The
        // number is the index of the note that follows.
        if (note.start_tick > cursor) {
            track.gaps.push_back(
                {fmt::format("gap-{}", i), cursor, note.start_tick, language::GapKind::Pau, {}});
        }
        cursor = std::max(cursor, note.end_tick);
        music_end = std::max(music_end, note.end_tick);
        track.notes.push_back(authored_note(note));
    }
    music_end = std::max(music_end, cursor);
    const std::uint32_t beat = beat_ticks(doc.ppq, doc.time_beat_type);
    const std::uint32_t tail_end = base::saturating_add(music_end, beat);
    // False only when the end saturated at the top of the tick range, where the rest would have no
    // length.
    if (cursor < tail_end) {
        track.gaps.push_back({"tail-rest", cursor, tail_end, language::GapKind::Pau, {}});
    }
    track.extent = {0, tail_end};
    return track;
}

}  // namespace velmora::surface
