/*
 * Builds and checks the arrays that the pitch and melspec stages are conditioned on.
 * `acoustic_inputs` takes two label lists of one phrase: the untimed one supplies the
 * conditioning, the timed one the durations, from which the frame alignment follows. `validate` is
 * a separate step that `acoustic_inputs` does not run; it returns the phoneme and frame counts as
 * signed 64-bit dimensions. The logging function at the end only reports the labels and rows and
 * changes nothing.
 */
#include "quorvantel/onnx/inputs.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "quorvantel/error/checked.hpp"
#include "quorvantel/onnx/timing.hpp"
#include "quorvantel/score/frames.hpp"
#include "quorvantel/score/phone_table.hpp"
#include "velmora/base/escape.hpp"
#include "velmora/base/log.hpp"

namespace quorvantel::onnx {

namespace {

using error::Error;

std::unexpected<Error> invalid_timing(std::string message) {
    return std::unexpected(Error(error::InvalidTiming{std::move(message)}));
}

// Zero, negative values, infinities and NaN all fail.
bool finite_positive(float value) {
    return std::isfinite(value) && value > 0.0F;
}

// Both bounds are inclusive. An empty vector passes, so emptiness has to be ruled out separately,
// as `validate` does.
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

// An index past the end of the table gives "?", so a bad label can still be logged.
std::string_view phone_name(std::uint8_t phone) {
    return phone < score::kPhoneTable.size() ? score::kPhoneTable[phone] : "?";
}

template <class Range, class Render>
std::string bracketed(const Range& items, Render render) {
    std::string out = "[";
    for (const auto& item : items) {
        // The opening bracket alone has length 1, so a longer string means that text has already
        // been added: "a" and "b" give "[a, b]".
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
    const auto phonemes =
        error::checked_cast<std::int64_t>(electron.size(), "validate phoneme dimension");
    if (!phonemes) {
        return std::unexpected(phonemes.error());
    }
    const auto frames = error::checked_cast<std::int64_t>(stau.size(), "validate frame dimension");
    if (!frames) {
        return std::unexpected(frames.error());
    }
    const std::size_t p = electron.size();
    // Five arrays hold one value per phoneme and must agree in length, while `stau` holds one per
    // frame and need only be nonempty. This runs before the content checks so that they get arrays
    // of matching size.
    if (p == 0 || stau.empty() || muon.size() != p || tau.size() != p || selectron.size() != p ||
        smuon.size() != p) {
        return invalid_timing("acoustic inputs require matching nonempty phoneme and frame arrays");
    }
    if (!conditioning_valid(electron, smuon, tau, selectron)) {
        return invalid_timing(
            "phoneme conditioning contains invalid IDs, ordinals, F0, or durations");
    }
    // Alignment values count phonemes from 1: with 3 phonemes, 1 to 3 are accepted while 0 and 4
    // are rejected. This is why the count was converted to a signed 64-bit value first.
    if (!all_of(muon, finite_positive) || !all_within<std::int64_t>(stau, 1, *phonemes)) {
        return invalid_timing("acoustic input durations or alignment are invalid");
    }
    return AcousticDimensions{*phonemes, *frames};
}

std::expected<AcousticInputs, Error> acoustic_inputs(std::span<const score::Label> untimed,
                                                     std::span<const score::Label> timed,
                                                     std::uint64_t frames, SingerRange range) {
    // The durations come from one list and the conditioning from the other, so entry i of both
    // must stand for the same phoneme. Equal length is the part of that rule checked here; the
    // caller must keep the order the same.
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
    // Reads the durations, so it must run before they are moved into `inputs.muon` below.
    auto alignment = score::frame_alignment(*durations, frames);
    if (!alignment) {
        return std::unexpected(std::move(alignment.error()));
    }
    // The timing model's note frequencies, durations and ordinals move one
    // place on: the timed durations come second.
    AcousticInputs inputs;
    inputs.electron = std::move(conditioning->electron);
    inputs.muon = std::move(*durations);
    inputs.tau = std::move(conditioning->muon);
    inputs.selectron = std::move(conditioning->tau);
    inputs.smuon = std::move(conditioning->selectron);
    inputs.stau = std::move(*alignment);
    return inputs;
}

void debug_pre_pitch_acoustic_input(std::size_t phrase_index, std::uint64_t frames,
                                    std::span<const score::Label> untimed,
                                    std::span<const score::Label> timed,
                                    std::optional<std::span<const score::AcousticRow>> rows) {
    namespace vb = velmora::base;
    constexpr std::string_view kTarget = "quorvantel::onnx";
    // Without authored rows there is nothing to print line by line, so counts are logged and the
    // function ends before `rows` is dereferenced.
    if (!rows) {
        vb::log_event(vb::LogLevel::Debug, kTarget,
                      "pre-pitch acoustic input (LAB-only; no private authored rows)",
                      {{"phrase_index", phrase_index},
                       {"frames", frames},
                       {"private_rows", untimed.size()},
                       {"timed_rows", timed.size()}});
        return;
    }
    // The three lists are indexed together, so the shortest sets the limit. With 5 untimed labels,
    // 5 timed labels and 4 rows, 4 lines are written, while `midi_sequence` still covers all 5
    // untimed labels.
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
    vb::log_event(vb::LogLevel::Debug, kTarget,
                  "pre-pitch acoustic input (private rows immediately before p.bin)",
                  {{"phrase_index", phrase_index},
                   {"frames", frames},
                   {"private_rows", rows->size()},
                   {"midi_sequence", bracketed(untimed, midi_text)},
                   {"rows", std::move(row_lines)}});
}

}  // namespace quorvantel::onnx
