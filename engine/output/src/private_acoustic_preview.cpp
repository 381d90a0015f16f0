/*
 * Builds the strip's rows in two stages: one function makes a timed score from the structured
 * records and the timing text, the other turns a score's acoustic labels into rows. The first ends
 * by calling the second, which also accepts a score directly. Labels and source ids sit in
 * parallel sequences joined by index, so their counts have to agree before a row is built.
 */
#include "quorvantel/output/private_acoustic_preview.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <utility>

#include "quorvantel/score/phone_table.hpp"

namespace quorvantel::output {

std::expected<std::vector<PrivateAcousticPreviewRow>, error::Error> private_acoustic_rows(
    const score::Score& score) {
    const std::size_t labels = score.acoustic_labels.size();
    // A score without structure counts as zero ids: two labels then fail as 2 against 0, while no
    // labels at all pass and give no rows.
    const std::size_t ids = score.structured ? score.structured->acoustic_rows.size() : 0;
    if (labels != ids) {
        return std::unexpected(error::Error(error::InvalidTiming{
            fmt::format("private acoustic preview has {} labels but {} source ids", labels, ids)}));
    }
    std::vector<PrivateAcousticPreviewRow> rows;
    rows.reserve(labels);
    // The body runs only when the equal counts are above zero, which means `structured` is set and
    // index i is valid in both sequences.
    for (std::size_t i = 0; i < labels; ++i) {
        const score::Label& label = score.acoustic_labels[i];
        rows.push_back(PrivateAcousticPreviewRow{
            label.note_midi(), std::string(score::kPhoneTable[label.phone]),
            score.structured->acoustic_rows[i].source_phone_id, label.start, label.end});
    }
    return rows;
}

std::expected<std::vector<PrivateAcousticPreviewRow>, error::Error> private_acoustic_preview(
    const velmora::language::EngineScore& engine_score,
    const velmora::language::PhonePlan& phone_plan,
    const velmora::language::AuthoredTrack& authored_track, std::string_view timing_text) {
    auto structured = score::Score::from_structured(engine_score, phone_plan, authored_track);
    if (!structured) {
        return std::unexpected(std::move(structured.error()));
    }
    auto timed = score::Score::parse_lab_from(timing_text, "input");
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    // Only the labels of the parsed timing text are passed on; its score is otherwise dropped.
    auto score = structured->with_timed_boundaries(timed->labels);
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    return private_acoustic_rows(*score);
}

}  // namespace quorvantel::output
