/*
 * Converts score labels into the four parallel rows the timing model reads, and tests such rows
 * against their permitted ranges. timing_inputs only builds the rows; it does not call
 * conditioning_valid, so the range test is a separate step before inference.
 */
#include "quorvantel/synthesis/timing_inputs.hpp"

#include <algorithm>
#include <cmath>

#include "quorvantel/score/frames.hpp"

namespace quorvantel::synthesis {

bool conditioning_valid(std::span<const std::int64_t> ids, std::span<const std::int64_t> ordinals,
                        std::span<const float> note_hz, std::span<const float> durations) {
    const auto all = [](auto values, auto valid) {
        return std::all_of(values.begin(), values.end(), valid);
    };
    // Empty rows pass, since all_of is true for no elements, so emptiness and equal lengths are
    // for the caller to test. A note frequency may be 0, but a duration must be above 0.
    return all(ids, [](std::int64_t id) { return id >= 1 && id <= 40; }) &&
           all(ordinals, [](std::int64_t ordinal) { return ordinal >= 0 && ordinal <= 7; }) &&
           // -0.0 is not below 0 and passes.
           all(note_hz, [](float hz) { return std::isfinite(hz) && !(hz < 0.0f); }) &&
           all(durations, [](float seconds) { return std::isfinite(seconds) && seconds > 0.0f; });
}

std::expected<TimingInputs, error::Error> timing_inputs(std::span<const score::Label> labels,
                                                        std::uint8_t bottom_key,
                                                        std::uint8_t top_key) {
    TimingInputs inputs;
    inputs.phone_ids.reserve(labels.size());
    inputs.note_hz.reserve(labels.size());
    inputs.onset_ordinals.reserve(labels.size());
    for (const score::Label& label : labels) {
        // Unsigned 8-bit arithmetic, as the phone table's 40 entries need.
        const auto id = static_cast<std::uint8_t>(label.phone + 1U);
        inputs.phone_ids.push_back(static_cast<std::int64_t>(id));
        inputs.note_hz.push_back(label.note_hz(bottom_key, top_key));
    }
    auto durations = score::label_durations(labels);
    if (!durations) {
        return std::unexpected(std::move(durations.error()));
    }
    inputs.durations_s = std::move(*durations);
    for (const score::Label& label : labels) {
        inputs.onset_ordinals.push_back(static_cast<std::int64_t>(label.onset));
    }
    return inputs;
}

}  // namespace quorvantel::synthesis
