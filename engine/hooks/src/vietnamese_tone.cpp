/*
 * Bends the pitch of voiced frames along tone curves read from label contexts. shape() reads a
 * mark from each label, finds the frames aligned to it, joins neighbouring marks of one tone into
 * groups and hands each group to shape_group(), which rewrites f0 in place. There a curve through
 * the label midpoints is mixed with the existing deviation from the score, faded by the envelope,
 * centred, limited and blended back. Curve and envelope first yield plans, so that their easings
 * can be solved in one batch by ease_all(). VietnameseTonePlugin holds the settings and forwards
 * to these functions.
 */
#include "quorvantel/hooks/vietnamese_tone.hpp"

#include "quorvantel/hooks/arithmetic.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

namespace quorvantel::hooks::vietnamese_tone {
namespace {

// One optional "+" and one or more ASCII digits, value at most 255.
std::optional<std::uint8_t> read_u8(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    // Covers both an empty text and a lone "+".
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit keeps the next product at 2559 or less, so a long digit string
        // cannot overflow; leading zeros are accepted, and "007" reads as 7.
        if (value > 255) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
}

std::size_t skip_digits(std::string_view text, std::size_t i) {
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
    }
    return i;
}

// The power of ten of the first non-zero digit of a number text that
// matched the decimal form (sign, digits, fraction, exponent); the exponent
// saturates far beyond any float's range.
long decimal_exponent(std::string_view text) {
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        text.remove_prefix(1);
    }
    // Without an exponent `e` is npos, and substr then takes the whole text as the mantissa.
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    long exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view digits = text.substr(e + 1);
        const bool negative = digits.front() == '-';
        if (digits.front() == '+' || negative) {
            digits.remove_prefix(1);
        }
        for (const char c : digits) {
            // The cap keeps exponent * 10 within a long however many digits follow.
            exponent = std::min(exponent * 10 + (c - '0'), 100000L);
        }
        exponent = negative ? -exponent : exponent;
    }
    // A mantissa without a point counts as having it just after its last digit.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_not_of("0.");
    // Every digit is zero, so there is no leading digit to place.
    if (first == std::string_view::npos) {
        return 0;
    }
    // "1234.5" has point 4 and first 0, giving 3. "0.005e2" has point 1 and first 4, giving -3,
    // and the exponent 2 raises that to -1.
    const long place =
        first < point ? static_cast<long>(point - first - 1) : -static_cast<long>(first - point);
    return place + exponent;
}

// [+-]?[0-9]+(\.[0-9]+)?([eE][+-]?[0-9]+)? as a finite 32-bit float. A
// magnitude too small for the type reads as zero of the text's sign, a
// magnitude too large is refused.
std::optional<float> read_cents(std::string_view text) {
    // The form is checked by hand first because from_chars also takes texts such as "inf", "nan"
    // and ".5", which must be refused here.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::size_t int_start = i;
    i = skip_digits(text, i);
    if (i == int_start) {
        return std::nullopt;
    }
    if (i < text.size() && text[i] == '.') {
        const std::size_t frac_start = ++i;
        i = skip_digits(text, i);
        if (i == frac_start) {
            return std::nullopt;
        }
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        const std::size_t exp_start = i;
        i = skip_digits(text, i);
        if (i == exp_start) {
            return std::nullopt;
        }
    }
    if (i != text.size()) {
        return std::nullopt;
    }
    const bool negative = text.front() == '-';
    // from_chars accepts a leading minus but not a leading plus.
    if (text.front() == '+') {
        text.remove_prefix(1);
    }
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars reports the same error for too large and too small, so the decimal exponent tells
    // them apart: "1e-60" gives -60 and reads as zero, "1e60" gives 60 and is refused.
    if (ec == std::errc::result_out_of_range) {
        return decimal_exponent(text) < 0 ? std::optional<float>(negative ? -0.0f : 0.0f)
                                          : std::nullopt;
    }
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The two texts before `end` in `c`: `left` from the last `outer` before the
// last `inner` up to that `inner`, `right` from there up to `end`. Nothing
// when `end` is npos or either separator is missing.
struct TextsBefore {
    std::string_view left;
    std::string_view right;
};

std::optional<TextsBefore> texts_before(std::string_view c, std::size_t end, char inner,
                                        char outer) {
    // An `end` of 0 must stop here, as end - 1 would wrap round and search the whole text; the
    // inner_at test below does the same for the second search.
    if (end == std::string_view::npos || end == 0) {
        return std::nullopt;
    }
    const std::size_t inner_at = c.rfind(inner, end - 1);
    if (inner_at == std::string_view::npos || inner_at == 0) {
        return std::nullopt;
    }
    const std::size_t outer_at = c.rfind(outer, inner_at - 1);
    if (outer_at == std::string_view::npos) {
        return std::nullopt;
    }
    // For "a-2!3[" with end 5, inner '!' and outer '-', inner_at is 3 and outer_at is 1, so left
    // is "2" and right is "3".
    return TextsBefore{c.substr(outer_at + 1, inner_at - outer_at - 1),
                       c.substr(inner_at + 1, end - inner_at - 1)};
}

}  // namespace

