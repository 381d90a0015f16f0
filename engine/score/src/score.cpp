/*
 * Builds scores and derives new ones with other timing, keeping two parallel views: the timing
 * labels with their phrases, and the acoustic labels and rows cut from them. A plain score uses
 * the same labels for both; a structured one also owns copies of the engine score, phone plan and
 * authored track. Retiming never edits a score in place: it changes a copy of the labels and
 * passes it through with_labels, which rebuilds phrases and acoustic rows so that both views
 * agree. Failures come back as Error values.
 */
#include "quorvantel/score/score.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "checked.hpp"
#include "diagnostics.hpp"
#include "frame_runs.hpp"
#include "velmora/base/checked.hpp"

namespace quorvantel::score {

namespace {

using error::Error;
using error::InvalidTiming;
using error::LabelParse;
using velmora::base::LogField;
using velmora::base::LogLevel;
using velmora::language::AuthoredTrack;
using velmora::language::EngineScore;
using velmora::language::PhonePlan;

using detail::kLogTarget;

std::unexpected<Error> invalid_timing(std::string message) {
    return std::unexpected(Error(InvalidTiming{std::move(message)}));
}

// 2^63 as a double: milliseconds at or beyond it cannot become an integer.
constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kSecondsToMs = 1000.0;
// A tick is thus 100 nanoseconds.
constexpr Ticks kTicksPerMs = 10'000;
// The least time a corrected label keeps, in seconds.
constexpr double kMinLabelSeconds = 0.01;

double seconds(Ticks ticks) {
    return static_cast<double>(ticks) / static_cast<double>(kTicksPerSecond);
}

// A structured score of the given timing labels and their phrases: the
// acoustic labels and rows cut from them, with copies of the three records.
std::expected<Score, Error> with_acoustic_rows(std::vector<Label> labels,
                                               std::vector<InferencePhrase> phrases,
                                               const EngineScore& engine_score,
                                               const PhonePlan& phone_plan,
                                               const AuthoredTrack& authored_track) {
    // Cut first, while the timing labels are still in place: they are moved into the score below.
    auto acoustic = build_acoustic_rows(engine_score, phone_plan.phones, authored_track, labels);
    if (!acoustic) {
        return std::unexpected(std::move(acoustic.error()));
    }
    Score score;
    score.labels = std::move(labels);
    score.phrases = std::move(phrases);
    // The phrases are worked out before the next line moves the acoustic labels away.
    score.acoustic_phrases = inference_phrases(acoustic->labels);
    score.acoustic_labels = std::move(acoustic->labels);
    score.structured =
        StructuredScore{engine_score, phone_plan, authored_track, std::move(acoustic->rows)};
    return score;
}

}  // namespace

Score Score::from_plain_labels(std::vector<Label> labels) {
    Score score;
    score.phrases = inference_phrases(labels);
    // A copy, taken before the labels are moved into the score below. With `structured` left
    // empty, the note queries report no notes.
    score.acoustic_labels = labels;
    score.acoustic_phrases = score.phrases;
    score.labels = std::move(labels);
    return score;
}

std::expected<Score, Error> Score::from_structured(const EngineScore& engine_score,
                                                   const PhonePlan& phone_plan,
                                                   const AuthoredTrack& authored_track) {
    const auto at_protocol = [](std::string message) {
        return std::unexpected(Error(
            LabelParse{std::string(velmora::language::kLanguageProtocol), std::move(message)}));
    };
    // The records are checked against each other before any label is built from them. Failures
    // here name the language protocol as their location, there being no source line to point at.
    if (auto valid = engine_score.validate_against(phone_plan); !valid) {
        return at_protocol(valid.error().display());
    }
    if (authored_track.track_id != engine_score.track_id ||
        authored_track.schema != velmora::language::kTrackSchema) {
        return at_protocol("authored track does not match the structured engine score");
    }
    auto plain = from_engine_score(engine_score);
    if (!plain) {
        return plain;
    }
    // Just the labels and phrases of the plain score are reused; its acoustic half is replaced by
    // the one cut from the authored track.
    auto score = with_acoustic_rows(std::move(plain->labels), std::move(plain->phrases),
                                    engine_score, phone_plan, authored_track);
    // Logged on success only, and with the track id and row counts rather than the pitch rows
    // themselves.
    if (score && detail::debug_enabled()) {
        velmora::base::log_event(LogLevel::Debug, kLogTarget,
                                 "structured score prepared with private authored pitch rows",
                                 {
                                     LogField("track_id", engine_score.track_id),
                                     LogField("timing_rows", score->labels.size()),
                                     LogField("inference_rows", score->acoustic_labels.size()),
                                     LogField("planned_phones", phone_plan.phones.size()),
                                     LogField("authored_notes", authored_track.notes.size()),
                                 });
    }
    return score;
}

std::expected<Score, Error> Score::with_labels(std::vector<Label> new_labels) const {
    if (!structured) {
        return from_plain_labels(std::move(new_labels));
    }
    // A statement of its own, because the call below moves new_labels and the order in which
    // arguments are evaluated is not fixed.
    std::vector<InferencePhrase> new_phrases = inference_phrases(new_labels);
    return with_acoustic_rows(std::move(new_labels), std::move(new_phrases),
                              structured->engine_score, structured->phone_plan,
                              structured->authored_track);
}

std::size_t Score::note_count(std::size_t begin, std::size_t end) const {
    if (!structured) {
        return 0;
    }
    const auto& rows = structured->engine_score.rows;
    // Row i belongs to label i, so the range is cut to the shorter of the two lists. A begin at or
    // past the end counts nothing.
    end = std::min({end, labels.size(), rows.size()});
    // Distinct ids, so a note spread over several labels counts once: rows with n1, n1, none and
    // n2 give 2. The views point into the rows, which outlive the set.
    std::unordered_set<std::string_view> notes;
    for (std::size_t i = begin; i < end; ++i) {
        if (rows[i].note_id) {
            notes.insert(*rows[i].note_id);
        }
    }
    return notes.size();
}

std::size_t Score::acoustic_note_count(std::size_t begin, std::size_t end) const {
    if (!structured) {
        return 0;
    }
    const auto& rows = structured->acoustic_rows;
    // The range indexes acoustic rows, not timing labels, and one row can add several notes.
    end = std::min(end, rows.size());
    std::unordered_set<std::string_view> notes;
    for (std::size_t i = begin; i < end; ++i) {
        notes.insert(rows[i].note_ids.begin(), rows[i].note_ids.end());
    }
    return notes.size();
}

// One entry a frame: the id of the note sung there, or null where the row has none. A plain score
// gives an empty optional, which is not an error. The pointers lead into this score's acoustic
// rows, so they must not be used once those rows are changed or destroyed.
std::expected<std::optional<std::vector<const std::string*>>, Error> Score::authored_frame_notes()
    const {
    if (!structured) {
        return std::nullopt;
    }
    const auto geometry = frame_geometry(acoustic_labels);
    if (!geometry) {
        return std::unexpected(geometry.error());
    }
    const auto durations = label_durations(acoustic_labels);
    if (!durations) {
        return std::unexpected(durations.error());
    }
    // The frames of each acoustic label as frame_alignment lays them out,
    // walked run by run instead of frame by frame.
    const auto frames = detail::alignment_frame_count(*durations, geometry->frame_count);
    if (!frames) {
        return std::unexpected(frames.error());
    }
    if (*frames > geometry->frame_count) {
        return std::unexpected(Error(error::ArithmeticOverflow{"mapping authored note frames"}));
    }
    const auto& rows = structured->acoustic_rows;
    // Every frame starts as null, and the runs below fill in just those that have a note.
    auto notes = detail::frame_values<const std::string*>(*frames, nullptr);
    if (!notes) {
        return std::unexpected(notes.error());
    }
    detail::for_each_label_run(
        *durations, static_cast<std::size_t>(*frames),
        [&](std::size_t first, std::size_t end, std::int64_t number) {
            // Label numbers count from one, so number 3 reads rows[2]. A number past the last row
            // leaves its frames null.
            if (static_cast<std::uint64_t>(number) <= rows.size()) {
                const AcousticRow& row = rows[static_cast<std::size_t>(number - 1)];
                // A row with several notes is represented by its first.
                if (!row.note_ids.empty()) {
                    std::fill(notes->begin() + static_cast<std::ptrdiff_t>(first),
                              notes->begin() + static_cast<std::ptrdiff_t>(end),
                              &row.note_ids.front());
                }
            }
        });
    // Moved explicitly: `*notes` is part of a larger object, so a plain return would copy the
    // vector.
    return std::move(*notes);
}

// Counted over the timing labels, whereas authored_frame_notes works on the acoustic ones.
std::expected<std::uint64_t, Error> Score::frame_count() const {
    auto geometry = frame_geometry(labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    return geometry->frame_count;
}

// Takes start and end from the cached labels and everything else from this score. Rows are matched
// by position, so the count, and each row's phone and context, must agree.
std::expected<Score, Error> Score::with_timed_boundaries(std::span<const Label> cached) const {
    if (cached.size() != labels.size()) {
        return invalid_timing(fmt::format("cached timing has {} rows; structured score has {}",
                                          cached.size(), labels.size()));
    }
    std::vector<Label> built = labels;
    for (std::size_t i = 0; i < cached.size(); ++i) {
        if (cached[i].phone != labels[i].phone || cached[i].context != labels[i].context) {
            return invalid_timing(
                fmt::format("cached timing row {} does not match the structured engine score", i));
        }
        // Each row must start exactly where the one before it ended, to the tick; the first row
        // may start anywhere.
        if (i > 0 && cached[i].start != cached[i - 1].end) {
            return invalid_timing(fmt::format("cached timing is not continuous at row {}", i));
        }
        built[i].start = cached[i].start;
        built[i].end = cached[i].end;
    }
    return with_labels(std::move(built));
}

// Moves each inner boundary by the correction, in seconds, of the label that starts there. A start
// of 0.200 s corrected by 0.013 gives 213 ms, or 2,130,000 ticks. The first label's start stays
// put, so its correction is checked but not applied, and values beyond the label count are
// ignored.
std::expected<Score, Error> Score::apply_timing_corrections(
    std::span<const float> corrections) const {
    const std::size_t count = labels.size();
    if (corrections.size() < count) {
        return invalid_timing(fmt::format("timing model returned {} values for {} labels",
                                          corrections.size(), count));
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (!std::isfinite(corrections[i])) {
            return invalid_timing("timing corrections must be finite");
        }
    }
    std::vector<Label> moved = labels;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const double proposed =
            seconds(labels[i + 1].start) + static_cast<double>(corrections[i + 1]);
        // Measured from the start already moved in the previous step, so boundaries cannot run
        // backwards: with label 1 moved to 0.300 s, a proposal of 0.250 s for label 2 becomes
        // 0.310 s.
        const double floor = seconds(moved[i].start) + kMinLabelSeconds;
        const double ms = std::max(proposed, floor) * kSecondsToMs;
        // Tested before the cast, since converting a double outside the integer's range is
        // undefined. -2^63 itself fits, hence the uneven comparisons.
        if (!std::isfinite(ms) || ms >= kTwoTo63 || ms < -kTwoTo63) {
            return std::unexpected(Error(error::ArithmeticOverflow{"rounding timing boundary"}));
        }
        // Ties go to the even millisecond (12.5 ms -> 12, 13.5 ms -> 14).
        const auto whole_ms = static_cast<Ticks>(velmora::base::round_ties_even(ms));
        const auto boundary =
            detail::checked_mul(whole_ms, kTicksPerMs, "converting milliseconds to label ticks");
        if (!boundary) {
            return std::unexpected(boundary.error());
        }
        // Both sides get the same value, which closes any gap or overlap between the two labels,
        // and the next step measures its floor from this start.
        moved[i].end = *boundary;
        moved[i + 1].start = *boundary;
    }
    // The loop leaves the last end alone, so a start pushed up to or past it would leave no
    // duration. The label then lasts one frame from its new start.
    if (!moved.empty() && moved.back().end <= moved.back().start) {
        const auto end = detail::checked_add(moved.back().start, kTicksPerFrame,
                                             "extending final label duration");
        if (!end) {
            return std::unexpected(end.error());
        }
        moved.back().end = *end;
    }
    return with_labels(std::move(moved));
}

}  // namespace quorvantel::score
