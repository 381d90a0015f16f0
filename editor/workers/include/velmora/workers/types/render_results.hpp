#pragma once

// What the render jobs hand back: the baked stems (also the render output of
// the stem export) and a timing or pitch preview.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/engine/engine_child.hpp"
#include "velmora/playback/track_buffer.hpp"
#include "velmora/playback/track_mix.hpp"
#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/render_data/rendered_f0.hpp"
#include "velmora/workers/types/job_data.hpp"

namespace velmora::workers {

// A shared raw F0 curve, one value per 10 ms frame.
using SharedF0 = std::shared_ptr<const std::vector<float>>;

struct StemsBaked {
    // One per baked voice track in bake order (start frame 0), then one per
    // reference recording.
    std::vector<playback::TrackBuffer> stems;
    // The voice stems again (the same samples) with the audio ids they were
    // read under, in bake order: what the next bake may be handed.
    std::vector<HeldStem> held;
    // The render-cache rows the voices' definitions name after the bake:
    // what the next bake may be handed as `named_rows`.
    std::vector<store::CacheRowKey> named_rows;
    // The reference recordings bound to no voice channel (solo false).
    std::vector<playback::TrackMix> reference_mixes;
    // The channels the document casts as the reference-audio voice whose
    // recording the project does not hold, ascending.
    std::vector<std::uint8_t> missing_references;
    // The engine log lines still waiting when the bake ended.
    std::vector<diagnostics::ParsedLogLine> diagnostics;
    std::optional<std::string> f0_track;  // present exactly with `f0`
    std::optional<render_data::RenderedF0> f0;
    std::optional<engine::EngineInfo> engine_info;
    DocumentSnapshot document;
};

struct PreviewReady {
    std::string track_id;
    render_data::EngineTimingTrack timing;
    std::vector<diagnostics::ParsedLogLine> diagnostics;  // empty in process
    std::optional<render_data::RenderedF0> f0;            // with the pitch flag only
    std::optional<engine::EngineInfo> engine_info;        // absent in process
    std::uint64_t generation = 0;
    SharedF0 raw_f0;  // in process with the pitch flag: the raw F0 used
    bool pitch = false;
};

}  // namespace velmora::workers
