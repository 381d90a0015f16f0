/*
 * Cuts the timing labels of slurred phones into acoustic labels that each carry an authored note's
 * key, then fits those pieces into the phones' corrected times. build_acoustic_rows finds the
 * phone of each engine row, collects the authored spans of its owner's slur chain, gathers cut
 * points and picks one span per piece. Cutting uses the engine rows' own times;
 * align_acoustic_labels then moves the ends into the interval that phone_timings derives from the
 * timing labels. Labels and rows are appended in pairs and must stay the same length, because
 * everything after the cut matches them by index.
 */
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "checked.hpp"
#include "diagnostics.hpp"
#include "quorvantel/score/acoustic.hpp"
#include "quorvantel/score/phone_table.hpp"
#include "velmora/base/escape.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::score {

namespace {

using error::Error;
using error::InvalidTiming;
using velmora::base::LogField;
using velmora::base::LogLevel;
using velmora::language::EngineRow;
using velmora::language::EngineScore;
using velmora::language::PlannedPhone;

using Wide = __int128;

using detail::debug_enabled;
using detail::kLogTarget;
// Caps the product in add_vowel_points, so that its quotient can be narrowed back to Ticks.
constexpr Ticks kMaxTicks = std::numeric_limits<Ticks>::max();
// Slurred vowels of at least 300 ms are split into pieces of at least 150 ms,
// three at most.
constexpr Wide kVowelSplitMinimum = 3'000'000;
// Half of kVowelSplitMinimum, so a segment that reaches the minimum divides into at least two
// pieces and gains at least one point.
constexpr Wide kVowelPieceMinimum = 1'500'000;
constexpr Wide kVowelMaxPieces = 3;

std::unexpected<Error> invalid_timing(std::string message) {
    return std::unexpected(Error(InvalidTiming{std::move(message)}));
}

// Gives 0xFF for a phoneme that is not in the table, which is a value rather than an error, so
// callers get no other sign of the miss.
constexpr std::uint8_t table_index(std::string_view phoneme) {
    for (std::size_t i = 0; i < kPhoneTable.size(); ++i) {
        if (kPhoneTable[i] == phoneme) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 0xFF;
}

constexpr std::array<std::uint8_t, 5> kSplitVowels = {
    table_index("a"), table_index("i"), table_index("u"), table_index("e"), table_index("o"),
};

// Compares table indexes, so only the five exact lower-case spellings count; a phoneme that
// differs just in case is not split.
bool split_vowel(std::uint8_t phone) {
    return std::ranges::find(kSplitVowels, phone) != kSplitVowels.end();
}

// The midpoint of a < b, truncating; always between them, so it fits.
Ticks midpoint(Ticks a, Ticks b) {
    // The difference is taken in 128 bits because b - a can overflow Ticks when the two have
    // opposite signs. With 100 and 103 the result is 100 + 3 / 2 = 101.
    return static_cast<Ticks>(Wide{a} + (Wide{b} - Wide{a}) / 2);
}

// Log text only: every kind of note without a key, out-of-range ones included, reads "none".
std::string note_text(const Note& note) {
    if (const auto key = note.key()) {
        return fmt::format("{}", *key);
    }
    return "none";
}

template <class Range, class Render>
std::string bracketed(const Range& items, Render render) {
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += render(item);
    }
    out += ']';
    return out;
}

std::string quoted_text(std::string_view text) {
    return velmora::base::quoted(text);
}

// Spans of one slur chain, as indexes into the sorted span list, in its order.
using ChainSpans = std::unordered_map<std::size_t, std::vector<std::size_t>>;

// Notes outside any chain are left out. Indexes are pushed in ascending order, so each chain's
// list keeps the (start, end) order that select_chain_spans passes on and piece_span depends on.
ChainSpans index_chain_spans(std::span<const AuthoredSpan> spans, const SlurChainIds& chain_ids) {
    ChainSpans index;
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const auto found = chain_ids.find(std::string_view(spans[i].note_id));
        if (found != chain_ids.end()) {
            index[found->second].push_back(i);
        }
    }
    return index;
}

