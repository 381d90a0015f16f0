/*
 * Writes a study into one folder: two label files, one F0 file per observation, then the table and
 * the chart. Each step returns at its first error, so later files are not written while the
 * earlier ones stay on disk.
 */
#include <system_error>
#include <utility>

#include "quorvantel/output/output.hpp"
#include "quorvantel/study/pitch_study.hpp"
#include "velmora/base/fs.hpp"

namespace quorvantel::study {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderKind = "pitch-study directory";
constexpr std::string_view kTableKind = "pitch-study TSV";
constexpr std::string_view kChartKind = "pitch-study SVG";

// The text comes in as a builder's result, so a failed build returns its own error before the path
// is touched.
std::expected<void, error::Error> write_built_text(std::string_view kind, const fs::path& path,
                                                   std::expected<std::string, error::Error> text) {
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return write_text(path, kind, *text);
}

}  // namespace

std::expected<void, error::Error> write_text(const fs::path& path, std::string_view kind,
                                             std::string_view text) {
    if (auto written = velmora::base::write_file(path, text); !written) {
        return std::unexpected(error::OutputWrite{kind, path, written.error().cause});
    }
    return {};
}

std::expected<void, error::Error> PitchStudy::write(const fs::path& folder,
                                                    std::optional<std::uint64_t> sample_start,
                                                    std::optional<std::uint64_t> sample_end) const {
    // With an error_code a failure is returned, not thrown as filesystem_error; a folder that
    // exists already is no error.
    std::error_code created;
    fs::create_directories(folder, created);
    if (created) {
        return std::unexpected(error::OutputWrite{kFolderKind, folder, created});
    }
    if (auto lab = output::write_built(output::kTimingLabelKind, folder / "score.lab",
                                       output::timing_lab_bytes(score.labels));
        !lab) {
        return lab;
    }
    if (auto lab = output::write_built(output::kTimingLabelKind, folder / "timed.lab",
                                       output::timing_lab_bytes(timed.labels));
        !lab) {
        return lab;
    }
    // The seed is not part of the file name, so randomness, timing and trial must together be
    // unique or two tracks share a path.
    for (const PitchObservation& observation : observations) {
        if (auto f0 = output::write_built(output::kF0Kind, folder / f0_file_name(observation),
                                          output::encode_f32_le(observation.f0));
            !f0) {
            return f0;
        }
    }
    if (auto table =
            write_built_text(kTableKind, folder / "pitch-study.tsv", tsv_text(observations));
        !table) {
        return table;
    }
    // The chart comes last: when to_svg refuses a study that lacks a condition, the table is
    // already written.
    return write_built_text(kChartKind, folder / "pitch-study.svg",
                            to_svg(observations, sample_start, sample_end));
}

}  // namespace quorvantel::study
