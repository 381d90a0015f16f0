// Value sameness of casts and documents: equality, with a float that is NaN
// on both sides taken as the same value.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "velmora/json/value.hpp"
#include "velmora/score/cast.hpp"
#include "velmora/score/document.hpp"
#include "velmora/score/pitch.hpp"

namespace velmora::score {
namespace {

// The floats of `a` and `b` that are NaN in both become 0 in both, so that
// equality then sees them alike; everything else stays.
void settle_nans(float& a, float& b) {
    // Both sides must be NaN. A NaN facing a number is left alone and still compares unequal, so a
    // real difference is never hidden.
    if (std::isnan(a) && std::isnan(b)) {
        a = 0.0f;
        b = 0.0f;
    }
}

template <std::size_t N>
void settle_nans(std::array<float, N>& a, std::array<float, N>& b) {
    for (std::size_t i = 0; i < N; ++i) {
        settle_nans(a[i], b[i]);
    }
}

// Declared before `settle_map_nans` because the two call each other for nested objects.
// `json::Value` belongs to another namespace, so the template would not find an overload declared
// only after it.
void settle_nans(json::Value& a, json::Value& b);

// Entries are matched by key. A key found on one side only is skipped, and the maps then differ
// anyway.
template <class Map>
void settle_map_nans(Map& a, Map& b) {
    for (auto& [key, value] : a) {
        if (const auto other = b.find(key); other != b.end()) {
            settle_nans(value, other->second);
        }
    }
}

// Descends into both values together, as long as they hold the same kind at each level. Where
// kinds or array sizes differ, nothing is changed, since equality will tell them apart. [NaN, 1]
// against [NaN, 2] becomes [0, 1] against [0, 2], still different.
void settle_nans(json::Value& a, json::Value& b) {
    if (double* x = a.get_if<double>()) {
        if (double* y = b.get_if<double>(); y != nullptr && std::isnan(*x) && std::isnan(*y)) {
            *x = 0.0;
            *y = 0.0;
        }
    } else if (json::Array* x = a.as_array()) {
        if (json::Array* y = b.as_array(); y != nullptr && x->size() == y->size()) {
            for (std::size_t i = 0; i < x->size(); ++i) {
                settle_nans((*x)[i], (*y)[i]);
            }
        }
    } else if (json::Object* x = a.as_object()) {
        if (json::Object* y = b.as_object()) {
            settle_map_nans(*x, *y);
        }
    } else if (json::OrderedObject* x = a.as_ordered_object()) {
        json::OrderedObject* y = b.as_ordered_object();
        // Entries are paired by position without looking at keys, so the sizes must match for `yi`
        // to stay in range.
        if (y != nullptr && x->size() == y->size()) {
            for (auto xi = x->begin(), yi = y->begin(); xi != x->end(); ++xi, ++yi) {
                settle_nans(xi->second, yi->second);
            }
        }
    }
}

// Every float that may be NaN needs its own call here: a field left out would make two otherwise
// equal policies compare as different.
void settle_nans(language::PitchInfluencePolicy& a, language::PitchInfluencePolicy& b) {
    settle_nans(a.recommended_amount, b.recommended_amount);
    settle_nans(a.compression, b.compression);
    settle_nans(a.envelope.attack_ms, b.envelope.attack_ms);
    settle_nans(a.envelope.release_ms, b.envelope.release_ms);
    settle_nans(a.envelope.plateau_ms, b.envelope.plateau_ms);
    settle_nans(a.envelope.easing, b.envelope.easing);
    // Contours and their points are paired by index up to the shorter list. A difference in length
    // remains for the equality check to find.
    const std::size_t contours = std::min(a.contours.size(), b.contours.size());
    for (std::size_t c = 0; c < contours; ++c) {
        std::vector<language::PitchInfluencePoint>& pa = a.contours[c].points;
        std::vector<language::PitchInfluencePoint>& pb = b.contours[c].points;
        for (std::size_t i = 0; i < std::min(pa.size(), pb.size()); ++i) {
            settle_nans(pa[i].position, pb[i].position);
            settle_nans(pa[i].value, pb[i].value);
        }
    }
}

void settle_nans(VocalCast& a, VocalCast& b) {
    settle_nans(a.gain, b.gain);
    settle_nans(a.pan, b.pan);
    settle_nans(a.pitch_influence_amount, b.pitch_influence_amount);
    // A policy present on one side only is already a difference, so there is nothing to settle.
    if (a.pitch_influence_policy && b.pitch_influence_policy) {
        settle_nans(*a.pitch_influence_policy, *b.pitch_influence_policy);
    }
    settle_nans(a.vietnamese_tone_weight, b.vietnamese_tone_weight);
    track::VietnameseToneShape& sa = a.vietnamese_tone_shape;
    track::VietnameseToneShape& sb = b.vietnamese_tone_shape;
    settle_nans(sa.compression, sb.compression);
    settle_nans(sa.attack_ms, sb.attack_ms);
    settle_nans(sa.release_ms, sb.release_ms);
    settle_nans(sa.plateau_ms, sb.plateau_ms);
    settle_nans(sa.easing, sb.easing);
    // Two levels of keys: plugins present in both casts are matched first, then the parameters
    // within each.
    for (auto& [plugin, values] : a.plugin_parameters) {
        if (const auto other = b.plugin_parameters.find(plugin);
            other != b.plugin_parameters.end()) {
            settle_map_nans(values, other->second);
        }
    }
}

// A separate overload is needed because a double cannot bind to the `float&` parameters above.
void settle_nans(double& a, double& b) {
    if (std::isnan(a) && std::isnan(b)) {
        a = 0.0;
        b = 0.0;
    }
}

void settle_nans(PitchExpression& a, PitchExpression& b) {
    for (std::size_t i = 0; i < std::min(a.points.size(), b.points.size()); ++i) {
        settle_nans(a.points[i].position, b.points[i].position);
        settle_nans(a.points[i].cents, b.points[i].cents);
    }
    if (a.vibrato && b.vibrato) {
        settle_nans(a.vibrato->depth_cents, b.vibrato->depth_cents);
        settle_nans(a.vibrato->rate_hz, b.vibrato->rate_hz);
        settle_nans(a.vibrato->delay, b.vibrato->delay);
        settle_nans(a.vibrato->fade_in, b.vibrato->fade_in);
    }
}

// Settles the tempo, the tempo map, the casts and the notes' pitch expressions, the lists by index
// up to the shorter length. Notes are paired by place, not by id, so a reordered list still counts
// as different.
void settle_nans(ScoreDocument& a, ScoreDocument& b) {
    settle_nans(a.tempo_bpm, b.tempo_bpm);
    for (std::size_t i = 0; i < std::min(a.tempo_map.size(), b.tempo_map.size()); ++i) {
        settle_nans(a.tempo_map[i].bpm, b.tempo_map[i].bpm);
    }
    for (std::size_t i = 0; i < std::min(a.casts.size(), b.casts.size()); ++i) {
        settle_nans(a.casts[i], b.casts[i]);
    }
    for (std::size_t i = 0; i < std::min(a.notes.size(), b.notes.size()); ++i) {
        settle_nans(a.notes[i].pitch_expression, b.notes[i].pitch_expression);
    }
}

}  // namespace

// Plain equality answers first and avoids the copies. When it fails, the NaNs are settled on
// copies, because `settle_nans` writes to both arguments. Casts whose pan is NaN on both sides can
// then match, while a gain of 1 against NaN still differs.
bool same_values(const VocalCast& a, const VocalCast& b) {
    if (a == b) {
        return true;
    }
    // Only a cast holding a NaN gets here every frame; the copies are cheap
    // beside the repaint a false change would cost.
    VocalCast x = a;
    VocalCast y = b;
    settle_nans(x, y);
    return x == y;
}

bool same_values(const std::optional<language::PitchInfluencePolicy>& a,
                 const std::optional<language::PitchInfluencePolicy>& b) {
    if (a == b) {
        return true;
    }
    // Two empty policies were already equal above, so an empty side here means a difference, and
    // past this check both can be dereferenced.
    if (!a || !b) {
        return false;
    }
    language::PitchInfluencePolicy x = *a;
    language::PitchInfluencePolicy y = *b;
    settle_nans(x, y);
    return x == y;
}

bool same_values(const ScoreDocument& a, const ScoreDocument& b) {
    if (a == b) {
        return true;
    }
    // Only documents holding a NaN, or that differ, get here, and only when
    // a finished job is matched with the document it was given.
    ScoreDocument x = a;
    ScoreDocument y = b;
    settle_nans(x, y);
    return x == y;
}

}  // namespace velmora::score
