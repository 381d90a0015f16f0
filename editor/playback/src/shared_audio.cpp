/*
 * Joins track buffers with their mix entries when a SharedAudio is built, so the search by id is
 * done once, up front. Each route also carries the meter slot parsed from the track id. Routes
 * point into the two vectors, which the shared pointers held as members keep alive.
 */
#include "velmora/playback/shared_audio.hpp"

#include <algorithm>

namespace velmora::playback {

std::uint8_t voice_peak_slot(std::string_view track_id) {
    constexpr std::string_view kPrefix = "voice-";
    if (!track_id.starts_with(kPrefix)) {
        return 0;
    }
    const std::string_view digits = track_id.substr(kPrefix.size());
    // One or two digits pass, which keeps value at 99 or below: "voice-01" gives 1, "voice-001"
    // gives 0.
    if (digits.empty() || digits.size() > 2 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return 0;
    }
    int value = 0;
    for (const char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 16 ? static_cast<std::uint8_t>(value) : 0;
}

SharedAudio::SharedAudio(std::shared_ptr<const std::vector<TrackBuffer>> tracks, MixParams mix)
    : tracks_(std::move(tracks)), mix_(std::move(mix)) {
    const std::vector<TrackMix> no_entries;
    const std::vector<TrackMix>& entries = mix_.tracks ? *mix_.tracks : no_entries;
    // A muted solo does not count, or it would silence the other tracks while being silent itself.
    any_solo_ = std::any_of(entries.begin(), entries.end(),
                            [](const TrackMix& entry) { return entry.solo && !entry.muted; });
    if (!tracks_ || entries.empty()) {
        return;
    }
    routes_.reserve(tracks_->size());
    for (const TrackBuffer& track : *tracks_) {
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const TrackMix& mix) { return mix.id == track.id; });
        routes_.push_back(
            {&track, entry == entries.end() ? nullptr : &*entry, voice_peak_slot(track.id)});
    }
}

}  // namespace velmora::playback
