#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/piano_roll/phone_owner_index.hpp"
#include "velmora/piano_roll/timing_lanes.hpp"
#include "velmora/render_data/bake_status.hpp"
#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/render_data/rendered_f0.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::app {

using PhoneEvents = std::shared_ptr<const std::vector<sinsy::PhoneEvent>>;

// The previews of the active voice: the phone orchestration preview of the
// preview worker, and the debounced engine previews with what they showed.
struct PreviewFields {
    // The phone rows of the last phone orchestration preview; never null.
    PhoneEvents phone_events = std::make_shared<const std::vector<sinsy::PhoneEvent>>();
    // The voice channel `phone_events` were planned for; none before a plan.
    std::optional<std::uint8_t> phone_events_channel;
    // The voice channel of the latest phone orchestration request.
    std::uint8_t orchestration_channel = 0;
    // The same with the timing edits applied, as the phones and timing lanes show them.
    std::vector<sinsy::PhoneEvent> phone_rows;
    // The owners of `phone_rows`, which keep the order and owners of
    // `phone_events`: indexed once per event list, the one held here (held,
    // so that a new list never takes its address).
    piano_roll::PhoneOwnerIndex phone_owner_index;
    PhoneEvents phone_owner_events;
    // `phone_rows` aligned with the active voice's `engine_timing`, rebuilt
    // with either; absent without an engine track of the active voice.
    // `timing_lanes_rows` names the track's rows they were built over.
    std::optional<piano_roll::TimingLanes> timing_lanes;
    const render_data::EnginePhoneTiming* timing_lanes_rows = nullptr;
    // The number of the latest phone orchestration request, from 0.
    std::uint64_t orchestration_generation = 0;
    // The messages of the last accepted orchestration answer; empty when it planned.
    std::vector<std::string> plan_messages;
    bool plan_preview_in_flight = false;  // a phone orchestration preview is awaited
    bool pitch_vis_stale = false;         // f0_vis is older than a pending pitch refresh
    bool preview_in_flight = false;       // an engine preview job runs or waits
    // Raised by every new engine preview request and every new document;
    // results of another generation are dropped.
    std::uint64_t preview_generation = 0;
    std::optional<std::chrono::steady_clock::time_point> timing_deadline;
    std::optional<std::chrono::steady_clock::time_point> pitch_deadline;
    std::optional<render_data::BakeStatus> bake_status;
    std::optional<render_data::EngineTimingTrack> engine_timing;
    std::optional<std::string> engine_timing_track;  // "voice-{n}"
    std::optional<render_data::RenderedF0> f0_vis;   // the pitch curve over the piano roll
    std::optional<std::string> f0_vis_track;         // "voice-{n}"
};

}  // namespace velmora::app