// Answers nothing as soon as one field is missing or out of range. For "@VIE|3|x-1!4[y!-35^z/F:"
// the tone is 3, the position 1 and the value -35.
std::optional<ToneMark> read_tone_mark(std::string_view c) {
    ToneMark mark;

    std::size_t marker = c.find("@VIE|");
    if (marker == std::string_view::npos) {
        marker = c.find("@VIE&");
    }
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    // Both markers are five characters long. The tone runs up to the next '|', or to the end of
    // the text if none follows.
    const std::string_view after = c.substr(marker + 5);
    const auto tone = read_u8(after.substr(0, after.find('|')));
    if (!tone || *tone > 5) {
        return std::nullopt;
    }
    mark.tone = *tone;

    const auto numbers = texts_before(c, c.find('['), '!', '-');
    if (!numbers) {
        return std::nullopt;
    }
    const auto position = read_u8(numbers->left);
    // The second number has to be present and non-zero for the mark to count, but its value is not
    // kept.
    const auto second = read_u8(numbers->right);
    if (!position || *position == 0 || !second || *second == 0) {
        return std::nullopt;
    }
    mark.position = *position;

    const auto pitch = texts_before(c, c.find("/F:"), '^', '!');
    if (!pitch) {
        return std::nullopt;
    }
    // Only the text left of '^' is used; it may lie at most 120 cents either side of zero.
    const auto value = read_cents(pitch->left);
    if (!value || !std::isfinite(*value) || std::fabs(*value) > 120.0f) {
        return std::nullopt;
    }
    mark.value = *value;
    return mark;
}

namespace {

// Four floats, one instruction per operation; each lane is rounded exactly
// as the same operation on one float.
using Lanes = float __attribute__((vector_size(16)));

// One bisection step of ease(): halves [lo, hi] towards the x of t; for one
// float, or for four (Lanes) at once.
template <class F>
inline void bisect(F x1, F x2, F t, F& lo, F& hi) {
    // Evaluates the x of a cubic Bezier from (0, 0) to (1, 1) at the midpoint. Halving finds the
    // right parameter only where x rises with it, as it does for x1 and x2 within [0, 1].
    const F mid = (lo + hi) * 0.5f;
    const F om = 1.0f - mid;
    const F bx = 3.0f * om * om * mid * x1 + 3.0f * om * mid * mid * x2 + mid * mid * mid;
    // For Lanes the comparison yields a mask and each ?: selects lane by lane, so four searches
    // narrow independently without a branch.
    const auto below = bx < t;
    lo = below ? mid : lo;
    hi = below ? hi : mid;
}

// The eased value once the bisection has ended on [lo, hi].
inline float eased(float y1, float y2, float lo, float hi) {
    const float u = (lo + hi) * 0.5f;
    const float ou = 1.0f - u;
    const float y = 3.0f * ou * ou * u * y1 + 3.0f * ou * u * u * y2 + u * u * u;
    // Control values y1 or y2 outside [0, 1] can make the curve overshoot; the clamp keeps gains
    // and curve steps between their end values.
    return std::clamp(y, 0.0f, 1.0f);
}

// ease() of every value of `ts`, in place, with the same arithmetic. Each
// bisection is a chain of dependent steps; running eight side by side, four
// to an instruction, keeps the processor busy (a group's frames need one or
// two eases each).
void ease_all(const std::array<float, 4>& easing, std::span<float> ts) {
    // Two Lanes of four. Ten values take two rounds, the first with n = 8 and the second with n =
    // 2.
    constexpr std::size_t kLanes = 8;
    const auto [x1, y1, x2, y2] = easing;
    const Lanes vx1 = {x1, x1, x1, x1};
    const Lanes vx2 = {x2, x2, x2, x2};
    for (std::size_t base = 0; base < ts.size(); base += kLanes) {
        const std::size_t n = std::min(kLanes, ts.size() - base);
        // Slots past n stay zero and are computed along with the rest, but their results are never
        // written back.
        float t[kLanes] = {};
        std::copy_n(ts.begin() + static_cast<std::ptrdiff_t>(base), n, t);
        const Lanes ta = {t[0], t[1], t[2], t[3]};
        const Lanes tb = {t[4], t[5], t[6], t[7]};
        Lanes lo_a = {}, lo_b = {};
        Lanes hi_a = {1.0f, 1.0f, 1.0f, 1.0f}, hi_b = hi_a;
        // The step count must equal the one in ease(), or the batch and the single form would give
        // different values.
        for (int step = 0; step < 16; ++step) {
            bisect(vx1, vx2, ta, lo_a, hi_a);
            bisect(vx1, vx2, tb, lo_b, hi_b);
        }
        for (std::size_t i = 0; i < n; ++i) {
            ts[base + i] =
                i < 4 ? eased(y1, y2, lo_a[i], hi_a[i]) : eased(y1, y2, lo_b[i - 4], hi_b[i - 4]);
        }
    }
}

}  // namespace

