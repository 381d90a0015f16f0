#pragma once

// The local file of the engine's inference measurements: one CSV row per
// inference segment, kept as a concatenation of zstd frames (one per append),
// which a standard zstd decoder reads as one text.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/studio/records.hpp"

namespace velmora::diagnostics {

// One inference segment the engine reported.
struct InferenceMetricRow {
    std::string engine;  // "{name}@{version}" of the engine that ran it
    std::string device;
    studio::InferenceProcess process = studio::InferenceProcess::Timing;
    std::uint64_t notes = 0;
    std::uint64_t frames = 0;
    std::uint64_t phones = 0;
    std::uint64_t elapsed_us = 0;

    bool operator==(const InferenceMetricRow&) const = default;
};

// The first line of a new file.
inline constexpr std::string_view kIpmHeader =
    "engine,device,process,notes,frames,phones,elapsed\n";

// Appends `field` to `out`: as it is, or, when it holds a comma, a double
// quote, a carriage return or a line feed, in double quotes with every
// double quote doubled.
void write_csv_field(std::string& out, std::string_view field);

// One row as its line: engine and device as CSV fields, the process as "t",
// "p", "m" or "v", the three counts, and the elapsed time as milliseconds
// with three decimals ("12.345"), ended by a line feed.
[[nodiscard]] std::string ipm_row_line(const InferenceMetricRow& row);

// Appends the rows to the metrics file as one zstd frame (level 3), under an
// exclusive lock on the whole file held from before its size is read until
// the frame is written, so appends of several threads and processes never
// interleave. The parent folder and the file are created when missing; the
// first frame of a file starts with the header. No rows on a non-empty file
// write nothing; no rows on an empty one write a frame of the header alone.
// The first I/O error ends the call; a frame cut short by a failed write is
// cut off again, so the file stays a sequence of whole frames.
[[nodiscard]] std::expected<void, std::error_code> append_ipm_metrics(
    const std::filesystem::path& path, std::span<const InferenceMetricRow> rows);

}  // namespace velmora::diagnostics
