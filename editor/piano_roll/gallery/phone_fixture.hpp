#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "velmora/render_data/engine_timing_track.hpp"
#include "velmora/render_data/rendered_f0.hpp"
#include "velmora/score/document.hpp"
#include "velmora/sinsy/phone_event.hpp"

namespace velmora::piano_roll::gallery {

// The phones, pitch and engine timing the gallery's scenes draw over the
// capture fixture: per note a 100 ms onset and the vowel up to the note's
// end, then the song's closing "trail-pau" filler. Times are 100 ns units.
inline constexpr std::int64_t kOnsetLength = 1'000'000;
inline constexpr std::int64_t kTrailStart = 15'000'000;
inline constexpr std::int64_t kTrailEnd = 25'000'000;

[[nodiscard]] inline std::int64_t to_hts(double seconds) {
    return static_cast<std::int64_t>(std::llround(seconds * 10'000'000.0));
}

// The fixture's notes' phones, in order.
[[nodiscard]] inline std::vector<sinsy::PhoneEvent> fixture_phones(
    const score::ScoreDocument& doc) {
    std::vector<sinsy::PhoneEvent> events;
    for (const score::Note& n : doc.notes) {
        const std::int64_t s = to_hts(doc.tick_to_seconds(n.start_tick));
        const std::int64_t e = to_hts(doc.tick_to_seconds(n.end_tick));
        const std::string owner = "n" + std::to_string(n.id.value);
        for (std::uint64_t i = 0; i < 2; ++i) {
            sinsy::PhoneEvent p;
            p.phone = i == 0 ? "l" : "a";
            p.owner_id = owner;
            p.note_name = sinsy::note_name(n.midi);
            p.phone_id = owner + (i == 0 ? ".l" : ".a");
            p.start_100ns = i == 0 ? s : s + kOnsetLength;
            p.end_100ns = i == 0 ? s + kOnsetLength : e;
            p.plan_start_100ns = p.start_100ns;
            p.plan_end_100ns = p.end_100ns;
            p.note_start_100ns = s;
            p.note_end_100ns = e;
            p.source_index = i;
            p.source_count = 2;
            p.role = i == 0 ? language::PhoneRole::Pre : language::PhoneRole::Anchor;
            events.push_back(std::move(p));
        }
    }
    sinsy::PhoneEvent rest;
    rest.phone = "pau";
    rest.owner_id = "g-trail";
    rest.note_name = "xx";
    rest.phone_id = "trail-pau";
    rest.start_100ns = rest.plan_start_100ns = rest.note_start_100ns = kTrailStart;
    rest.end_100ns = rest.plan_end_100ns = rest.note_end_100ns = kTrailEnd;
    rest.owner_kind = language::PhoneOwnerKind::Gap;
    rest.role = language::PhoneRole::Breath;
    events.push_back(std::move(rest));
    return events;
}

// F0 frames 0 to 149 of 10 ms at the three notes' pitches, 50 frames each,
// with frames 70 to 72 unvoiced inside the second note's vowel.
inline constexpr float kFixtureHz[] = {261.63f, 329.63f, 392.00f};
inline constexpr std::size_t kGapFirst = 70;
inline constexpr std::size_t kGapEnd = 73;

[[nodiscard]] inline render_data::RenderedF0 fixture_f0() {
    std::vector<float> hz;
    for (std::size_t k = 0; k < 150; ++k) {
        hz.push_back(k >= kGapFirst && k < kGapEnd ? 0.0f : kFixtureHz[k / 50]);
    }
    render_data::RenderedF0 f0;
    f0.hz = std::move(hz);
    return f0;
}

// The engine's timing of the fixture phones: every phone as planned, but
// the second note's onset starting 1 ms late, the third note's 5 ms late,
// and the first note's vowel sung as three segments.
inline constexpr std::int64_t kGreenShift = 10'000;
inline constexpr std::int64_t kOrangeShift = 50'000;

[[nodiscard]] inline render_data::EngineTimingTrack fixture_engine_timing(
    const std::vector<sinsy::PhoneEvent>& events) {
    render_data::EngineTimingTrack track;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const sinsy::PhoneEvent& e = events[i];
        track.sources.push_back(e.phone_id);
        render_data::EnginePhoneTiming row;
        row.phoneme = e.phone;
        row.source_phone_id = e.phone_id;
        row.start_100ns = e.start_100ns + (i == 2 ? kGreenShift : i == 4 ? kOrangeShift : 0);
        row.end_100ns = e.end_100ns;
        row.source_index = i;
        if (i != 1) {
            track.phones.push_back(row);
            continue;
        }
        const std::int64_t third = (row.end_100ns - row.start_100ns) / 3;
        for (std::uint32_t s = 0; s < 3; ++s) {
            render_data::EnginePhoneTiming seg = row;
            seg.start_100ns = row.start_100ns + third * s;
            seg.end_100ns = s == 2 ? row.end_100ns : seg.start_100ns + third;
            seg.segment_index = s;
            track.phones.push_back(seg);
        }
    }
    track.source_count = track.sources.size();
    return track;
}

}  // namespace velmora::piano_roll::gallery
