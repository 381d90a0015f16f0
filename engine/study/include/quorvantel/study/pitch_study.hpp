#pragma once

// The pitch study: the F0 that p.bin predicts for one score, many times over,
// with the frame timing of the score label or of a timed label, and with the
// model's random nodes unseeded or seeded per trial. Every predicted track is
// kept as one observation and written out as raw F0 files, a table and a
// chart.
//
// The command line's `pitch-study` command over this is engine/cli's
// `src/pitch_study_command.cpp`.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/error/error.hpp"
#include "quorvantel/onnx/load_options.hpp"
#include "quorvantel/score/score.hpp"

namespace quorvantel::study {

// Where a trial's frame timing comes from.
enum class StudyTiming : std::uint8_t {
    Timed = 0,    // the timed label's
    Untimed = 1,  // the score label's own
};

// Whether a trial's pitch session is seeded.
enum class StudyRandomness : std::uint8_t {
    Default = 0,  // no injected seed
    Seeded = 1,   // the trial's seed in every random node
};

// "timed", "untimed"; "default", "seeded".
std::string_view text(StudyTiming timing);
std::string_view text(StudyRandomness randomness);

// One study's settings.
struct StudyConfig {
    std::optional<std::uint64_t> sample_start;  // first 48 kHz sample of the plot window
    std::uint64_t trials = 0;                   // per condition
    std::uint64_t jobs = 0;                     // worker threads
    std::uint32_t seed_base = 0;                // the seed of trial 0

    bool operator==(const StudyConfig&) const = default;
};

// One work item. The four conditions follow each other in blocks of `trials`
// items: timed/default, untimed/default, timed/seeded, untimed/seeded.
struct StudyItem {
    std::uint64_t index = 0;  // position among all items
    StudyTiming timing = StudyTiming::Timed;
    StudyRandomness randomness = StudyRandomness::Default;
    std::uint64_t trial = 0;            // from 0 within its condition
    std::optional<std::uint32_t> seed;  // seed_base + trial, for seeded items only

    bool operator==(const StudyItem&) const = default;
};

// The item at `index` (below 4 × trials) of a configuration that passed the
// study's checks.
StudyItem study_item(std::uint64_t index, const StudyConfig& config);

// The number of worker threads for `items` items: never more than there are
// items, and at most 65535.
std::uint64_t worker_count(std::uint64_t jobs, std::uint64_t items);

// The result of one trial.
struct PitchObservation {
    std::optional<std::uint32_t> seed;
    std::vector<float> f0;  // Hz per 10 ms frame; 0 where unvoiced or not predicted
    std::uint64_t trial = 0;
    StudyTiming timing = StudyTiming::Timed;
    StudyRandomness randomness = StudyRandomness::Default;

    bool operator==(const PitchObservation&) const = default;
};

// What every trial reads; shared by all workers and never changed while the
// study runs.
struct TrialContext {
    const std::filesystem::path& model_dir;
    const onnx::LoadOptions& options;  // without a pitch seed
    const score::Score& score;         // the score label: phonetic context
    const score::Score& timed;         // the timed label: frame timing of timed items
    std::optional<std::uint64_t> focus_frame;
};

// One trial: the predicted F0 track of one item. Called from several threads
// at once.
using StudyTrial = std::function<std::expected<std::vector<float>, error::Error>(
    const StudyItem& item, const TrialContext& context)>;

// The study's own trial: a fresh pitch model loaded from the model folder
// with a copy of the options (seeded for seeded items), then the item's
// track predicted with the score label's phonetic context on the frames of
// the timed label (timed items) or of the score label itself (untimed
// items), only the focus frame's phrase when there is one. Nothing is shared
// between calls but the read-only context; errors pass unchanged.
std::expected<std::vector<float>, error::Error> pitch_trial(const StudyItem& item,
                                                            const TrialContext& context);

// The frames [start, end) of the chart.
struct PlotWindow {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(const PlotWindow&) const = default;
};

// Where one chart panel's curves go, in SVG user units and hertz.
struct PlotArea {
    float left = 0.0f;
    float top = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float f0_min = 0.0f;
    float f0_max = 0.0f;

    bool operator==(const PlotArea&) const = default;
};

struct PitchStudy {
    score::Score score;                          // the score label
    score::Score timed;                          // the timed label
    std::vector<PitchObservation> observations;  // in item order

    // Checks the settings, then runs every item on a pool of its own threads
    // with `trial` (the study's own unless a stand-in is given) and blocks
    // until all have ended. The first failing trial's error ends the study;
    // no item starts after it.
    static std::expected<PitchStudy, error::Error> run(const std::filesystem::path& model_dir,
                                                       const onnx::LoadOptions& options,
                                                       score::Score score, score::Score timed,
                                                       StudyConfig config,
                                                       const StudyTrial& trial = pitch_trial);

    // Writes both labels, one F0 file per observation, the table and the
    // chart into `folder` (created with its parents), each file in place.
    // The first failure ends the writing; files written before it stay.
    std::expected<void, error::Error> write(const std::filesystem::path& folder,
                                            std::optional<std::uint64_t> sample_start,
                                            std::optional<std::uint64_t> sample_end) const;

    // The chart: every track of the window and each condition's mean, one
    // panel per randomness.
    static std::expected<std::string, error::Error> to_svg(
        std::span<const PitchObservation> observations, std::optional<std::uint64_t> sample_start,
        std::optional<std::uint64_t> sample_end);
};

// The chart's frames for 48 kHz sample bounds. Without a start the window
// starts at frame 0, without an end it runs to the end of the first track;
// it holds at least one frame, and never reaches past the shortest track.
std::expected<PlotWindow, error::Error> plot_window(std::span<const PitchObservation> observations,
                                                    std::optional<std::uint64_t> sample_start,
                                                    std::optional<std::uint64_t> sample_end);

// SVG path data for values[start, end) spread over the area; values at or
// below 0 are left out and break the line. Needs start <= end <= size.
std::string svg_path(std::span<const float> values, std::size_t start, std::size_t end,
                     const PlotArea& area);

// The table of every frame of every observation, header first.
std::expected<std::string, error::Error> tsv_text(std::span<const PitchObservation> observations);

// "p-{randomness}-{timing}-{trial, two digits at least}.f0".
std::string f0_file_name(const PitchObservation& observation);

// Writes `text` to `path`, creating or truncating the file.
std::expected<void, error::Error> write_text(const std::filesystem::path& path,
                                             std::string_view kind, std::string_view text);

}  // namespace quorvantel::study
