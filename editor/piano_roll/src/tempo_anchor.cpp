/*
 * Works out what the ruler's tempo menu and the BPM dialog show and do, without changing the
 * document itself. A secondary click is kept as a probe holding the anchor hit, if one was, and
 * the clicked tick; tempo_menu turns that into labels, a target tick and a BPM. The dialog helpers
 * format its title, limit its value and translate the chosen action into effects for the caller to
 * apply.
 */
#include "velmora/piano_roll/tempo_anchor.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace velmora::piano_roll {

namespace {

bool is_tempo(double bpm) {
    return std::isfinite(bpm) && bpm > 0.0;
}

}  // namespace

// Expects the map in tick order, since the last listed point at or before tick wins. With 120 BPM
// at tick 0 and 90 at 960, tick 959 gives 120 and tick 960 gives 90. Ticks before the first point
// use that point's tempo.
double tempo_in_effect(std::span<const language::TempoPoint> map, std::uint32_t tick) {
    if (map.empty()) {
        return kFallbackBpm;
    }
    const language::TempoPoint* in_effect = nullptr;
    for (const language::TempoPoint& p : map) {
        if (p.tick <= tick) {
            in_effect = &p;
        }
    }
    const double bpm = in_effect != nullptr ? in_effect->bpm : map.front().bpm;
    return is_tempo(bpm) ? bpm : kFallbackBpm;
}

std::optional<std::uint32_t> probe_anchor(std::span<const language::TempoPoint> map,
                                          const Mapping& mapping, float pointer_x) {
    for (const language::TempoPoint& p : map) {
        // Takes the first point in reach, not the nearest one, when several lie close together.
        if (std::abs(mapping.x(static_cast<double>(p.tick)) - pointer_x) < kAnchorReach) {
            return p.tick;
        }
    }
    return std::nullopt;
}

std::uint32_t clicked_tick(double seek) {
    constexpr double kTop = std::numeric_limits<std::uint32_t>::max();
    // Catches NaN as well as negative positions. Together with the upper limit below it keeps the
    // cast in range, as converting an out-of-range double is undefined.
    if (!(seek > 0.0)) {
        return 0;
    }
    return seek >= kTop ? std::numeric_limits<std::uint32_t>::max()
                        : static_cast<std::uint32_t>(seek);
}

BarBeat bar_beat(std::uint32_t tick, std::uint32_t ppq, std::uint32_t time_beats) {
    // Multiplied in 64 bits so that it cannot wrap. A zero product covers both divisors used
    // below. At 480 ticks per beat and 4 beats per bar, tick 2400 is bar 2, beat 2.
    const std::uint64_t per_bar = std::uint64_t{ppq} * time_beats;
    if (per_bar == 0) {
        return BarBeat{};
    }
    return BarBeat{tick / per_bar + 1, (tick / ppq) % time_beats + 1};
}

TempoMenu tempo_menu(const std::optional<TempoAnchorProbe>& probe,
                     const score::ScoreDocument& document) {
    // Without a probe the menu acts as if an anchor had been found, with the other fields at their
    // defaults.
    const TempoAnchorProbe p = probe.value_or(TempoAnchorProbe{.found = true});
    TempoMenu menu;
    menu.found = p.found;
    menu.anchor_tick = p.anchor_tick;
    menu.tick = p.found ? p.anchor_tick : p.clicked_tick;
    menu.bpm = tempo_in_effect(document.tempo_map, menu.tick);
    // The label names the clicked place, while menu.tick may be an anchor a few pixels beside it.
    const BarBeat at = bar_beat(p.clicked_tick, document.ppq, document.time_beats);
    menu.label =
        fmt::format("Tempo at bar {} beat {} \u2014 {:.0f} BPM", at.bar, at.beat, menu.bpm);
    menu.set_label = p.found ? std::string("Update anchor\u2026")
                             : fmt::format("Add anchor at {:.0f} BPM", menu.bpm);
    // The anchor at tick 0 can be updated but not removed.
    menu.removable = p.found && p.anchor_tick != 0;
    return menu;
}

std::optional<std::uint64_t> ticks_per_bar(std::uint32_t ppq, std::uint32_t time_beats) {
    const std::uint64_t t = std::uint64_t{ppq} * time_beats;
    return t == 0 ? std::nullopt : std::optional<std::uint64_t>(t);
}

std::string tempo_dialog_label(std::uint32_t tick, std::optional<std::uint64_t> ticks_per_bar) {
    const std::uint64_t bar = ticks_per_bar ? tick / *ticks_per_bar + 1 : 1;
    return fmt::format("BPM at tick {} (bar {})", tick, bar);
}

double dialog_bpm(double bpm) {
    // NaN is replaced first because clamp would pass it through; infinities end at the limits.
    return std::clamp(std::isnan(bpm) ? kFallbackBpm : bpm, kDialogMinBpm, kDialogMaxBpm);
}

TempoDialogEffects tempo_dialog_effects(TempoDialogAction action, std::uint32_t tick, double bpm) {
    TempoDialogEffects e;
    switch (action) {
        case TempoDialogAction::Apply:
            e.edit = TempoDialogEffects::Edit::SetPoint;
            e.status = fmt::format("Tempo anchor at tick {} \u2192 {:.0f} BPM", tick, bpm);
            break;
        case TempoDialogAction::Remove:
            e.edit = TempoDialogEffects::Edit::RemovePoint;
            e.status = "Tempo anchor removed";
            break;
        case TempoDialogAction::Cancel:
            break;
        case TempoDialogAction::None:
            // No button was pressed, so the tick and current BPM go back to the caller as a
            // request.
            e.request = TempoAnchorRequest{bpm, tick};
            break;
    }
    return e;
}

}  // namespace velmora::piano_roll