// slur_spans_for_phone over the chain's own spans: the same selection in
// the same order, without scanning the whole list for every row.
void select_chain_spans(std::span<const AuthoredSpan> spans, const std::vector<std::size_t>& chain,
                        const PlannedPhone& phone, Ticks row_start, Ticks row_end,
                        std::vector<const AuthoredSpan*>& selected) {
    // The caller reuses one buffer for all rows, so the previous row's spans must go first.
    selected.clear();
    for (const std::size_t i : chain) {
        const AuthoredSpan& span = spans[i];
        // A phone that lists source notes is matched by id alone, so a selected span may lie
        // wholly outside the row; later steps have to allow for that. Without a list, time
        // decides: a span [0, 100) does not cover a row starting at 100, because 100 < 100 is
        // false.
        const bool covered = phone.source_note_ids.empty()
                                 ? span.start < row_end && row_start < span.end
                                 : std::ranges::find(phone.source_note_ids, span.note_id) !=
                                       phone.source_note_ids.end();
        if (covered) {
            selected.push_back(&span);
        }
    }
}

// The span a piece lies in: the first containing its midpoint, else the last
// starting at or before it, else the first selected.
const AuthoredSpan* piece_span(const std::vector<const AuthoredSpan*>& selected, Ticks mid) {
    // `selected` must not be empty, since the last fallback reads its front. With spans [100, 200)
    // and [300, 400), a midpoint of 250 lies in neither and takes the first, the latest to start
    // by then; a midpoint of 50 precedes both and also takes the first.
    for (const AuthoredSpan* span : selected) {
        if (span->start <= mid && mid < span->end) {
            return span;
        }
    }
    const AuthoredSpan* last = nullptr;
    for (const AuthoredSpan* span : selected) {
        if (span->start <= mid) {
            last = span;
        }
    }
    return last != nullptr ? last : selected.front();
}

// Adds the vowel points of one segment [lo, hi] that fall strictly inside
// the row; returns how many were added.
std::expected<std::size_t, Error> add_vowel_points(Ticks lo, Ticks hi, Ticks rs, Ticks re,
                                                   std::vector<Ticks>& boundaries) {
    const Wide length = Wide{hi} - Wide{lo};
    if (length < kVowelSplitMinimum) {
        return 0;
    }
    // The division truncates, so the piece count steps up at whole multiples of the minimum:
    // 4,400,000 units give 2 pieces, 4,500,000 give 3, and 9,000,000 still give 3 because of the
    // cap.
    const Wide pieces = std::min(length / kVowelPieceMinimum, kVowelMaxPieces);
    std::size_t added = 0;
    // Only the inner points are added, as the segment's ends are not this function's to place. A
    // segment of 5,000,000 units makes 3 pieces, with points at lo + 1,666,666 and lo + 3,333,333.
    // Multiplying before dividing keeps the rounding error of each point below one unit.
    for (Wide j = 1; j < pieces; ++j) {
        const Wide product = std::min(length * j, Wide{kMaxTicks});
        const auto point = detail::checked_add(lo, static_cast<Ticks>(product / pieces),
                                               "adding experimental acoustic vowel boundary");
        if (!point) {
            return std::unexpected(point.error());
        }
        if (rs < *point && *point < re) {
            boundaries.push_back(*point);
            ++added;
        }
    }
    return added;
}

// Keeps every source note of the phone, whereas a cut piece starts with just the id of the note it
// lies in.
AcousticRow whole_row(const EngineRow& row, const PlannedPhone& phone) {
    return AcousticRow{row.source_phone_id, phone.owner_id, phone.source_note_ids, phone.tone,
                       phone.role};
}

}  // namespace

