#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "velmora/playback/audition_player.hpp"
#include "velmora/playback/meter_ballistics.hpp"
#include "velmora/playback/track_buffer.hpp"
#include "velmora/playback/track_mix.hpp"
#include "velmora/store/render_cache.hpp"
#include "velmora/workers/types/job_data.hpp"

namespace velmora::app {

// Where the playhead stood, and since when.
struct PlayAnchor {
    double seconds = 0.0;
    std::optional<std::chrono::steady_clock::time_point> instant;
};

// The audition player and what it plays.
struct TransportFields {
    // Absent when the audio output could not be opened.
    std::optional<playback::AuditionPlayer> player;
    // The tracks last handed to the player, so that a newly opened one gets them too.
    std::vector<playback::TrackBuffer> audition_tracks;
    // The voice stems among them as the last bake or the sound cache read
    // them, with their audio ids: the next bake is handed these, so that it
    // reads only the stems that changed.
    std::vector<workers::HeldStem> held_stems;
    // The render-cache rows the voices' definitions named at the last bake,
    // kept in the workspace by the next bake and its compaction, so that a
    // return to them (one Undo) finds every stage cached.
    std::vector<store::CacheRowKey> named_rows;
    // The mix entries of tracks that are not voice stems.
    std::vector<playback::TrackMix> reference_mixes;
    bool playing = false;
    std::optional<PlayAnchor> play_anchor;
    double playhead_tick = 0.0;
    playback::MeterBallistics meter_ballistics;
};

}  // namespace velmora::app
