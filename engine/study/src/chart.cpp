/*
 * Draws the predicted F0 tracks as one SVG string with two stacked panels, default randomness
 * above seeded. The frame window is settled first, then a single F0 range over all tracks, so that
 * both panels share one scale and can be compared by eye. Each panel then appends its axes, grid,
 * faint single tracks and two bold means to the same string. The drawing helpers index tracks
 * without checking bounds, so they depend on a window that lies inside every track.
 */
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>

#include "quorvantel/study/pitch_study.hpp"
#include "velmora/base/float_text.hpp"

namespace quorvantel::study {

namespace {

namespace base = velmora::base;

// 48,000 samples per second times 10 ms per frame gives 480.
constexpr std::uint64_t kSamplesPerFrame = 480;

// The right edge is left plus width, 90 + 1160 = 1250, so these three values have to change
// together.
constexpr float kPlotLeft = 90.0f;
constexpr float kPlotRight = 1250.0f;
constexpr float kPlotWidth = 1160.0f;
constexpr float kPlotHeight = 260.0f;
constexpr float kFirstPanelTop = 48.0f;
// The second panel's top is 48 + 324 = 372 and its bottom 632, which fits the 674-high canvas and
// leaves 64 units between panels for the heading.
constexpr float kPanelStride = 324.0f;

// The class names `timed` and `untimed` must equal what text(StudyTiming) returns, since the paths
// take their class from it; otherwise the curves lose their colour and dash.
constexpr std::string_view kHeader =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1280\" height=\"674\" "
    "viewBox=\"0 0 1280 674\">"
    "<style>text{font-family:system-ui,sans-serif;fill:#202124}"
    ".grid{stroke:#d8dde3;stroke-width:1}.axis{stroke:#59636e;stroke-width:1.2}"
    ".timed{stroke:#e66a00;fill:none}"
    ".untimed{stroke:#1769aa;fill:none;stroke-dasharray:7 5}</style>"
    "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>"
    "<text x=\"90\" y=\"25\" font-size=\"18\">Pitch-only study: t.bin timing (solid orange) vs "
    "score timing (dashed blue)</text>";

// A number in its shortest f32 form, positional ("1280", "48.5").
void append_number(std::string& out, float value) {
    base::append_mix_key_float(out, value);
}

// The buffer is ample for the float values and the 0 or 2 decimals used here: even the largest
// float has 39 digits before the point. to_chars ignores the locale, so the decimal mark stays a
// point, as SVG requires.
template <class Number>
void append_fixed(std::string& out, Number value, int decimals) {
    char buffer[64];
    const auto written =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, written.ptr);
}

// ` name="value"` with the value a shortest f32 number.
void append_attribute(std::string& out, std::string_view name, float value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_number(out, value);
    out += '"';
}

void append_line(std::string& out, std::string_view css_class, float x1, float y1, float x2,
                 float y2) {
    out += "<line class=\"";
    out += css_class;
    out += '"';
    append_attribute(out, "x1", x1);
    append_attribute(out, "y1", y1);
    append_attribute(out, "x2", x2);
    append_attribute(out, "y2", y2);
    out += "/>";
}

// The smallest and largest voiced value of the window over every track,
// padded; 0 to 1 before padding when the window holds no finite range.
std::pair<float, float> f0_range(std::span<const PitchObservation> observations,
                                 PlotWindow window) {
    // Starting from reversed infinities lets the first voiced value replace both bounds, and
    // leaves them infinite when nothing is voiced.
    float smallest = std::numeric_limits<float>::infinity();
    float largest = -std::numeric_limits<float>::infinity();
    for (const PitchObservation& observation : observations) {
        for (std::size_t frame = window.start; frame < window.end; ++frame) {
            const float value = observation.f0[frame];
            if (value > 0.0f) {
                smallest = std::min(smallest, value);
                largest = std::max(largest, value);
            }
        }
    }
    // With nothing voiced, 0 to 1 is padded by 5 and clamped at zero, which gives a range of 0 to
    // 6 Hz.
    if (!std::isfinite(smallest) || !std::isfinite(largest)) {
        smallest = 0.0f;
        largest = 1.0f;
    }
    // Voices between 200 and 400 Hz get a pad of 16 and a range of 184 to 416. A flat track at 220
    // Hz gets the minimum pad of 5, so the range never shrinks to zero width, which svg_path
    // divides by.
    const float pad = std::max(0.08f * (largest - smallest), 5.0f);
    return {std::max(smallest - pad, 0.0f), largest + pad};
}

// The mean of the window's frames over the observations of one condition,
// summed in study order; nothing when the condition has no observation.
std::optional<std::vector<float>> mean_track(std::span<const PitchObservation> observations,
                                             StudyRandomness randomness, StudyTiming timing,
                                             PlotWindow window) {
    std::vector<float> sum(window.end - window.start, 0.0f);
    std::size_t count = 0;
    for (const PitchObservation& observation : observations) {
        if (observation.randomness != randomness || observation.timing != timing) {
            continue;
        }
        ++count;
        for (std::size_t i = 0; i < sum.size(); ++i) {
            // The sums are rebased so that index 0 is the window's first frame. Unvoiced zeros
            // take part: 200 in one track and 0 in another average to 100.
            sum[i] += observation.f0[window.start + i];
        }
    }
    if (count == 0) {
        return std::nullopt;
    }
    const auto divisor = static_cast<float>(count);
    for (float& value : sum) {
        value /= divisor;
    }
    return sum;
}

void append_path(std::string& out, std::string_view attributes, std::span<const float> values,
                 std::size_t start, std::size_t end, const PlotArea& area) {
    out += "<path ";
    out += attributes;
    out += " d=\"";
    out += svg_path(values, start, end, area);
    out += "\"/>";
}

// Appends one complete panel, or fails when either timing has no observation for this randomness.
// On failure the string is left half written, and the caller discards it.
std::expected<void, error::Error> append_panel(std::string& out,
                                               std::span<const PitchObservation> observations,
                                               StudyRandomness randomness, PlotWindow window,
                                               std::pair<float, float> range) {
    const float p = randomness == StudyRandomness::Default ? 0.0f : 1.0f;
    const float top = kFirstPanelTop + kPanelStride * p;
    const float bottom = top + kPlotHeight;

    out += "<text x=\"90\"";
    append_attribute(out, "y", 36.0f + kPanelStride * p);
    out += " font-size=\"15\">";
    out += text(randomness);
    out += " random node</text>";
    append_line(out, "axis", kPlotLeft, bottom, kPlotRight, bottom);
    append_line(out, "axis", kPlotLeft, top, kPlotLeft, bottom);

    const auto [f0_min, f0_max] = range;
    // Five lines divide the height into quarters, 65 units apart, and are labelled from f0_max at
    // the top to f0_min at the bottom. For a range of 184 to 416 the labels read 416, 358, 300,
    // 242 and 184.
    for (int i = 0; i < 5; ++i) {
        const auto step = static_cast<float>(i);
        const float y = top + step * 0.25f * kPlotHeight;
        append_line(out, "grid", kPlotLeft, y, kPlotRight, y);
        out += "<text x=\"8\"";
        append_attribute(out, "y", y + 4.0f);
        out += " font-size=\"12\">";
        append_fixed(out, f0_max - (f0_max - f0_min) * step * 0.25f, 0);
        out += " Hz</text>";
    }

    const PlotArea area{.left = kPlotLeft,
                        .top = top,
                        .width = kPlotWidth,
                        .height = kPlotHeight,
                        .f0_min = f0_min,
                        .f0_max = f0_max};
    // SVG paints in document order, so the faint single tracks go first and the means stay visible
    // on top of them.
    for (const PitchObservation& observation : observations) {
        if (observation.randomness != randomness) {
            continue;
        }
        // Low opacity makes overlapping tracks add up, so the chart looks darker where trials
        // agree.
        const std::string attributes = std::string("class=\"") +
                                       std::string(text(observation.timing)) +
                                       "\" stroke-opacity=\"0.22\" stroke-width=\"1\"";
        append_path(out, attributes, observation.f0, window.start, window.end, area);
    }
    for (const StudyTiming timing : {StudyTiming::Timed, StudyTiming::Untimed}) {
        const auto mean = mean_track(observations, randomness, timing, window);
        if (!mean) {
            return std::unexpected(
                error::InvalidTiming{"pitch study is missing an expected condition"});
        }
        const std::string attributes =
            std::string("class=\"") + std::string(text(timing)) + "\" stroke-width=\"2.6\"";
        // The mean already covers just the window, so it is drawn from index 0, while the single
        // tracks above are drawn from the window's start.
        append_path(out, attributes, *mean, 0, mean->size(), area);
    }
    return {};
}

}  // namespace