std::expected<AcousticRows, Error> build_acoustic_rows(
    const EngineScore& engine_score, std::span<const PlannedPhone> phones,
    const velmora::language::AuthoredTrack& track, std::span<const Label> timing_labels) {
    const std::vector<EngineRow>& engine_rows = engine_score.rows;
    // Row i and label i are read as a pair from here on, so a differing count cannot be worked
    // with.
    if (engine_rows.size() != timing_labels.size()) {
        return invalid_timing("structured timing changed the Sorvane row count");
    }
    // The later of two phones sharing an id wins.
    std::unordered_map<std::string_view, const PlannedPhone*> phone_index;
    // The keys are views into the ids held by `phones`, which must stay in place while the index
    // is used.
    phone_index.reserve(phones.size());
    for (const PlannedPhone& phone : phones) {
        phone_index.insert_or_assign(std::string_view(phone.id), &phone);
    }
    // All phones are resolved before anything is cut, so a missing phone is reported ahead of a
    // failing note conversion. The result runs parallel to the engine rows.
    std::vector<const PlannedPhone*> row_phones;
    row_phones.reserve(engine_rows.size());
    for (const EngineRow& row : engine_rows) {
        const auto found = phone_index.find(row.source_phone_id);
        if (found == phone_index.end()) {
            return invalid_timing(fmt::format("engine row {} references missing phone {}",
                                              row.row_id, row.source_phone_id));
        }
        row_phones.push_back(found->second);
    }
    auto spans = authored_spans(track);
    if (!spans) {
        return std::unexpected(std::move(spans.error()));
    }
    const SlurChainIds chain_ids = authored_slur_chain_ids(track.notes);
    if (engine_rows.empty()) {
        return invalid_timing("structured acoustic row preparation produced no usable rows");
    }
    const ChainSpans chain_spans = index_chain_spans(*spans, chain_ids);
    const bool debug = debug_enabled();

    AcousticRows cut;
    cut.labels.reserve(engine_rows.size());
    cut.rows.reserve(engine_rows.size());
    std::vector<const AuthoredSpan*> selected;
    std::vector<Ticks> boundaries;
    for (std::size_t i = 0; i < engine_rows.size(); ++i) {
        const EngineRow& row = engine_rows[i];
        const Label& label = timing_labels[i];
        const PlannedPhone& phone = *row_phones[i];
        // Cut points come from the engine row's times, not the label's, because authored spans are
        // compared with the score before timing correction. The label supplies the phone, context
        // and onset.
        const Ticks rs = row.start_100ns;
        const Ticks re = row.end_100ns;
        selected.clear();
        // The owner id is looked up as a note id, so only phones whose owner is itself a member of
        // a chain can be cut.
        if (!chain_ids.empty()) {
            const auto owner = chain_ids.find(std::string_view(phone.owner_id));
            if (owner != chain_ids.end()) {
                const auto chain = chain_spans.find(owner->second);
                if (chain != chain_spans.end()) {
                    select_chain_spans(*spans, chain->second, phone, rs, re, selected);
                }
            }
        }
        // A phone with no chain span to follow keeps its timing label whole, with the label's own
        // note and times.
        if (selected.empty()) {
            cut.labels.push_back(label);
            cut.rows.push_back(whole_row(row, phone));
            continue;
        }
        boundaries.clear();
        boundaries.push_back(rs);
        boundaries.push_back(re);
        // Starts at the second span: the first one's start never cuts, and any time before it goes
        // to that note through piece_span. Only starts cut, not ends. For a row [100, 500) and
        // notes starting at 0 and 300, the points are 100, 300 and 500.
        for (std::size_t s = 1; s < selected.size(); ++s) {
            if (rs < selected[s]->start && selected[s]->start < re) {
                boundaries.push_back(selected[s]->start);
            }
        }
        std::size_t synthetic = 0;
        if (split_vowel(label.phone)) {
            // With a single note the whole row is divided, even where the note covers only part of
            // it. With several, each note's share is judged alone: for a row [0, 6,000,000) and
            // notes meeting at 4,000,000, the first share gets a point at 2,000,000 and the
            // second, 2,000,000 long, gets none.
            if (selected.size() == 1) {
                const auto added = add_vowel_points(rs, re, rs, re, boundaries);
                if (!added) {
                    return std::unexpected(added.error());
                }
                synthetic += *added;
            } else {
                for (const AuthoredSpan* span : selected) {
                    const Ticks lo = std::max(span->start, rs);
                    const Ticks hi = std::min(span->end, re);
                    // Spans chosen by id can miss the row altogether and leave no share to split.
                    if (hi <= lo) {
                        continue;
                    }
                    const auto added = add_vowel_points(lo, hi, rs, re, boundaries);
                    if (!added) {
                        return std::unexpected(added.error());
                    }
                    synthetic += *added;
                }
            }
        }
        // Points arrive in mixed order and may coincide, for instance when two notes start
        // together; a repeated point would produce a piece of zero length.
        std::ranges::sort(boundaries);
        const auto repeated = std::ranges::unique(boundaries);
        boundaries.erase(repeated.begin(), repeated.end());
        // The segment count is taken before merging, so it can exceed the number of rows this
        // phone ends up with.
        if (debug) {
            velmora::base::log_event(
                LogLevel::Debug, kLogTarget, "private slur MIDI segmentation for acoustic model",
                {
                    LogField("source_phone_id", row.source_phone_id),
                    LogField("synthetic_boundaries", synthetic),
                    LogField("slur_notes", selected.size()),
                    LogField("midi", bracketed(selected,
                                               [](const AuthoredSpan* s) {
                                                   return fmt::format("{}", s->midi);
                                               })),
                    LogField("note_ids", bracketed(selected,
                                                   [](const AuthoredSpan* s) {
                                                       return quoted_text(s->note_id);
                                                   })),
                    LogField("private_segments", boundaries.size() - 1),
                });
        }
        for (std::size_t b = 1; b < boundaries.size(); ++b) {
            const Ticks a = boundaries[b - 1];
            const Ticks e = boundaries[b];
            const AuthoredSpan* span = piece_span(selected, midpoint(a, e));
            if (!cut.labels.empty()) {
                Label& last_label = cut.labels.back();
                AcousticRow& last_row = cut.rows.back();
                // Joins neighbouring pieces of one phone when a different note has the same key.
                // Notes n1 and n2, both key 60, become one label listing both ids. Pieces of the
                // same note stay apart, or the vowel splits would be undone at once. Only the
                // first id is compared, so a second piece of n2 joins as well, which is why the id
                // is searched for before it is added. The previous piece may come from an earlier
                // engine row.
                const bool merges =
                    last_row.source_phone_id == row.source_phone_id &&
                    last_label.note == Note::midi(span->midi) && last_label.end == a &&
                    (last_row.note_ids.empty() || last_row.note_ids.front() != span->note_id);
                if (merges) {
                    last_label.end = e;
                    if (std::ranges::find(last_row.note_ids, span->note_id) ==
                        last_row.note_ids.end()) {
                        last_row.note_ids.push_back(span->note_id);
                    }
                    continue;
                }
            }
            // Only the piece at the row's start inherits the onset rank; later pieces begin at
            // times of their own and take rank 0.
            cut.labels.push_back(Label{Note::midi(span->midi), label.context, a, e, label.phone,
                                       a == rs ? label.onset : std::uint8_t{0}});
            cut.rows.push_back(AcousticRow{
                row.source_phone_id, phone.owner_id, {span->note_id}, phone.tone, phone.role});
        }
    }
    if (cut.labels.empty() || cut.labels.size() != cut.rows.size()) {
        return invalid_timing("structured acoustic row preparation produced no usable rows");
    }
    // Built from the uncut rows and labels, so the interval spans all engine rows of a phone. The
    // counts match, so each source phone used above has an entry.
    const auto timings = phone_timings<EngineRow>(engine_rows, timing_labels);
    auto aligned = align_acoustic_labels(cut.labels, cut.rows, timings);
    if (!aligned) {
        return std::unexpected(std::move(aligned.error()));
    }
    if (debug) {
        velmora::base::log_event(
            LogLevel::Debug, kLogTarget,
            "stable private acoustic rows aligned to corrected phone timing",
            {
                LogField("track_id", engine_score.track_id),
                LogField("timing_rows", engine_rows.size()),
                LogField("acoustic_rows", aligned->size()),
                LogField("authored_spans", spans->size()),
                LogField("midi_sequence",
                         bracketed(*aligned, [](const Label& l) { return note_text(l.note); })),
            });
    }
    // Alignment returns one label per input in the same order, so the rows need no change to stay
    // paired.
    cut.labels = std::move(*aligned);
    return cut;
}

