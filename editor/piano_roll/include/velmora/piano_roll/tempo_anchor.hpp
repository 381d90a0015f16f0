#pragma once

// The tempo anchors the ruler edits: the tempo in effect at a tick, the
// anchor under the pointer, bars and beats, the ruler's tempo-anchor menu,
// and the arithmetic and effects of the "Tempo anchor" dialog the menu asks
// the application for.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "velmora/language/authored.hpp"
#include "velmora/piano_roll/mapping.hpp"
#include "velmora/piano_roll/piano_roll_state.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/tempo_map.hpp"

namespace velmora::piano_roll {

// A marker is under the pointer when its x lies less than this from it.
inline constexpr float kAnchorReach = 28.0f;
// The tempo that stands for an empty map or a point that is not a tempo.
inline constexpr double kFallbackBpm = 120.0;

// The bpm of the last point in map order whose tick is at most `tick` (the
// first point when there is none), read from the map as it is stored; 120
// for an empty map or a bpm that is not a positive finite number.
[[nodiscard]] double tempo_in_effect(std::span<const language::TempoPoint> map, std::uint32_t tick);

// The tick of the first point in map order whose x lies less than 28 points
// from `pointer_x`, if any.
[[nodiscard]] std::optional<std::uint32_t> probe_anchor(std::span<const language::TempoPoint> map,
                                                        const Mapping& mapping, float pointer_x);

// A seek position as a clicked tick: limited to the tick range and
// truncated; not a number gives 0.
[[nodiscard]] std::uint32_t clicked_tick(double seek);

// Where a tick lies in bars and beats, both counted from 1.
struct BarBeat {
    std::uint64_t bar = 1;
    std::uint64_t beat = 1;

    bool operator==(const BarBeat&) const = default;
};

// bar = tick / (ppq × beats) + 1, beat = (tick / ppq) mod beats + 1, in 64
// bits so the product cannot wrap; a divisor of 0 gives bar 1, beat 1.
[[nodiscard]] BarBeat bar_beat(std::uint32_t tick, std::uint32_t ppq, std::uint32_t time_beats);

// The ruler's tempo-anchor menu for one probe.
struct TempoMenu {
    std::string label;       // "Tempo at bar {} beat {} — {:.0} BPM" of the clicked tick
    bool found = false;      // "Update anchor…", else "Add anchor at {:.0} BPM"
    std::string set_label;   // that entry's text
    std::uint32_t tick = 0;  // M: the anchor's tick when found, else the clicked one
    double bpm = 0.0;        // g: the tempo in effect at M
    // "Remove anchor" is offered: found at a tick other than 0.
    bool removable = false;
    std::uint32_t anchor_tick = 0;

    bool operator==(const TempoMenu&) const = default;
};

// The menu of `probe`; an absent probe counts as found at tick 0, clicked 0.
[[nodiscard]] TempoMenu tempo_menu(const std::optional<TempoAnchorProbe>& probe,
                                   const score::ScoreDocument& document);

// ---- The "Tempo anchor" dialog ---------------------------------------------

// The application's request to show the dialog: the tempo to start from and
// the tick it is for.
struct TempoAnchorRequest {
    double bpm = 0.0;
    std::uint32_t tick = 0;

    bool operator==(const TempoAnchorRequest&) const = default;
};

inline constexpr double kDialogMinBpm = score::tempo_map::kLowestEditableBpm;
inline constexpr double kDialogMaxBpm = score::tempo_map::kHighestEditableBpm;

// The document's ticks per bar, ppq × time_beats in 64 bits; none when it
// is 0.
[[nodiscard]] std::optional<std::uint64_t> ticks_per_bar(std::uint32_t ppq,
                                                         std::uint32_t time_beats);

// "BPM at tick {} (bar {})", the bar counted from 1 (bar 1 without ticks
// per bar).
[[nodiscard]] std::string tempo_dialog_label(std::uint32_t tick,
                                             std::optional<std::uint64_t> ticks_per_bar);

// A tempo as the dialog's field takes it: not a number as 120, then within
// 20 to 400.
[[nodiscard]] double dialog_bpm(double bpm);

// What the dialog's frame was asked to do.
enum class TempoDialogAction : std::uint8_t { Apply = 0, Remove = 1, Cancel = 2, None = 255 };

// The frame's work after the dialog was drawn.
struct TempoDialogEffects {
    enum class Edit : std::uint8_t { Nothing, SetPoint, RemovePoint };
    // The edit as one undo step with the change marks, and the preview
    // reset, all only when it changed the document; then the status.
    Edit edit = Edit::Nothing;
    std::optional<std::string> status;
    // The request put back for the next frame, the dialog still open.
    std::optional<TempoAnchorRequest> request;

    bool operator==(const TempoDialogEffects&) const = default;
};
[[nodiscard]] TempoDialogEffects tempo_dialog_effects(TempoDialogAction action, std::uint32_t tick,
                                                      double bpm);

}  // namespace velmora::piano_roll