std::expected<PlotWindow, error::Error> plot_window(std::span<const PitchObservation> observations,
                                                    std::optional<std::uint64_t> sample_start,
                                                    std::optional<std::uint64_t> sample_end) {
    const std::uint64_t n = observations.empty() ? 0 : observations.front().f0.size();
    // Rounded down, so the frame containing the sample is included: sample 48,100 falls in frame
    // 100. A start beyond the first track is clamped to its length and ends in the error below.
    const std::uint64_t start =
        sample_start ? std::min(*sample_start / kSamplesPerFrame, n) : std::uint64_t{0};
    std::uint64_t end = n;
    // An end of 961 samples gives 2 whole frames plus a started one, so 3.
    if (sample_end) {
        // Rounded up without adding 479 first, which could wrap.
        end = *sample_end / kSamplesPerFrame + (*sample_end % kSamplesPerFrame != 0 ? 1 : 0);
    }
    // An end at or before the start is moved up to keep one frame, as long as the first track
    // still has one there.
    if (end < std::min(n, start + 1)) {
        end = start + 1;
    }
    end = std::min(end, n);
    // The chart reads every track over the window, so no track may end
    // inside it.
    for (const PitchObservation& observation : observations) {
        end = std::min<std::uint64_t>(end, observation.f0.size());
    }
    // Reached with no observations, with a start past the first track, or when a shorter track
    // ends before the start, such as start 50 with a track of 40 frames.
    if (end <= start) {
        return std::unexpected(
            error::InvalidTiming{"pitch-study plot window contains no acoustic frames"});
    }
    return PlotWindow{.start = static_cast<std::size_t>(start),
                      .end = static_cast<std::size_t>(end)};
}