// Finds the curve parameter whose x is t, then returns the y there. Sixteen halvings leave an
// interval 1/65536 wide, and its midpoint is used.
float ease(const std::array<float, 4>& easing, float t) {
    const auto [x1, y1, x2, y2] = easing;
    float lo = 0.0f;
    float hi = 1.0f;
    for (int step = 0; step < 16; ++step) {
        bisect(x1, x2, t, lo, hi);
    }
    return eased(y1, y2, lo, hi);
}

// Rounded text for display, with weight and compression as percentages: 0.7 prints as 70.00%.
// Settings that differ only in later digits can print alike, so cache_config() passes the
// unrounded values on instead.
std::string configuration(const ToneSettings& s) {
    const float weight = s.weight * 100.0f;
    const float compression = s.compression * 100.0f;
    return fmt::format(
        "weight={:.2f}% compression={:.2f}% attack={:.0f}ms release={:.0f}ms plateau={:.0f}ms "
        "cubic-bezier({:.2f},{:.2f},{:.2f},{:.2f})",
        weight, compression, s.attack_ms, s.release_ms, s.plateau_ms, s.easing[0], s.easing[1],
        s.easing[2], s.easing[3]);
}

velmora::json::Object cache_config(const ToneSettings& s) {
    constexpr auto number = cache_number;
    return velmora::json::Object{
        {"attackMs", number(s.attack_ms)},
        {"compression", number(s.compression)},
        {"easing", velmora::json::Array{number(s.easing[0]), number(s.easing[1]),
                                        number(s.easing[2]), number(s.easing[3])}},
        {"plateauMs", number(s.plateau_ms)},
        {"releaseMs", number(s.release_ms)},
        {"weight", number(s.weight)},
    };
}

// Splits `span` frames into attack, full gain, release and a silent plateau at the end. The
// plateau is served first; attack and release share the `rem` frames left.
ToneEnvelope tone_envelope(const ToneSettings& s, std::uint64_t span) {
    ToneEnvelope e;
    const std::uint64_t plateau = std::min(ms_to_frames(s.plateau_ms), span);
    e.rem = span - plateau;
    // ms_to_frames can saturate at the largest 64-bit value, so each length is capped before the
    // two are added.
    e.attack = std::min(ms_to_frames(s.attack_ms), e.rem);
    e.release = std::min(ms_to_frames(s.release_ms), e.rem);
    // Attack and release shrink in proportion when they overlap. With rem 16, attack 12 and
    // release 8, attack becomes 12 * 16 / 20 = 9 and release takes the remaining 7, so the two
    // fill rem exactly despite the rounding down. The divisor is above rem here and so never zero,
    // and the 128-bit product cannot overflow.
    if (e.attack + e.release > e.rem) {
        e.attack = static_cast<std::uint64_t>(static_cast<unsigned __int128>(e.attack) * e.rem /
                                              (e.attack + e.release));
        e.release = e.rem - e.attack;
    }
    e.release_start = e.rem - e.release;
    return e;
}

namespace {

// A gain before easing: a fixed value, or ease(t) (or 1 − ease(t) when
// `falling`).
struct GainPlan {
    float value = 1.0f;  // the gain when nothing is eased
    bool eases = false;
    bool falling = false;
    float t = 0.0f;

