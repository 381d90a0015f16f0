/*
 * Decides whether a pitch-influence policy keeps its ranges and contour rules. validate() runs
 * valid(), which stops at the first broken rule and hands each contour to valid_contour().
 * Whatever failed, the caller gets the same InvalidPitchInfluencePolicy error without the cause,
 * and the policy is left unchanged.
 */
#include "velmora/language/policy.hpp"

#include <bitset>
#include <cmath>
#include <string_view>

#include "velmora/base/text.hpp"

namespace velmora::language {

namespace {

bool within(float v, float low, float high) {
    return std::isfinite(v) && v >= low && v <= high;
}

bool valid_contour(const PitchInfluenceContour& contour) {
    const std::vector<PitchInfluencePoint>& points = contour.points;
    // The size test comes first because front() and back() on an empty vector are undefined. The
    // ends must be exactly 0 and 1.
    if (points.size() < 2 || points.front().position != 0.0f || points.back().position != 1.0f) {
        return false;
    }
    for (std::size_t k = 0; k < points.size(); ++k) {
        if (!within(points[k].position, 0.0f, 1.0f) || !within(points[k].value, -1.0f, 1.0f)) {
            return false;
        }
        // Strictly rising: positions 0, 0.5, 0.5, 1 fail at k = 2.
        if (k > 0 && !(points[k].position > points[k - 1].position)) {
            return false;
        }
    }
    return true;
}

bool valid(const PitchInfluencePolicy& p) {
    for (std::string_view text :
         {std::string_view(p.id), std::string_view(p.version), std::string_view(p.label)}) {
        if (base::is_blank(text)) {
            return false;
        }
    }
    if (!within(p.recommended_amount, 0.0f, 1.0f) || !within(p.compression, 0.0f, 1.0f)) {
        return false;
    }
    const PitchInfluenceEnvelope& e = p.envelope;
    for (float ms : {e.attack_ms, e.release_ms, e.plateau_ms}) {
        if (!within(ms, 0.0f, 2000.0f)) {
            return false;
        }
    }
    for (float easing : e.easing) {
        if (!within(easing, 0.0f, 1.0f)) {
            return false;
        }
    }
    // Tones 0 to 5 may have one contour each, and none is required. The range test precedes
    // test(), which throws past the last bit.
    std::bitset<6> tones;
    for (const PitchInfluenceContour& contour : p.contours) {
        if (contour.tone > 5 || tones.test(contour.tone)) {
            return false;
        }
        tones.set(contour.tone);
        if (!valid_contour(contour)) {
            return false;
        }
    }
    return true;
}

}  // namespace

ValidationResult PitchInfluencePolicy::validate() const {
    if (!valid(*this)) {
        return std::unexpected(ValidationError::InvalidPitchInfluencePolicy{});
    }
    return {};
}

}  // namespace velmora::language