std::expected<std::vector<Label>, Error> align_acoustic_labels(
    std::span<const Label> labels, std::span<const AcousticRow> rows,
    const std::map<std::string, PhoneTiming, std::less<>>& timings) {
    std::vector<Label> aligned;
    // No rows is a valid, empty result here and is settled before the other checks;
    // build_acoustic_rows has refused that case by itself.
    if (rows.empty()) {
        return aligned;
    }
    if (timings.empty()) {
        return invalid_timing(fmt::format("missing corrected timing for source phone {}",
                                          rows.front().source_phone_id));
    }
    if (labels.size() != rows.size()) {
        return invalid_timing("structured acoustic row preparation produced no usable rows");
    }
    aligned.reserve(labels.size());
    const bool debug = debug_enabled();
    std::size_t i = 0;
    while (i < rows.size()) {
        // Gathers the neighbouring rows with the same source phone, [i, group_end), to be fitted
        // together.
        const std::string& source = rows[i].source_phone_id;
        std::size_t group_end = i + 1;
        while (group_end < rows.size() && rows[group_end].source_phone_id == source) {
            ++group_end;
        }
        const std::size_t n = group_end - i;
        const auto found = timings.find(std::string_view(source));
        if (found == timings.end()) {
            return invalid_timing(
                fmt::format("missing corrected timing for source phone {}", source));
        }
        const PhoneTiming& timing = found->second;
        const Ticks ls = timing.label_start;
        const Ticks le = timing.label_end;
        const auto count = detail::as_engine_error(
            velmora::base::checked_cast<Ticks>(n, "sizing aligned acoustic phone rows"));
        if (!count) {
            return std::unexpected(count.error());
        }
        // Each piece needs at least one unit, so three pieces need an interval of three. This
        // check also guarantees that the lower limit below never passes the upper one, as
        // std::clamp requires.
        if (Wide{le} - Wide{ls} < Wide{*count}) {
            return invalid_timing(fmt::format(
                "corrected source phone {} is too short for {} authored MIDI rows", source, n));
        }
        std::size_t constrained = 0;
        Ticks previous = ls;
        for (std::size_t m = 0; m < n; ++m) {
            Ticks end = le;
            if (m + 1 < n) {
                // The lower limit gives this piece one unit and the upper leaves one for each
                // piece still to come. For an interval [0, 10], three pieces and own ends of 12
                // and 13, the first is held to 1..8 and ends at 8, the second to 9..9 and ends at
                // 9, and the last takes 10.
                const auto lower =
                    detail::checked_add(previous, 1, "constraining aligned acoustic phone rows");
                if (!lower) {
                    return std::unexpected(lower.error());
                }
                const auto upper = detail::checked_sub(le, static_cast<Ticks>(n - (m + 1)),
                                                       "constraining aligned acoustic phone rows");
                if (!upper) {
                    return std::unexpected(upper.error());
                }
                const Ticks own = labels[i + m].end;
                end = std::clamp(own, *lower, *upper);
                if (end != own) {
                    ++constrained;
                }
            }
            // Each piece starts where the previous one ended, whatever its own start was, so the
            // group fills the interval without gaps; note, context, phone and onset are carried
            // over.
            Label piece = labels[i + m];
            piece.start = previous;
            piece.end = end;
            aligned.push_back(std::move(piece));
            previous = end;
        }
        // The logged delta is positive when the corrected phone starts later than its engine row;
        // at 10,000 units to the millisecond, 25,000 units read as 2.5.
        if (debug) {
            const auto group_labels = labels.subspan(i, n);
            const auto group_rows = rows.subspan(i, n);
            velmora::base::log_event(
                LogLevel::Debug, kLogTarget, "private acoustic rows aligned",
                {
                    LogField("source_phone_id", source),
                    LogField("acoustic_rows", n),
                    LogField("midi", bracketed(group_labels,
                                               [](const Label& l) { return note_text(l.note); })),
                    LogField("source_notes", bracketed(group_rows,
                                                       [](const AcousticRow& r) {
                                                           return quoted_text(
                                                               r.note_ids.empty()
                                                                   ? std::string_view()
                                                                   : r.note_ids.front());
                                                       })),
                    LogField("timed_start_delta_ms", static_cast<double>(Wide{timing.label_start} -
                                                                         Wide{timing.row_start}) /
                                                         10'000.0),
                    LogField("constrained_boundaries", constrained),
                });
        }
        i = group_end;
    }
    return aligned;
}

}  // namespace quorvantel::score
