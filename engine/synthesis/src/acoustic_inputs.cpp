/*
 * Builds and checks the model inputs of one phrase. acoustic_inputs joins the conditioning arrays
 * of the untimed labels with the durations and frame alignment of the timed ones; validate then
 * confirms that the arrays agree and returns their sizes as signed dimensions. Building does not
 * run validate, so a caller that needs the dimensions calls it afterwards. The remaining functions
 * slice the authored rows for a label range and write a debug log of what is about to be fed in;
 * they change none of the inputs.
 */
#include "quorvantel/synthesis/acoustic_inputs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "quorvantel/error/checked.hpp"
#include "quorvantel/onnx/inference_log.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/phone_table.hpp"
#include "quorvantel/synthesis/timing_inputs.hpp"
#include "velmora/base/escape.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::synthesis {

namespace {

using error::Error;

std::unexpected<Error> invalid_timing(std::string message) {
    return std::unexpected(Error(error::InvalidTiming{std::move(message)}));
}

// The isfinite test rejects both NaN and positive infinity, and the comparison rejects zero and
// negative values.
bool finite_positive(float value) {
    return std::isfinite(value) && value > 0.0F;
}

// Both bounds are inclusive, and an empty vector passes, which is why validate refuses empty
// arrays before it calls this.
template <class T>
bool all_within(const std::vector<T>& values, T low, T high) {
    return std::all_of(values.begin(), values.end(), [&](T v) { return v >= low && v <= high; });
}

template <class Test>
bool all_of(const std::vector<float>& values, Test test) {
    return std::all_of(values.begin(), values.end(), test);
}

std::string midi_text(const score::Label& label) {
    if (const auto key = label.note.key()) {
        return fmt::format("{}", *key);
    }
    return "none";
}

// An id beyond the table yields "?" so that logging a bad label cannot index out of range.
std::string_view phone_name(std::uint8_t phone) {
    return phone < score::kPhoneTable.size() ? score::kPhoneTable[phone] : "?";
}

template <class Range, class Render>
std::string bracketed(const Range& items, Render render) {
    std::string out = "[";
    for (const auto& item : items) {
        // The opening bracket alone has length 1, so a greater length means that text is already
        // there and needs a separator.
        if (out.size() > 1) {
            out += ", ";
        }
        out += render(item);
    }
    out += ']';
    return out;
}

}  // namespace

std::expected<AcousticDimensions, Error> AcousticInputs::validate() const {
    // The sizes are converted with a check because the returned dimensions are signed, while
    // container sizes are not.
    const auto phonemes =
        error::checked_cast<std::int64_t>(phone_ids.size(), "validate phoneme dimension");
    if (!phonemes) {
        return std::unexpected(phonemes.error());
    }
    const auto frames =
        error::checked_cast<std::int64_t>(frame_alignment.size(), "validate frame dimension");
    if (!frames) {
        return std::unexpected(frames.error());
    }
    const std::size_t p = phone_ids.size();
    // The five per-phoneme arrays must share one length; frame_alignment only has to be nonempty,
    // since its own length defines the frame count.
    if (p == 0 || frame_alignment.empty() || timed_durations_s.size() != p || note_hz.size() != p ||
        durations_s.size() != p || onset_ordinals.size() != p) {
        return invalid_timing("acoustic inputs require matching nonempty phoneme and frame arrays");
    }
    if (!conditioning_valid(phone_ids, onset_ordinals, note_hz, durations_s)) {
        return invalid_timing(
            "phoneme conditioning contains invalid IDs, ordinals, F0, or durations");
    }
    // Alignment entries are 1-based phoneme positions: with 3 phonemes, 1 to 3 pass while 0 and 4
    // fail.
    if (!all_of(timed_durations_s, finite_positive) ||
        !all_within<std::int64_t>(frame_alignment, 1, *phonemes)) {
        return invalid_timing("acoustic input durations or alignment are invalid");
    }
    return AcousticDimensions{*phonemes, *frames};
}

