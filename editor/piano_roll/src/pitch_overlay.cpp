/*
 * Computes what Pitch mode's overlays show and draws nothing itself: points, runs, dashes and
 * texts go back to the caller. Expression curves start from an owner id, which becomes a note id,
 * and sample that note's pitch expression over its time span. The F0 curve runs as a chain:
 * f0_frame_range picks the visible frames, bridge_candidates collects the phones around them, and
 * trace_f0 turns both into runs of points plus bridges over short gaps. Times pass between
 * seconds, 100 ns units and ticks on the way, so each conversion guards against zero steps,
 * overflow or values that are not finite.
 */
#include "velmora/piano_roll/pitch_overlay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "velmora/piano_roll/time_window.hpp"
#include "velmora/sinsy/apply_scope.hpp"

namespace velmora::piano_roll {

namespace {

constexpr std::size_t kMaxOwnerDigits = 20;
// Phone times count units of 100 ns, so one second is ten million of them.
constexpr double kHtsPerSecond = 10'000'000.0;

// A count of frames from a non-negative double, saturated.
std::size_t saturate_frames(double v) {
    // Written as a negation so that NaN also lands here.
    if (!(v > 0.0)) {
        return 0;
    }
    // Just under 2^64, about 1.845e19; casting a larger double to a 64-bit integer would be
    // undefined. Infinity saturates here too.
    if (!(v < 1.8e19)) {
        return std::numeric_limits<std::size_t>::max();
    }
    return static_cast<std::size_t>(v);
}

// Decides from the phone's owner, role and name alone, without looking at the F0 values. Breaths,
// pauses and silences fail even in an Anchor or Tail role.
bool voiced_phone(const sinsy::PhoneEvent& e) {
    return e.owner_kind != language::PhoneOwnerKind::Gap &&
           (e.role == language::PhoneRole::Anchor || e.role == language::PhoneRole::Tail) &&
           e.phone != "br" && e.phone != "pau" && e.phone != "sil";
}

// The first candidate containing `t`, or null.
const sinsy::PhoneEvent* phone_at(std::span<const sinsy::PhoneEvent* const> candidates,
                                  std::int64_t t) {
    for (const sinsy::PhoneEvent* e : candidates) {
        // The end is exclusive, so a time on the border of two adjoining phones belongs to the
        // later one.
        if (e->start_100ns <= t && t < e->end_100ns) {
            return e;
        }
    }
    return nullptr;
}

}  // namespace

std::string pending_text(std::size_t frames) {
    return fmt::format("vis · FX pending · {} frames", frames);
}

// Takes ids of the form "n12" or "n+5" and leaves the parsing proper to parse_note_id. An id that
// is too short, lacks the leading 'n' or is too long gives none.
std::optional<score::NoteId> expression_note(std::string_view owner) {
    if (owner.size() < 2 || owner.front() != 'n') {
        return std::nullopt;
    }
    // A plus sign is not counted as a digit: "n12" and "n+12" both count two.
    const std::size_t digits = owner.size() - (owner[1] == '+' ? 2 : 1);
    if (digits > kMaxOwnerDigits) {
        return std::nullopt;
    }
    return sinsy::apply_scope::parse_note_id(owner);
}

bool has_expression_curve(const score::Note& n) {
    const score::PitchExpression& e = n.pitch_expression;
    return !e.points.empty() || (e.vibrato && e.vibrato->depth_cents >= kMinVibratoDepth);
}

// `f` is the position in the note from 0 to 1, and the vibrato's delay and fade-in are fractions
// of the note's length. With a 2 s note, delay 0.25 and fade-in 0.5, the vibrato starts at 0.5 s
// and is at half depth at f = 0.5, as (1.0 - 0.5) / 1.0 = 0.5.
double expression_cents(const score::PitchExpression& e, float f, double duration_s) {
    double cents = static_cast<double>(e.cents_at(f));
    if (e.vibrato) {
        const score::VibratoSettings& v = *e.vibrato;
        const double t = static_cast<double>(f) * duration_s;
        const double delay = std::clamp(static_cast<double>(v.delay), 0.0, 1.0) * duration_s;
        const double fade = std::clamp(static_cast<double>(v.fade_in), 0.001, 1.0) * duration_s;
        const double rate = std::max(static_cast<double>(v.rate_hz), 0.1);
        // The lower bound on the fade keeps the division defined for a note of zero length.
        const double ramp = std::min(1.0, std::max(0.0, (t - delay) / std::max(fade, 0.001)));
        cents +=
            static_cast<double>(v.depth_cents) * ramp * std::sin(2.0 * std::numbers::pi * rate * t);
    }
    return cents;
}

CurveSamples expression_curve(const score::Note& n, std::int64_t span_start, std::int64_t span_end,
                              const Mapping& map, const score::tempo_map::TempoConverter& tempo) {
    const double s = static_cast<double>(span_start);
    // A span that ends before it starts is treated as having zero length.
    const double d = std::max(static_cast<double>(span_end) - s, 0.0);
    const double duration_s = d / kHtsPerSecond;
    CurveSamples out;
    for (int i = 0; i < kCurveSamples; ++i) {
        // Dividing by one less than the count puts the first sample on the note's start and the
        // last on its end.
        const float f = static_cast<float>(i) / static_cast<float>(kCurveSamples - 1);
        const double cents = expression_cents(n.pitch_expression, f, duration_s);
        // Samples are even in time and converted to ticks one by one, so the curve stays right
        // across a tempo change inside the note.
        const double tick = tempo.seconds_to_tick((s + static_cast<double>(f) * d) / kHtsPerSecond);
        const ImVec2 p(map.x(tick), pitch_y(map, static_cast<double>(n.midi) + cents / 100.0));
        // A sample without a finite position stays empty, and the painter leaves out the segments
        // touching it.
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            out[static_cast<std::size_t>(i)] = p;
        }
    }
    return out;
}

