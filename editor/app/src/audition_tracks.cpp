/*
 * Keeps the audition tracks in the transport and the player's copy of them in step. Changes to the
 * track list go through send_audition_tracks, which also ends playback, while gains, mute and solo
 * travel separately through publish_audition_mix_params. Both work without a player: the track
 * list is still kept, and reopening the output sends it again.
 */
#include <algorithm>
#include <memory>
#include <utility>

#include "velmora/app/track_ids.hpp"
#include "velmora/app/velmora_app.hpp"
#include "voice_channels.hpp"

namespace velmora::app {

void VelmoraApp::clear_audition_tracks() {
    transport.audition_tracks.clear();
    transport.held_stems.clear();
    send_audition_tracks();
}

void VelmoraApp::send_audition_tracks() {
    if (transport.player) {
        transport.player->set_tracks(transport.audition_tracks);
    }
    // Reset even when no player is open, so the transport never shows playback over a list that
    // has just changed.
    transport.playing = false;
    transport.play_anchor.reset();
}

void VelmoraApp::invalidate_audition_channels(std::span<const score::MidiChannel> channels) {
    const auto stale = [&](const playback::TrackBuffer& track) {
        return std::ranges::any_of(channels, [&](score::MidiChannel channel) {
            return track.id == voice_track_id(channel);
        });
    };
    // Held stems go first, because the return below is taken when no audition track matched;
    // playback then carries on undisturbed.
    std::erase_if(transport.held_stems,
                  [&](const workers::HeldStem& held) { return stale(held.stem); });
    if (std::erase_if(transport.audition_tracks, stale) == 0) {
        return;
    }
    stop_and_rewind();
    send_audition_tracks();
}

std::vector<playback::TrackMix> VelmoraApp::audition_mix() const {
    std::vector<playback::TrackMix> mix;
    mix.reserve(transport.audition_tracks.size());
    for (const playback::TrackBuffer& track : transport.audition_tracks) {
        // Voice tracks take their mix from the document's cast; other tracks look theirs up by id
        // in reference_mixes, and one without an entry gets a default mix.
        if (const auto channel = mix_voice_channel(track.id)) {
            const score::VocalCast& cast = cast_at(*document, *channel);
            const auto [left, right] = playback::pan_gains(cast.gain, cast.pan);
            mix.push_back({track.id, left, right, cast.mute, cast.solo});
            continue;
        }
        const auto entry =
            std::ranges::find(transport.reference_mixes, track.id, &playback::TrackMix::id);
        mix.push_back(entry != transport.reference_mixes.end() ? *entry
                                                               : playback::TrackMix{track.id});
    }
    return mix;
}

void VelmoraApp::publish_audition_mix_params() {
    if (!transport.player) {
        return;
    }
    transport.player->set_mix_params(playback::MixParams{
        std::make_shared<const std::vector<playback::TrackMix>>(audition_mix())});
}

std::vector<std::string> VelmoraApp::audition_track_ids_for(const score::ScoreDocument& doc) {
    std::vector<std::string> ids;
    for (const score::MidiChannel channel : voice_channels(doc, true)) {
        ids.push_back(voice_track_id(channel));
    }
    return ids;
}

}  // namespace velmora::app
