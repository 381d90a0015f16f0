/*
 * Converts note positions given in ticks under a tempo map into times in 100 ns units, and groups
 * slurred notes into numbered chains. Both ends of a note go through the same tick conversion, so
 * notes that share a tick also share a time. Chain building works on the raw ticks and needs no
 * tempo. The final selection brings the two results together by note id, so the spans and the
 * chain numbers it receives must come from the same notes.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "quorvantel/score/acoustic.hpp"
#include "velmora/base/checked.hpp"
#include "velmora/base/text.hpp"
#include "velmora/base/unicode.hpp"

namespace quorvantel::score {

namespace {

using error::Error;
using error::InvalidTiming;
using velmora::language::AuthoredNote;
using velmora::language::AuthoredTrack;
using velmora::language::TempoPoint;

std::unexpected<Error> invalid_timing(std::string message) {
    return std::unexpected(Error(InvalidTiming{std::move(message)}));
}

// 100 ns units in one minute.
constexpr double kTicksPerMinute = 600'000'000.0;
// 2^63 has an exact double value, while the largest signed 64-bit integer, one less, has none, so
// range checks made in doubles compare against this.
constexpr double kTwoTo63 = 9223372036854775808.0;

bool valid_bpm(double bpm) {
    return std::isfinite(bpm) && bpm > 0.0;
}

// The subtraction is unsigned, so `from` must not lie past `to`, or it wraps to a huge length. At
// 480 PPQ and 120 bpm, 480 ticks give 480 * 600,000,000 / (120 * 480) = 5,000,000 units, half a
// second.
double segment(std::uint32_t from, std::uint32_t to, double bpm, std::uint32_t ppq) {
    return static_cast<double>(to - from) * kTicksPerMinute / (bpm * static_cast<double>(ppq));
}

bool has_mark(const AuthoredNote& note, std::string_view mark) {
    return std::ranges::any_of(note.slurs, [&](const std::string& m) {
        return velmora::base::equals_ignore_ascii_case(m, mark);
    });
}

// A lyric that sings a syllable of its own: not blank and not a continuation.
bool sung_lyric(const AuthoredNote& note) {
    if (!note.lyric) {
        return false;
    }
    // Trimming comes first so that " - " counts as a continuation and a lyric of spaces as blank.
    const std::string_view text = velmora::base::trim(*note.lyric);
    return !text.empty() && text != "+" && text != "-";
}

}  // namespace

// Adds up one segment for each tempo change before `tick`, then the remainder up to `tick`. Apart
// from the first point, tempos at or after the target are not looked at, so a bad one there raises
// no error.
std::expected<Ticks, Error> authored_tick_to_100ns(const AuthoredTrack& track, std::uint32_t tick) {
    if (track.ppq == 0 || track.tempo_map.empty()) {
        return invalid_timing("authored track requires PPQ and a tempo map");
    }
    std::vector<const TempoPoint*> order;
    order.reserve(track.tempo_map.size());
    for (const TempoPoint& point : track.tempo_map) {
        order.push_back(&point);
    }
    // The map may come in any order. The sort is stable, so of several points on one tick the last
    // listed sets the tempo from there on; the ones between get segments of zero length.
    std::ranges::stable_sort(order, {}, [](const TempoPoint* p) { return p->tick; });
    if (!valid_bpm(order.front()->bpm)) {
        return invalid_timing("authored tempo must be positive and finite");
    }
    std::uint32_t segment_start = 0;
    double bpm = order.front()->bpm;
    double sum = 0.0;
    for (std::size_t i = 1; i < order.size() && order[i]->tick < tick; ++i) {
        if (!valid_bpm(order[i]->bpm)) {
            return invalid_timing("authored tempo must be positive and finite");
        }
        sum += segment(segment_start, order[i]->tick, bpm, track.ppq);
        segment_start = order[i]->tick;
        bpm = order[i]->bpm;
    }
    // Only points before the target moved the segment start, so it is at most
    // the target; the first point's tempo applies from tick 0.
    sum += segment(segment_start, tick, bpm, track.ppq);
    if (!std::isfinite(sum) || sum < 0.0 || sum > kTwoTo63) {
        return std::unexpected(
            Error(error::ArithmeticOverflow{"converting authored ticks to 100 ns units"}));
    }
    const double rounded = velmora::base::round_half_away(sum);
    // Only a sum of exactly 2^63 gets here, as larger ones failed above. It does not fit the
    // result type, so it becomes the largest value instead of being cast.
    if (rounded >= kTwoTo63) {
        return std::numeric_limits<Ticks>::max();
    }
    return static_cast<Ticks>(rounded);
}

std::expected<AuthoredSpan, Error> authored_span(const AuthoredNote& note,
                                                 const AuthoredTrack& track) {
    const auto start = authored_tick_to_100ns(track, note.start_tick);
    if (!start) {
        return std::unexpected(start.error());
    }
    const auto end = authored_tick_to_100ns(track, note.end_tick);
    if (!end) {
        return std::unexpected(end.error());
    }
    // Compared after rounding, so a note with distinct ticks still fails when both ends round to
    // the same 100 ns unit.
    if (*start >= *end) {
        return invalid_timing(fmt::format("authored note {} has no positive duration", note.id));
    }
    return AuthoredSpan{note.id, *start, *end, note.pitch};
}

// Stops at the first note that fails. With no notes the result is empty and the tempo map is not
// checked.
std::expected<std::vector<AuthoredSpan>, Error> authored_spans(const AuthoredTrack& track) {
    std::vector<AuthoredSpan> spans;
    spans.reserve(track.notes.size());
    for (const AuthoredNote& note : track.notes) {
        auto span = authored_span(note, track);
        if (!span) {
            return std::unexpected(std::move(span.error()));
        }
        spans.push_back(std::move(*span));
    }
    std::ranges::stable_sort(spans, [](const AuthoredSpan& a, const AuthoredSpan& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    return spans;
}

// A lone note is dropped without using up a number, so recorded chains are numbered from 0 without
// gaps. The chain is emptied either way, ready for the next one.
void record_slur_chain(std::vector<const AuthoredNote*>& chain, SlurChainIds& chain_ids,
                       std::size_t& next_chain) {
    if (chain.size() >= 2) {
        for (const AuthoredNote* note : chain) {
            chain_ids.insert_or_assign(note->id, next_chain);
        }
        ++next_chain;
    }
    chain.clear();
}

// Walks the notes in time order with at most one chain open. Only a start mark opens a chain;
// after that, each note that begins exactly where the last one ended joins without needing a mark.
// Notes at 0-480 marked start, 480-960 with lyric "-" and 960-1440 marked stop with no lyric all
// get chain 0.
SlurChainIds authored_slur_chain_ids(std::span<const AuthoredNote> notes) {
    std::vector<const AuthoredNote*> order;
    order.reserve(notes.size());
    for (const AuthoredNote& note : notes) {
        order.push_back(&note);
    }
    std::ranges::stable_sort(order, [](const AuthoredNote* a, const AuthoredNote* b) {
        return a->start_tick != b->start_tick ? a->start_tick < b->start_tick
                                              : a->end_tick < b->end_tick;
    });
    SlurChainIds chain_ids;
    std::vector<const AuthoredNote*> chain;
    std::size_t next_chain = 0;
    for (const AuthoredNote* note : order) {
        const bool starts = has_mark(*note, "start");
        const bool stops = has_mark(*note, "stop");
        bool joins = false;
        if (chain.empty()) {
            joins = starts;
        } else if (chain.back()->end_tick != note->start_tick || starts) {
            // A gap, an overlap or a new start mark ends the open chain before this note, which
            // then opens another only if it has a start mark itself.
            record_slur_chain(chain, chain_ids, next_chain);
            joins = starts;
        } else if (sung_lyric(*note)) {
            record_slur_chain(chain, chain_ids, next_chain);
        } else {
            joins = true;
        }
        if (joins) {
            chain.push_back(note);
            if (stops) {
                record_slur_chain(chain, chain_ids, next_chain);
            }
        }
    }
    // A chain that met no stop mark is still open here and would otherwise be lost.
    record_slur_chain(chain, chain_ids, next_chain);
    return chain_ids;
}

// The returned pointers lead into `spans`, whose storage must outlive them.
std::vector<const AuthoredSpan*> slur_spans_for_phone(std::span<const AuthoredSpan> spans,
                                                      const SlurChainIds& chain_ids,
                                                      std::size_t chain,
                                                      const velmora::language::PlannedPhone& phone,
                                                      Ticks row_start, Ticks row_end) {
    std::vector<const AuthoredSpan*> selected;
    if (chain_ids.empty()) {
        return selected;
    }
    for (const AuthoredSpan& span : spans) {
        const auto found = chain_ids.find(std::string_view(span.note_id));
        if (found == chain_ids.end() || found->second != chain) {
            continue;
        }
        // Source note ids, when the phone has them, decide alone; the row times serve only a phone
        // without any. The overlap is strict: for a row of 100 to 200, a span of 200 to 300 is
        // left out because 200 < 200 is false.
        const bool covered = phone.source_note_ids.empty()
                                 ? span.start < row_end && row_start < span.end
                                 : std::ranges::find(phone.source_note_ids, span.note_id) !=
                                       phone.source_note_ids.end();
        if (covered) {
            selected.push_back(&span);
        }
    }
    std::ranges::stable_sort(selected, [](const AuthoredSpan* a, const AuthoredSpan* b) {
        return a->start != b->start ? a->start < b->start : a->end < b->end;
    });
    return selected;
}

}  // namespace quorvantel::score