// Returns a half-open range. With a hop of 0.005 s and a view from 1.0012 s to 2.0012 s, the floor
// gives 200 and the ceiling 401, so the range is 200 up to but excluding 402, if that many frames
// exist.
FrameRange f0_frame_range(std::size_t count, double hop_s, const Mapping& map, float grid_width,
                          const score::tempo_map::TempoConverter& tempo) {
    const double ppt = std::max(static_cast<double>(map.px_per_tick), 0.000001);
    const double hop = std::max(hop_s, 0.000001);
    const double left = std::max(0.0, static_cast<double>(map.scroll_x) / ppt);
    const double right = left + static_cast<double>(grid_width) / ppt;
    const double tl = tempo.tick_to_seconds(left);
    const double tr = tempo.tick_to_seconds(right);
    const std::size_t first = saturate_frames(std::floor(tl / hop));
    const std::size_t last = saturate_frames(std::ceil(tr / hop));
    // Adding one to a saturated value would wrap to zero and empty the range.
    const std::size_t end =
        std::min(count, last == std::numeric_limits<std::size_t>::max() ? last : last + 1);
    // When the view lies past the last frame, `first` exceeds `end`; the range then becomes empty
    // instead of reversed.
    return FrameRange{first, std::max(first, end)};
}

bool f0_voiced(float hz) {
    return std::isfinite(hz) && hz >= kMinVoicedHz;
}

// Equal temperament with 440 Hz at key 69, so 220 Hz gives 57. The result is fractional, and
// trace_f0 checks f0_voiced before relying on it.
double f0_pitch(float hz) {
    return 69.0 + 12.0 * std::log2(static_cast<double>(hz) / 440.0);
}

std::int64_t frame_time(std::size_t k, double hop_s) {
    const double v = std::round(static_cast<double>(k) * hop_s * kHtsPerSecond);
    // Stays below 2^63, about 9.22e18, where the cast would overflow.
    return v < 9.2e18 ? static_cast<std::int64_t>(v) : std::numeric_limits<std::int64_t>::max();
}

// Fills `out` with pointers into `events`, which must therefore outlive the use of `out`. The
// order of the events is kept, and phone_at depends on it when phones overlap.
void bridge_candidates(std::span<const sinsy::PhoneEvent> events, FrameRange range, double hop_s,
                       std::vector<const sinsy::PhoneEvent*>& out) {
    out.clear();
    const double hop = std::max(hop_s, 0.000001);
    // As doubles, a range starting at frame 0 can step two frames below zero; unsigned arithmetic
    // would wrap.
    const double first = static_cast<double>(range.first);
    const double end = static_cast<double>(range.end);
    const TimeWindow w{seconds_to_hts((first - 2.0) * hop, false),
                       seconds_to_hts((end + 2.0) * hop, true)};
    for (const sinsy::PhoneEvent& e : events) {
        if (w.may_overlap(e.start_100ns, e.end_100ns)) {
            out.push_back(&e);
        }
    }
}