    // Applies the solved easing; a release runs the same curve downwards.
    float with(float eased_t) const { return falling ? 1.0f - eased_t : eased_t; }
};

// `o` counts frames from the start of the span. The plateau is tested first, so with rem 0 every
// frame gets gain 0.
GainPlan plan_gain(const ToneEnvelope& e, std::uint64_t o) {
    if (o >= e.rem) {
        return {0.0f};
    }
    // t runs from 0 on the first attack frame to 1 on the last: with attack 8, o = 7 gives 7 / 7.
    // A one-frame attack goes straight to 1, which avoids dividing by zero.
    if (o < e.attack) {
        const float t =
            e.attack == 1
                ? 1.0f
                : std::min(1.0f, static_cast<float>(o) / static_cast<float>(e.attack - 1));
        return {0.0f, true, false, t};
    }
    // t rises from 0 to 1 here as well, and `falling` turns it into a gain that drops.
    if (e.release > 0 && o >= e.release_start) {
        const float t = e.release == 1 ? 1.0f
                                       : std::min(1.0f, static_cast<float>(o - e.release_start) /
                                                            static_cast<float>(e.release - 1));
        return {0.0f, true, true, t};
    }
    return {1.0f};
}

}  // namespace

// Gain of a single frame, solved on its own; shape_group() calls plan_gain() directly and eases in
// bulk.
float ToneEnvelope::gain(const std::array<float, 4>& easing, std::uint64_t o) const {
    const GainPlan plan = plan_gain(*this, o);
    return plan.eases ? plan.with(ease(easing, plan.t)) : plan.value;
}

namespace {

// First and last frame aligned to a label, both inclusive.
struct Span {
    std::size_t first = 0;
    std::size_t last = 0;
};

// Position is in frames and may be a half; value is the mark's offset in cents.
struct Point {
    float position = 0.0f;
    float value = 0.0f;
};

// A voiced frame once its easings are solved. Deviation is how many cents f0 lies above the score,
// and target is the wanted offset after weight and gain.
struct Record {
    std::size_t frame = 0;
    float score_hz = 0.0f;
    float deviation = 0.0f;
    float target = 0.0f;
    float gain = 0.0f;
};

// The curve through a group's points, read at frames in increasing order.
// A curve value before easing: `base`, plus `delta` × ease(t) when it eases.
struct CurvePlan {
    float base = 0.0f;
    float delta = 0.0f;
    bool eases = false;
    float t = 0.0f;

    float with(float eased_t) const { return base + delta * eased_t; }
};

// The curve through a group's points, read at frames in increasing order.
class Curve {
  public:
    // Keeps a view only, so the points must not be changed or freed while the curve is in use.
    explicit Curve(std::span<const Point> points) : points_(points) {}

    // The cursor only moves forward, so x must not decrease between calls, and there must be at
    // least one point.
    CurvePlan at(float x) {
        const std::size_t last = points_.size() - 1;
        while (cursor_ + 1 <= last && x > points_[cursor_ + 1].position) {
            ++cursor_;
        }
        // Outside the points the nearest end value holds. Returning here also ensures that cursor_
        // + 1 is a valid index below.
        if (x <= points_.front().position) {
            return {points_.front().value};
        }
        if (x >= points_.back().position) {
            return {points_.back().value};
        }
        const Point& p = points_[cursor_];
        const Point& q = points_[cursor_ + 1];
        const float w = q.position - p.position;
        // Points that all but coincide would divide by nearly zero, so the later one is taken
        // whole. Between (5, 10) and (15, -20), x = 10 gives t = 0.5, base 10 and delta -30; an
        // eased 0.5 then reads -5.
        const float t = clamp01(w > kEps ? (x - p.position) / w : 1.0f);
        return {p.value, q.value - p.value, true, t};
    }

