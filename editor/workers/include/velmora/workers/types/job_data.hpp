#pragma once

// The values several job kinds and results share: the document snapshot a
// job keeps, a file's bytes read once and handed on, a set of voice
// channels, what a bake read of a
// voice (its stem and definition) held for the next, and the plan of a voice
// stem export.

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/playback/track_buffer.hpp"
#include "velmora/project/render_settings.hpp"
#include "velmora/score/document.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/track/definition.hpp"

namespace velmora::workers {

// A shared, immutable document: a job keeps the version it was given.
using DocumentSnapshot = std::shared_ptr<const score::ScoreDocument>;

// A file's content, read once and shared unchanged.
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Voice channels 0 to 15, bit c for channel c.
using ChannelSet = std::bitset<16>;

// What a job read of one voice from the project file, held by the editor
// for the next bake: the stored stem's audio id and its samples as an
// audition track (`stem.id` the track id, start frame 0), and the track's
// committed definition as the bake read it with the digest its row held of
// that text (none from the sound cache). An audio id digests the clip's
// track id, role, metadata and FLAC bytes, and a stored clip is never
// changed, so every clip of that id reads back as exactly these samples; a
// row's digest is the store's BLAKE3 of its text, so the same digest reads
// back as the same definition. A bake answered with the same audio id hands
// the samples back, and one finding the same digest takes the definition,
// instead of reading them again.
struct HeldStem {
    std::string audio_id;
    playback::TrackBuffer stem;
    std::string definition_hash;
    std::shared_ptr<const track::VocalTrackDefinition> definition;

    bool operator==(const HeldStem&) const = default;
};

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
    std::vector<HeldStem> held;                  // the editor's held stems, for the render's bake
    std::vector<store::CacheRowKey> named_rows;  // the last bake's, for the render's bake
    // The open project's file, whose reference recordings the render's bake
    // hands back; none for a document never saved.
    std::optional<std::filesystem::path> saved_project;

    bool operator==(const StemExportPlan&) const = default;
};

}  // namespace velmora::workers
