#pragma once

// The progress message a running job sends, with the two records only the
// bake progress fills.

#include <cstdint>
#include <optional>
#include <string>

#include "velmora/diagnostics/parsed_log_line.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/workers/task_coordinator.hpp"

namespace velmora::workers {

// How far the focus track's pitch has been rendered.
struct F0Progress {
    std::string track_id;
    std::uint64_t first_frame = 0;
    std::uint64_t end_frame = 0;
    std::uint64_t total_frames = 0;
    studio::Stage stage{};

    bool operator==(const F0Progress&) const = default;
};

// A cache hit or miss of one render stage; shown as "{track} · {stage} cache
// {hit|miss}".
struct CacheProgress {
    std::string track_id;
    std::string cache_key;
    bool hit = false;
    studio::Stage stage{};

    bool operator==(const CacheProgress&) const = default;
};

// One progress message. `message` is empty when the message only carries a
// log line; `fraction` is the whole job's progress, 0 to 1.
struct IoProgress {
    std::string message;
    std::optional<F0Progress> f0_progress;
    std::optional<CacheProgress> cache;
    std::optional<diagnostics::ParsedLogLine> log;
    TaskId task_id = 0;
    float fraction = 0.0F;

    bool operator==(const IoProgress&) const = default;
};

}  // namespace velmora::workers
