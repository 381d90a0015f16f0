// The transport, audition and preview methods the actions call, in their
// simplest working form until their own files land: stopping and clearing
// act on the transport fields, a preview request arms the timing deadline
// under its generation, and the reference import stops at the saved-project
// guard.

#include <algorithm>
#include <string>

#include "velmora/app/velmora_app.hpp"

namespace velmora::app {

void VelmoraApp::stop_and_rewind() {
    TransportFields& t = transport;
    t.playing = false;
    t.play_anchor.reset();
    t.playhead_tick = 0.0;
    if (t.player) {
        t.player->stop();
    }
}

void VelmoraApp::clear_audition_tracks() {
    transport.audition_tracks.clear();
    if (transport.player) {
        transport.player->set_tracks({});
    }
}

void VelmoraApp::invalidate_audition_channels(std::span<const score::MidiChannel> channels) {
    const auto stale = [&](const playback::TrackBuffer& track) {
        return std::ranges::any_of(channels, [&](score::MidiChannel channel) {
            return track.id == "voice-" + std::to_string(channel.value + 1);
        });
    };
    if (std::erase_if(transport.audition_tracks, stale) == 0) {
        return;
    }
    stop_and_rewind();
    if (transport.player) {
        transport.player->set_tracks(transport.audition_tracks);
    }
}

void VelmoraApp::import_reference() {
    (void)require_saved_project(app_state::ShellAction::ImportReference);
}

void VelmoraApp::schedule_engine_preview(std::uint64_t generation) {
    previews.preview_generation = generation;
    previews.timing_deadline = services_.platform.clock.steady_now();
}

}  // namespace velmora::app