std::expected<AcousticInputs, Error> acoustic_inputs(std::span<const score::Label> untimed,
                                                     std::span<const score::Label> timed,
                                                     std::uint64_t frames,
                                                     onnx::SingerRange range) {
    // Labels are paired by index from here on, so the two spans must describe the same phrase
    // label for label.
    if (untimed.size() != timed.size()) {
        return invalid_timing("score and timed phrase labels have different lengths");
    }
    // The timing model's inputs of the untimed labels.
    auto conditioning = timing_inputs(untimed, range.bottom_key, range.top_key);
    if (!conditioning) {
        return std::unexpected(std::move(conditioning.error()));
    }
    auto durations = score::label_durations(timed);
    if (!durations) {
        return std::unexpected(std::move(durations.error()));
    }
    // The alignment is derived from the timed durations, so it has to be computed before they are
    // moved into the result below.
    auto alignment = score::frame_alignment(*durations, frames);
    if (!alignment) {
        return std::unexpected(std::move(alignment.error()));
    }
    // Two duration arrays travel together: timed_durations_s comes from the timed labels,
    // durations_s from the untimed ones through the conditioning.
    AcousticInputs inputs;
    inputs.phone_ids = std::move(conditioning->phone_ids);
    inputs.timed_durations_s = std::move(*durations);
    inputs.note_hz = std::move(conditioning->note_hz);
    inputs.durations_s = std::move(conditioning->durations_s);
    inputs.onset_ordinals = std::move(conditioning->onset_ordinals);
    inputs.frame_alignment = std::move(*alignment);
    return inputs;
}

// The range is half-open and start must not exceed end, because end - start is unsigned. The
// result is absent when the score has no structured part or holds fewer than end rows; otherwise
// it is a view into timed, which must outlive it.
std::optional<std::span<const score::AcousticRow>> acoustic_rows(const score::Score& timed,
                                                                 std::size_t start,
                                                                 std::size_t end) {
    if (!timed.structured || timed.structured->acoustic_rows.size() < end) {
        return std::nullopt;
    }
    return std::span<const score::AcousticRow>(timed.structured->acoustic_rows)
        .subspan(start, end - start);
}

void debug_pre_pitch_acoustic_input(std::size_t phrase_index, std::uint64_t frames,
                                    std::span<const score::Label> untimed,
                                    std::span<const score::Label> timed,
                                    std::optional<std::span<const score::AcousticRow>> rows) {
    namespace vb = velmora::base;
    constexpr std::string_view kTarget = onnx::kInferenceLogTarget;
    if (!rows) {
        // Without authored rows, private_rows reports the number of untimed labels instead.
        vb::log_event(vb::LogLevel::Debug, kTarget,
                      "pre-pitch acoustic input (LAB-only; no private authored rows)",
                      {{"phrase_index", phrase_index},
                       {"frames", frames},
                       {"private_rows", untimed.size()},
                       {"timed_rows", timed.size()}});
        return;
    }
    // Stopping at the shortest of the three lists keeps every index below valid even when their
    // lengths differ.
    const std::size_t lines = std::min({untimed.size(), timed.size(), rows->size()});
    std::string row_lines = "[";
    for (std::size_t i = 0; i < lines; ++i) {
        const score::Label& label = untimed[i];
        const score::AcousticRow& row = (*rows)[i];
        if (i > 0) {
            row_lines += ", ";
        }
        vb::append_quoted(
            row_lines, fmt::format("#{} {} midi={} notes={} timed=[{},{}] source={}", i,
                                   phone_name(label.phone), midi_text(label),
                                   bracketed(row.note_ids,
                                             [](const std::string& id) { return vb::quoted(id); }),
                                   timed[i].start, timed[i].end, vb::quoted(row.source_phone_id)));
    }
    row_lines += ']';
    // midi_sequence covers all the untimed labels, so it can be longer than the list in rows.
    vb::log_event(vb::LogLevel::Debug, kTarget,
                  "pre-pitch acoustic input (private rows immediately before p.bin)",
                  {{"phrase_index", phrase_index},
                   {"frames", frames},
                   {"private_rows", rows->size()},
                   {"midi_sequence", bracketed(untimed, midi_text)},
                   {"rows", std::move(row_lines)}});
}

}  // namespace quorvantel::synthesis
