#pragma once

// The values several job kinds and results share: the document snapshot a
// job keeps, a file's bytes read once and handed on, and the plan of a voice
// stem export.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/project/render_settings.hpp"
#include "velmora/score/document.hpp"

namespace velmora::workers {

// A shared, immutable document: a job keeps the version it was given.
using DocumentSnapshot = std::shared_ptr<const score::ScoreDocument>;

// A file's content, read once and shared unchanged.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// A stem file name chosen for one voice track.
struct StemTarget {
    std::string track_id;
    std::string file_name;

    bool operator==(const StemTarget&) const = default;
};

// The full path a voice track's stem is written to.
struct StemEntry {
    std::string track_id;
    std::filesystem::path target;

    bool operator==(const StemEntry&) const = default;
};

// What the stem export's prepare phase settled, for its render and write
// phases.
struct StemExportPlan {
    std::filesystem::path project;  // the workspace project file
    project::VocalRenderSettings settings;
    std::vector<std::string> track_ids;  // "voice-{n}", ascending
    std::vector<StemEntry> entries;      // one per track id, in track-id order
    std::filesystem::path folder;        // the chosen folder ("." for a bare file)
    std::optional<std::filesystem::path> runtime_library;
    DocumentSnapshot document;

    bool operator==(const StemExportPlan&) const = default;
};

}  // namespace velmora::workers
