#include <algorithm>
#include <chrono>
#include <cmath>

#include "velmora/app/velmora_app.hpp"
#include "velmora/playback/frame_time.hpp"

namespace velmora::app {

void VelmoraApp::advance_playhead(std::chrono::steady_clock::time_point now) {
    if (!transport.playing) {
        return;
    }
    const score::ScoreDocument& doc = *document;
    if (!transport.play_anchor) {
        transport.play_anchor = PlayAnchor{};
    }
    PlayAnchor& anchor = *transport.play_anchor;
    if (!anchor.instant) {
        anchor.seconds = doc.tick_to_seconds(transport.playhead_tick);
        anchor.instant = now;
    }
    // A clock that reads earlier than the anchor counts as no time passed.
    const double elapsed =
        std::max(0.0, std::chrono::duration<double>(now - *anchor.instant).count());
    const double position = anchor.seconds + elapsed;
    const auto song_end = static_cast<double>(doc.max_tick());

    // Playing ends at the song's end, or at the end of the audio loaded when
    // that is later.
    double stop = doc.tick_to_seconds(song_end);
    const auto& player = transport.player;
    if (player && player->buffer_frames() != 0 && player->sample_rate() != 0) {
        stop = std::max(stop, static_cast<double>(player->buffer_frames()) /
                                  static_cast<double>(player->sample_rate()));
    }
    const double tick = doc.seconds_to_tick(std::min(position, stop));
    transport.playhead_tick = std::isnan(tick) ? 0.0 : std::min(tick, song_end);

    if (position >= stop) {
        transport.playing = false;
        anchor.instant.reset();
        if (player) {
            transport.player->pause_at(playback::seconds_to_frames(stop, player->sample_rate()));
        }
        status = "Playback finished";
    }
}

}  // namespace velmora::app