std::string svg_path(std::span<const float> values, std::size_t start, std::size_t end,
                     const PlotArea& area) {
    std::string out;
    const std::size_t k = end - start;
    // k points have k - 1 gaps, which puts the first on the left edge and the last on the right: 5
    // frames over 1160 units lie 290 apart. Treating one frame as two avoids dividing by zero and
    // places it at the left.
    const auto steps = static_cast<float>(std::max<std::size_t>(k, 2) - 1);
    bool pen_down = false;
    for (std::size_t i = 0; i < k; ++i) {
        // An unvoiced frame lifts the pen, so the next voiced one opens a new subpath with M and
        // no line is drawn across the gap. The frame still takes up its place on the x axis.
        const float v = values[start + i];
        if (v <= 0.0f) {
            pen_down = false;
            continue;
        }
        const auto position = static_cast<float>(i);
        const float x = area.left + (position * area.width) / steps;
        // SVG's y grows downwards, so f0_max lands on the top edge. With top 48, height 260 and a
        // range of 184 to 416, 300 Hz lands at 48 + 116 × 260 / 232 = 178.
        const float y = area.top + ((area.f0_max - v) * area.height) / (area.f0_max - area.f0_min);
        out += pen_down ? 'L' : 'M';
        append_fixed(out, x, 2);
        out += ',';
        append_fixed(out, y, 2);
        pen_down = true;
    }
    return out;
}

std::expected<std::string, error::Error> PitchStudy::to_svg(
    std::span<const PitchObservation> observations, std::optional<std::uint64_t> sample_start,
    std::optional<std::uint64_t> sample_end) {
    const auto window = plot_window(observations, sample_start, sample_end);
    if (!window) {
        return std::unexpected(window.error());
    }
    try {
        const auto range = f0_range(observations, *window);
        std::string out(kHeader);
        for (const StudyRandomness randomness :
             {StudyRandomness::Default, StudyRandomness::Seeded}) {
            if (auto panel = append_panel(out, observations, randomness, *window, range); !panel) {
                return std::unexpected(std::move(panel.error()));
            }
        }
        out += "</svg>";
        return out;
    } catch (const std::bad_alloc&) {
        // Running out of memory and exceeding a container's maximum size are reported as the same
        // error, so the caller gets a returned value instead of an exception.
        return std::unexpected(error::ArithmeticOverflow{"allocating pitch-study SVG"});
    } catch (const std::length_error&) {
        return std::unexpected(error::ArithmeticOverflow{"allocating pitch-study SVG"});
    }
}

}  // namespace quorvantel::study