// All three times must fall in the very same event, compared by address, so two neighbouring
// events with an equal phone do not count as one.
bool can_bridge_f0_gap(std::span<const sinsy::PhoneEvent* const> candidates, std::int64_t before,
                       std::int64_t gap, std::int64_t after) {
    const sinsy::PhoneEvent* e = phone_at(candidates, before);
    return e != nullptr && voiced_phone(*e) && phone_at(candidates, gap) == e &&
           phone_at(candidates, after) == e;
}

// All runs share one point buffer, and run_ends holds where each stops. Runs of 3 and 4 points
// give 7 points and the ends 3 and 7.
void trace_f0(const F0Scan& scan, const score::tempo_map::TempoConverter& tempo, F0Paths& out) {
    out.clear();
    const std::span<const float> hz = scan.hz;
    const std::size_t count = hz.size();
    const std::size_t end = std::min(scan.range.end, count);
    const double hop = std::max(scan.hop_s, 0.000001);
    const auto point = [&](std::size_t k) {
        const double tick = tempo.seconds_to_tick(static_cast<double>(k) * hop);
        return ImVec2(scan.map.x(tick), pitch_y(scan.map, f0_pitch(hz[k])));
    };
    std::size_t run_start = 0;
    const auto end_run = [&] {
        if (out.points.size() - run_start < 2) {
            out.points.resize(run_start);  // one point draws nothing
        } else {
            out.run_ends.push_back(out.points.size());
        }
        run_start = out.points.size();
    };
    std::size_t k = scan.range.first;
    while (k < end) {
        if (f0_voiced(hz[k])) {
            const double m = f0_pitch(hz[k]);
            const ImVec2 p = point(k);
            // A voiced frame outside the shown keys or too far beside the grid also ends the run,
            // so no line is drawn across the hidden stretch.
            if (m >= kLowestShownKey && m <= kHighestShownKey &&
                p.x >= scan.grid.min.x - kF0Margin && p.x <= scan.grid.max.x + kF0Margin) {
                out.points.push_back(p);
            } else {
                end_run();
            }
            ++k;
            continue;
        }
        end_run();
        const std::size_t i = k;
        std::size_t j = i + 1;
        while (j < end && !f0_voiced(hz[j])) {
            ++j;
        }
        // The gap covers frames i to j - 1: with 11 and 12 unvoiced, i is 11, j is 13 and the
        // bridge joins 10 to 13. Both neighbours are tested again because either may lie just
        // outside the scanned range, and the bounds checks must come before the reads.
        if (i > 0 && j - i <= kMaxBridgedFrames && j < count && f0_voiced(hz[i - 1]) &&
            f0_voiced(hz[j]) &&
            std::abs(f0_pitch(hz[i - 1]) - f0_pitch(hz[j])) <= kMaxBridgedSemitones &&
            can_bridge_f0_gap(scan.candidates, frame_time(i - 1, hop), frame_time(i, hop),
                              frame_time(j, hop))) {
            out.bridges.emplace_back(point(i - 1), point(j));
        }
        k = j;
    }
    // Closes a run that reaches the end of the range.
    end_run();
}

// Appends to `out` without clearing it. A period of 5 and a dash of 3 would cut a length of 12
// into 0 to 3, 5 to 8 and 10 to 12.
void bridge_dashes(ImVec2 a, ImVec2 b, std::vector<std::pair<ImVec2, ImVec2>>& out) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Skips very short bridges before `at` divides by the length; NaN fails the test too.
    if (!(length > 0.5f)) {
        return;
    }
    const auto at = [&](float s) { return ImVec2(a.x + dx * s / length, a.y + dy * s / length); };
    for (float s = 0.0f; s < length; s += kDashPeriod) {
        const float e = std::min(s + kDashOn, length);
        out.emplace_back(at(s), e == length ? b : at(e));
    }
}

// The status completes a sentence that the view begins with "Engine pitch", hence the lower case.
// Zero and unlisted values read as not requested.
EngineStatusText engine_status_text(std::uint8_t engine_status) {
    switch (engine_status) {
        case 1:
            return {"has nothing to infer", "Draw notes on this voice (B), or switch voice"};
        case 2:
            return {"has no language plan",
                    "View → Plugins… — enable a language package (e.g. Sorvane)"};
        case 3:
            return {"is running…", "Results land here when inference finishes"};
        default:
            return {"not requested yet",
                    "Switch to Timing/Pitch or edit a note to arm the preview"};
    }
}

}  // namespace velmora::piano_roll