  private:
    std::span<const Point> points_;
    std::size_t cursor_ = 0;
};

// A frame of a group whose curve value and gain wait for their eases.
struct Pending {
    std::size_t frame = 0;
    float hz = 0.0f;
    float score_hz = 0.0f;
    CurvePlan curve;
    GainPlan gain;
};

// Buffers of one group, kept for the next group of the call.
struct Scratch {
    std::vector<Point> points;
    std::vector<Pending> pending;
    std::vector<float> ts;
    std::vector<Record> records;
};

// Shapes labels [begin, end) of the phrase; answers the frames changed.
std::uint64_t shape_group(const ToneSettings& s, Scratch& scratch, std::size_t begin,
                          std::size_t end, std::span<const std::optional<ToneMark>> marks,
                          std::span<const std::optional<Span>> spans,
                          std::span<const float> score_f0, std::span<const std::int64_t> alignment,
                          std::span<float> f0) {
    auto& [points, pending, ts, records] = scratch;
    // Clearing keeps the capacity, so later groups can reuse the memory.
    points.clear();
    pending.clear();
    ts.clear();
    records.clear();
    std::size_t js = 0;
    std::size_t je = 0;
    for (std::size_t l = begin; l < end; ++l) {
        // Labels without any aligned frame add no point and do not move the group's ends.
        if (!marks[l] || !spans[l]) {
            continue;
        }
        if (points.empty()) {
            js = spans[l]->first;
        }
        je = spans[l]->last + 1;
        // The mark sits at the middle of its label: frames 10 to 13 give 11.5.
        points.push_back(
            {static_cast<float>(spans[l]->first + spans[l]->last) * 0.5f, marks[l]->value});
    }
    // An alignment that runs backwards can put the end before the start: no
    // frame lies between them.
    if (points.size() < 2 || je <= js) {
        return 0;
    }

    const ToneEnvelope envelope = tone_envelope(s, je - js);
    Curve curve(points);
    for (std::size_t j = js; j < je; ++j) {
        const float f = f0[j];
        // Frames unvoiced in f0 or in the score stay as they are and do not count in the means
        // below.
        if (!is_voiced(f)) {
            continue;
        }
        // Alignment entries count labels from 1; shape() has already checked their range.
        const float score_hz = score_f0[static_cast<std::size_t>(alignment[j] - 1)];
        if (!is_voiced(score_hz)) {
            continue;
        }
        const Pending frame{j, f, score_hz, curve.at(static_cast<float>(j)),
                            plan_gain(envelope, j - js)};
        // The curve's t goes in before the gain's, and only if it eases. The loop after ease_all()
        // takes results back in this same order through `next`, so the two must change together.
        if (frame.curve.eases) {
            ts.push_back(frame.curve.t);
        }
        if (frame.gain.eases) {
            ts.push_back(frame.gain.t);
        }
        pending.push_back(frame);
    }
    ease_all(s.easing, ts);

    std::size_t next = 0;
    for (const Pending& p : pending) {
        const float v = p.curve.eases ? p.curve.with(ts[next++]) : p.curve.base;
        const float g = p.gain.eases ? p.gain.with(ts[next++]) : p.gain.value;
        const float d = cents_between(p.hz, p.score_hz);
        // With v = -30, weight 0.5, d = 5 and g = 1 the target is -10.
        records.push_back({p.frame, p.score_hz, d, (v * s.weight + d) * g, g});
    }
    if (records.empty()) {
        return 0;
    }

    float gain_sum = 0.0f;
    float target_sum = 0.0f;
    for (const Record& r : records) {
        gain_sum += r.gain;
        target_sum += r.target;
    }
    const auto m = static_cast<float>(records.size());
    const float mean_gain = gain_sum / m;
    // Subtracting gain * k makes the targets sum to zero, so shaping does not shift the group as a
    // whole away from the score. Targets 30 and -10 at gain 1 give k = 10 and become 20 and -20. A
    // group with almost no gain skips the division.
    const float k = mean_gain > kEps ? (target_sum / m) / mean_gain : 0.0f;

    float maxdev = 0.0f;
    for (const Record& r : records) {
        const float dev = std::fabs(r.target - r.gain * k);
        if (dev > maxdev) {
            maxdev = dev;
        }
    }
    // One factor for the whole group keeps its contour and zero mean while limiting the peak to
    // 120 cents: a peak of 150 gives 0.8.
    const float scale = maxdev > 120.0f ? 120.0f / maxdev : 1.0f;

    std::uint64_t changed = 0;
    for (const Record& r : records) {
        // Compression blends from the present deviation at 0 to the shaped offset at 1. A shaped
        // offset of 20, a deviation of 5 and compression 0.6 give (20 - 5) * 0.6 + 5 = 14. Where
        // the gain is 0 the shaped offset is 0, so the frame is drawn towards the score.
        const float c =
            ((r.target - r.gain * k) * scale - r.deviation) * s.compression + r.deviation;
        const float shaped = clamp_hz(shift_cents(r.score_hz, c));
        // Differences up to kEps are neither written nor counted. A NaN result fails the
        // comparison too and leaves the old value.
        if (std::fabs(shaped - f0[r.frame]) > kEps) {
            f0[r.frame] = shaped;
            ++changed;
        }
    }
    return changed;
}

}  // namespace

