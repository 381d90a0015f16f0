/*
 * Ties reference clips to voice channels by track name alone, and answers from that which clips
 * are sung, which can be deleted and which channels lack one. The prefix test and the exact
 * channel lookup differ on purpose: a name such as "voice-17" has the prefix but no channel. The
 * store functions list the reference entries afresh on each call and keep no state between calls.
 */
#include "jobs/reference_clips.hpp"

#include <cstddef>
#include <string>

#include "velmora/score/note.hpp"
#include "velmora/store/audio.hpp"

namespace velmora::workers::jobs {

namespace {

constexpr std::string_view kVoiceTrackPrefix = "voice-";

}  // namespace

bool on_voice_track(std::string_view track_id) {
    return track_id.starts_with(kVoiceTrackPrefix);
}

// Compares with the sixteen names voice_track_id makes instead of parsing a number, so "voice-01"
// matches none.
std::optional<std::uint8_t> voice_track_channel(std::string_view track_id) {
    for (std::uint8_t c = 0; c < 16; ++c) {
        if (track_id == score::voice_track_id(score::MidiChannel{c})) {
            return c;
        }
    }
    return std::nullopt;
}

bool sung_reference(std::string_view track_id, ChannelSet cast) {
    if (!on_voice_track(track_id)) {
        return true;
    }
    const std::optional<std::uint8_t> channel = voice_track_channel(track_id);
    // A prefixed name without a channel, such as "voice-17", is not sung whatever the cast.
    return channel && cast.test(*channel);
}

store::StoreResult<std::uint64_t> remove_uncast_references(const store::ProjectStore& store,
                                                           ChannelSet kept) {
    auto entries = store.audio_entries_by_role(store::AudioRole::Reference);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    std::uint64_t removed = 0;
    for (const store::AudioEntry& entry : *entries) {
        const std::optional<std::uint8_t> channel = voice_track_channel(entry.track_id);
        // Without a channel there is no cast to judge by, so such a clip stays, even one named
        // "voice-17".
        if (!channel || kept.test(*channel)) {
            continue;
        }
        auto gone = store.remove_audio(entry.audio_id);
        if (!gone) {
            // Stops at the first failure; the caller gets the error, not the count of clips
            // already removed.
            return std::unexpected(std::move(gone.error()));
        }
        removed += *gone;
    }
    return removed;
}

store::StoreResult<std::vector<std::uint8_t>> channels_without_recording(
    const store::ProjectStore& store, ChannelSet cast) {
    // With nothing cast the store is not read, so a listing error cannot arise.
    if (cast.none()) {
        return std::vector<std::uint8_t>{};
    }
    auto entries = store.audio_entries_by_role(store::AudioRole::Reference);
    if (!entries) {
        return std::unexpected(std::move(entries.error()));
    }
    ChannelSet held;
    for (const store::AudioEntry& entry : *entries) {
        if (const std::optional<std::uint8_t> channel = voice_track_channel(entry.track_id)) {
            held.set(*channel);
        }
    }
    std::vector<std::uint8_t> missing;
    for (std::uint8_t c = 0; c < 16; ++c) {
        // With channels 0 and 3 cast and a clip only on channel 0, the answer is {3}.
        if (cast.test(c) && !held.test(c)) {
            missing.push_back(c);
        }
    }
    return missing;
}

}  // namespace velmora::workers::jobs
