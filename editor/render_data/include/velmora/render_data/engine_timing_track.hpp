#pragma once

// The render_data unit, what the engine rendered for a voice, kept for display and later work: the
// engine's phone timing read from its timing label text and tied to the definition's engine rows,
// with the private acoustic strip (this header: `EngineTimingTrack`, `EnginePhoneTiming`,
// `SourceSpan`), a checked F0 curve (`RenderedF0`, rendered_f0.hpp), and how far the active
// voice's engine preview has come (`BakeStatus`, `BakePhase`, `BakePhrase`, bake_status.hpp).
//
// The phone timing the engine chose for a voice, read from its timing label
// text and tied back, phone by phone, to the engine rows of the voice's
// render definition; with the voice's private acoustic strip once one is
// attached.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorvantel/output/private_acoustic_preview.hpp"
#include "velmora/language/score.hpp"

namespace velmora::render_data {

// One timed phone.
struct EnginePhoneTiming {
    // The key of the phone's note: absent for parsed phones, present in the
    // strip when the engine label carries a MIDI note.
    std::optional<std::int64_t> midi;
    std::string phoneme;  // the row's phoneme, or the model's symbol in the strip
    std::string source_phone_id;
    std::int64_t start_100ns = 0;
    std::int64_t end_100ns = 0;
    std::uint64_t source_index = 0;  // position of source_phone_id in `sources`
    // The row's segment index; in the strip, the number of earlier strip
    // phones of the same source index.
    std::uint32_t segment_index = 0;

    bool operator==(const EnginePhoneTiming&) const = default;
};

// The first start, the last end and the number of the phones of one source.
struct SourceSpan {
    std::int64_t start_100ns = 0;
    std::int64_t end_100ns = 0;
    std::uint64_t count = 0;

    bool operator==(const SourceSpan&) const = default;
};

struct EngineTimingTrack {
    std::vector<EnginePhoneTiming> phones;  // one per engine row, in row order
    std::vector<std::string> sources;       // distinct source ids, by first appearance
    std::vector<EnginePhoneTiming> private_acoustic;
    std::uint64_t source_count = 0;  // entries of `sources` when parsed

    // The timing text's lines (LF ends a line, a CR before it is dropped, a
    // last line without LF counts, blank lines are skipped), paired in order
    // with the engine score's rows. Each line's first two fields are its
    // start and end, signed decimal integers (an optional "+" or "-", then
    // digits), with 0 <= start < end. The first failure, one of
    //   "engine timing has {} rows; expected {} finalized engine rows"
    //   "timing row {} start: {}" / "timing row {} end: {}" (the integer's fault)
    //   "timing row {} has no end"
    //   "timing row {} has invalid bounds {}..{}"
    // with the row counted from 0, ends the parse.
    [[nodiscard]] static std::expected<EngineTimingTrack, std::string> from_lab(
        std::string_view text, const velmora::language::EngineScore& engine_score);

    // Replaces the strip: each row under the position of its source id in
    // `sources` (0 for an unknown id), its segment index the count of earlier
    // rows under that position (stopping at the largest 32-bit value).
    void set_private_acoustic(std::span<const quorvantel::output::PrivateAcousticPreviewRow> rows);

    // The phones of source index `k`, adjacent or not; nothing when none.
    std::optional<SourceSpan> source_span(std::uint64_t k) const;

    bool operator==(const EngineTimingTrack&) const = default;
};

}  // namespace velmora::render_data