std::expected<std::uint64_t, error::Error> shape(const ToneSettings& s,
                                                 std::span<const score::Label> labels,
                                                 std::span<const float> score_f0,
                                                 std::span<const std::int64_t> alignment,
                                                 std::span<float> f0) {
    // Comes before the size checks, so a zero weight succeeds with no change even for mismatched
    // inputs.
    if (s.weight == 0.0f) {
        return 0;
    }
    const std::size_t label_count = labels.size();
    if (score_f0.size() != label_count || label_count == 0 || alignment.size() != f0.size()) {
        return std::unexpected(hook_error(
            "VIE tone hook requires matching nonempty labels, score F0, alignment, and F0"));
    }

    std::vector<std::optional<ToneMark>> marks(label_count);
    for (std::size_t l = 0; l < label_count; ++l) {
        marks[l] = read_tone_mark(labels[l].context);
    }

    std::vector<std::optional<Span>> spans(label_count);
    // Alignment 1 1 2 2 2 gives the first label frames 0 to 1 and the second 2 to 4. Every entry
    // is checked before any f0 is written, so an error leaves f0 untouched.
    for (std::size_t j = 0; j < alignment.size(); ++j) {
        const std::int64_t a = alignment[j];
        if (a < 1 || static_cast<std::uint64_t>(a) > label_count) {
            return std::unexpected(
                hook_error("VIE tone hook alignment refers outside the label sequence"));
        }
        auto& span = spans[static_cast<std::size_t>(a - 1)];
        if (!span) {
            span = Span{j, j};
        }
        span->last = j;
    }

    // Labels [begin, end), half open.
    struct Group {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Group> groups;
    // The first label of the open group; label_count while none is open.
    std::size_t open_start = label_count;
    std::uint8_t open_tone = 0;
    // Does nothing while no group is open, so the loop can call it freely.
    const auto close = [&](std::size_t at) {
        if (open_start != label_count) {
            groups.push_back({open_start, at});
            open_start = label_count;
        }
    };
    for (std::size_t l = 0; l < label_count; ++l) {
        const auto& mark = marks[l];
        // Position 1 starts a new group even when the tone repeats. Marks written tone/position as
        // 3/1, 3/2, none, 3/2, 5/1 give the groups [0, 2) and [4, 5): the second 3/2 finds no open
        // group and is dropped, and the last group has a single point, which shape_group() leaves
        // unshaped.
        if (mark && mark->position == 1) {
            close(l);
            open_start = l;
            open_tone = mark->tone;
        } else if (mark && open_start != label_count && open_tone == mark->tone) {
            // joins the open group
        } else {
            close(l);
        }
    }
    // A group still open at the last label has to be closed here or it would be lost.
    close(label_count);

    std::uint64_t changed = 0;
    Scratch scratch;
    for (const Group& g : groups) {
        changed += shape_group(s, scratch, g.begin, g.end, marks, spans, score_f0, alignment, f0);
    }
    return changed;
}

}  // namespace quorvantel::hooks::vietnamese_tone

namespace quorvantel::hooks {

// The initialisers follow the member order of ToneSettings. The weight is stored as given, with no
// clamping here.
VietnameseTonePlugin::VietnameseTonePlugin(const velmora::track::VietnameseToneShape& shape,
                                           float weight)
    : settings_{shape.easing,     shape.compression, shape.attack_ms,
                shape.release_ms, shape.plateau_ms,  weight} {}

std::string VietnameseTonePlugin::configuration() const {
    return vietnamese_tone::configuration(settings_);
}

velmora::json::Object VietnameseTonePlugin::cache_config() const {
    return vietnamese_tone::cache_config(settings_);
}

// Returns the number of frames changed; `f0` is edited in place and must have as many frames as
// the alignment.
std::expected<std::uint64_t, error::Error> VietnameseTonePlugin::post_pitch(
    const PostPitchContext& context, std::span<float> f0) const {
    return vietnamese_tone::shape(settings_, context.labels, context.score_f0, context.alignment,
                                  f0);
}

}  // namespace quorvantel::hooks
