/*
 * Turns a freshly read score into the one handed to the user, applying the import options in a
 * fixed order. Tempos are clamped and notes filtered by source channel first, then lyrics and
 * slurs are adjusted, because the unvoiced filter judges notes by both. Only the survivors are
 * moved to the target channel, and casts and languages are set from the channels that result.
 * Warnings are appended to the reader's list along the way.
 */
#include "velmora/im_export/finish_import.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <set>
#include <utility>

#include "velmora/im_export/midi/melisma.hpp"
#include "velmora/im_export/musicxml/vocal_text.hpp"
#include "velmora/score/orderings.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::im_export {

namespace {

// Step 5 with a target: every note onto the target channel, fitted in the
// note order from before the move. Notes that occupy no time are kept as
// they are: there is nothing to fit.
void move_to_channel(score::ScoreDocument& document, score::MidiChannel target) {
    std::vector<const score::Note*> order;
    order.reserve(document.notes.size());
    for (const score::Note& note : document.notes) {
        order.push_back(&note);
    }
    score::sort_note_refs(order);
    // Copies are needed because the sorted pointers refer into `document.notes`, which is cleared
    // next.
    std::vector<score::Note> moved;
    moved.reserve(order.size());
    for (const score::Note* note : order) {
        moved.push_back(*note);
    }

    // The list is emptied and refilled one note at a time, so each fit is made with only the notes
    // already placed in the document; a note that gets no span is dropped.
    document.notes.clear();
    for (score::Note& note : moved) {
        note.channel = target;
        if (note.start_tick < note.end_tick) {
            const std::optional<score::OccupiedSpan> span =
                document.fit_interval(target, note.start_tick, note.end_tick, std::nullopt);
            if (!span) {
                continue;
            }
            note.start_tick = span->start;
            note.end_tick = span->end;
        }
        document.notes.push_back(std::move(note));
    }
}

// Step 0: each tempo outside the range the editor sets is set to its
// nearer end, said once per tempo the file gives.
void clamp_tempos(score::ScoreDocument& document, std::vector<IoWarning>& warnings) {
    std::vector<language::TempoPoint> points = document.tempo_map;
    std::vector<double> said;
    bool clamped = false;
    for (language::TempoPoint& point : points) {
        if (!score::tempo_map::bpm_is_valid(point.bpm)) {
            continue;  // the normal form drops it
        }
        const double kept = std::clamp(point.bpm, score::tempo_map::kLowestEditableBpm,
                                       score::tempo_map::kHighestEditableBpm);
        if (kept == point.bpm) {
            continue;
        }
        // Compared by the file's original value, so a tempo repeated at several points is clamped
        // at each but reported once.
        if (std::ranges::find(said, point.bpm) == said.end()) {
            said.push_back(point.bpm);
            warnings.push_back({"tempo-out-of-range",
                                fmt::format("tempo {} BPM in the file is out of range; set to {}",
                                            point.bpm, kept)});
        }
        point.bpm = kept;
        clamped = true;
    }
    if (clamped) {
        document.replace_tempo_map(std::move(points));
    }
}

}  // namespace

FinishedImport finish_import(score::ScoreDocument document, std::vector<IoWarning> warnings,
                             const ImportOptions& options, bool allow_unvoiced_filter,
                             bool allow_lyric_unroll) {
    clamp_tempos(document, warnings);
    std::vector<score::Note>& notes = document.notes;

    if (options.source_channel && !notes.empty()) {
        const score::MidiChannel source = *options.source_channel;
        // The channel is stored from 0 and shown from 1: source 0 reads as "channel 1" in the
        // warning.
        const std::size_t removed =
            std::erase_if(notes, [source](const score::Note& n) { return n.channel != source; });
        if (removed > 0) {
            warnings.push_back(
                {"channel-filtered", fmt::format("Imported only source MIDI channel {}",
                                                 static_cast<unsigned>(source.value) + 1)});
        }
    }

    // Must come before the unvoiced filter, which keeps a lyric of exactly "-" but not a bare "~"
    // or "_" without a slur edge.
    if (allow_lyric_unroll && options.unroll_lyrics) {
        for (score::Note& note : notes) {
            if (note.lyric == "~" || note.lyric == "_") {
                note.lyric = "-";
            }
        }
    }

    // Also ahead of the filter, since a slur edge is enough to keep a note without text.
    if (options.auto_slur_melisma) {
        midi::infer_melisma_slurs(document);
    }

    if (allow_unvoiced_filter && options.filter_unvoiced_notes && !notes.empty()) {
        const std::size_t removed = std::erase_if(
            notes, [](const score::Note& n) { return !musicxml::retains_vocal_text(n); });
        if (removed > 0) {
            warnings.push_back(musicxml::unvoiced_notes_filtered(removed));
        }
    }

    // `notes` stays valid across the move, which refills the same vector.
    if (options.target_channel) {
        move_to_channel(document, *options.target_channel);
        document.active_channel = *options.target_channel;
    } else if (!notes.empty()) {
        document.active_channel = notes.front().channel;
    } else {
        document.active_channel = options.source_channel.value_or(score::MidiChannel{0});
    }

    // Channels are collected after the move, so with a target at most that one gets the cast; with
    // no notes left, none does.
    if (options.cast_id) {
        std::set<score::MidiChannel> channels;
        for (const score::Note& note : notes) {
            channels.insert(note.channel);
        }
        for (const score::MidiChannel channel : channels) {
            score::VocalCast& cast = document.cast_mut(channel);
            cast.cast_id = *options.cast_id;
            if (options.cast_name) {
                // Without a given name, one such as "Cast 2" is cleared, while "Castor" stays
                // because the prefix includes the space.
                cast.name = *options.cast_name;
            } else if (cast.name.starts_with("Cast ")) {
                cast.name.clear();
            }
        }
    }

    if (options.language) {
        for (const score::MidiChannel channel : document.used_channels()) {
            score::VocalCast& cast = document.cast_mut(channel);
            cast.language = score::LanguageId::from(*options.language);
            cast.language_plugin_id.clear();
        }
    }

    // Sorting comes last because fitting may have changed start ticks.
    document.sort_notes();
    return FinishedImport{std::move(document), std::move(warnings)};
}

}  // namespace velmora::im_export
