/*
 * Moves the playhead and keeps the audio player in step with it. While playing, an anchor pairs a
 * song position in seconds with a clock instant, and the position is that plus the time since.
 * Ticks are the stored form, and the document's tempo converts them to seconds for the player,
 * which may be absent.
 */
#include <algorithm>
#include <chrono>
#include <cmath>

#include "velmora/app/velmora_app.hpp"
#include "velmora/playback/frame_time.hpp"

namespace velmora::app {
namespace {

// Every conversion to player frames goes through seconds_to_frames, which
// gives frame 0 for NaN or negative seconds and saturates.
std::uint64_t frame_of(const playback::AuditionPlayer& player, double seconds) {
    return playback::seconds_to_frames(seconds, player.sample_rate());
}

}  // namespace

void VelmoraApp::toggle_playback(std::chrono::steady_clock::time_point now) {
    TransportFields& t = transport;
    if (t.playing) {
        if (t.play_anchor) {
            // Elapsed time stays zero if the anchor has no instant or the clock has not passed it.
            // An anchor at 2.0 s paused 1.5 s later puts the playhead at the tick for 3.5 s.
            double elapsed = 0.0;
            if (t.play_anchor->instant && now > *t.play_anchor->instant) {
                elapsed = std::chrono::duration<double>(now - *t.play_anchor->instant).count();
            }
            t.playhead_tick = document->seconds_to_tick(t.play_anchor->seconds + elapsed);
        }
        t.playing = false;
        t.play_anchor.reset();
        if (t.player) {
            // Uses the playhead just updated, so the player pauses where the playhead stands.
            t.player->pause_at(frame_of(*t.player, document->tick_to_seconds(t.playhead_tick)));
        }
        status = "Paused";
    } else {
        const double seconds = document->tick_to_seconds(t.playhead_tick);
        t.play_anchor = PlayAnchor{seconds, now};
        t.playing = true;
        if (t.player) {
            t.player->play_from(frame_of(*t.player, seconds), now);
        }
        status = "Playing…";
    }
    services_.platform.repaint.request_repaint();
}

void VelmoraApp::stop_and_rewind() {
    TransportFields& t = transport;
    t.playing = false;
    t.play_anchor.reset();
    t.playhead_tick = 0.0;
    if (t.player) {
        t.player->stop();
    }
}

void VelmoraApp::seek_playhead(double tick) {
    TransportFields& t = transport;
    const double end = static_cast<double>(document->max_tick());
    // NaN is caught first because clamp would pass it through. Other values end up between 0 and
    // the last tick.
    t.playhead_tick = std::isnan(tick) ? 0.0 : std::clamp(tick, 0.0, end);
    const double seconds = document->tick_to_seconds(t.playhead_tick);
    const auto now = services_.platform.clock.steady_now();
    // A running transport needs a new anchor, or the next pause would count from the old position.
    if (t.playing) {
        t.play_anchor = PlayAnchor{seconds, now};
    }
    if (t.player) {
        t.player->seek_frames_at(frame_of(*t.player, seconds), now);
    }
}

}  // namespace velmora::app
