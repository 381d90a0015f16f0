/*
 * Draws one voice card, from portrait and card menu through meter, fader and pan knob to the mute
 * and solo buttons, and applies what the pointer does to the cast it was given. The drawing
 * functions share one Card, which holds the layout in points and gathers the outcome. Fader, knob
 * and buttons sense their area first, edit the value next and paint last, so the picture has the
 * new value in the same frame.
 */
#include "velmora/voice_rail/voice_card_view.hpp"

#include <cfloat>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>
// ItemAdd: the meter's item senses hovering only.
#include <imgui_internal.h>

#include <fmt/format.h>

#include "velmora/foundation/painter.hpp"
#include "velmora/foundation/sense_area.hpp"
#include "velmora/foundation/theme.hpp"
#include "velmora/foundation/toolkit.hpp"
#include "velmora/foundation/ui_probe.hpp"
#include "velmora/voice_rail/fader.hpp"
#include "velmora/voice_rail/meter.hpp"
#include "velmora/voice_rail/pan_knob.hpp"
#include "velmora/voice_rail/portrait_image.hpp"
#include "velmora/voice_rail/strip_colours.hpp"

namespace velmora::voice_rail {

namespace {

using foundation::Painter;
using foundation::PointerResponse;
using foundation::Rect;
using foundation::StrokeSide;
using foundation::TextAnchor;

constexpr float kMutedReadingFactor = 0.35f;
constexpr float kButtonTextSize = 11.0f;
constexpr float kRingWidth = 1.0f;
constexpr float kHoverOutlineWidth = 1.0f;
constexpr float kUnityMarkWidth = 1.0f;

// "card.<channel>.<part>", formatted without allocating.
class ItemName {
  public:
    // Text that would pass 32 bytes is cut, and size_ counts what was written. view() points into
    // this object, so it must stay alive while the view is used.
    ItemName(std::uint8_t channel, std::string_view part) {
        const auto out = fmt::format_to_n(buffer_, sizeof buffer_, "card.{}.{}", channel, part);
        size_ = static_cast<std::size_t>(out.out - buffer_);
    }
    [[nodiscard]] std::string_view view() const { return {buffer_, size_}; }

  private:
    char buffer_[32]{};
    std::size_t size_ = 0;
};

struct Card {
    // The parameters are const here, but the cast in them is a reference, so the controls write
    // straight into the caller's cast.
    const VoiceCardParams& p;
    foundation::ToolkitContext& t;
    Painter painter;
    CardLayout layout;  // in points
    VoiceCardOutcome outcome;

    [[nodiscard]] Rect screen(const Rect& r) const {
        return Rect{ImVec2(r.min.x * t.scale, r.min.y * t.scale),
                    ImVec2(r.max.x * t.scale, r.max.y * t.scale)};
    }
    [[nodiscard]] ImVec2 screen(ImVec2 v) const { return ImVec2(v.x * t.scale, v.y * t.scale); }

    PointerResponse sense(std::string_view part, const Rect& r) const {
        return foundation::sense_area(ItemName(p.channel, part).view(), screen(r));
    }
};

// The hover text of the item just sensed, then the item probed again so the
// probe sees the text.
void hover_text(const Card& c, std::string_view part, std::string_view text) {
    foundation::show_hover_text(text);
    foundation::probe_item(ItemName(c.p.channel, part).view());
}

// The vertical drag step of a response, in points: on the frame a drag
// starts, its travel since the press, so the value follows the pointer
// exactly; after that, the frame's movement.
std::optional<float> drag_step(const PointerResponse& r, float scale) {
    // A press that has not become a drag yields nothing, and the travel it built up arrives in one
    // step when the drag starts: pressed at y 100 and started at 106 with scale 2, the step is 3
    // points.
    if (r.drag_started) {
        return (r.pointer_pos.y - r.press_pos.y) / scale;
    }
    if (r.dragged) {
        return ImGui::GetIO().MouseDelta.y / scale;
    }
    return std::nullopt;
}

// A value that is not a number stays the same value while nobody touches it.
bool differs(float now, float start) {
    // NaN compares unequal to itself, so without the second test a NaN gain would report a change
    // in every frame.
    return !(now == start || (std::isnan(now) && std::isnan(start)));
}

void show_header(Card& c) {
    ImGui::SetCursorScreenPos(c.screen(c.layout.portrait.min));
    const PointerResponse r =
        portrait_image(ItemName(c.p.channel, "portrait").view(), c.p.asset, kPortraitSide,
                       c.p.active, c.p.strip_colour, c.p.textures);
    c.outcome.select = r.clicked;
    if (r.secondary_clicked) {
        // The popup id falls under the channel pushed by show_voice_card, so a name shared by the
        // cards still opens this card's menu.
        ImGui::OpenPopup("voice_card_menu");
    }
    // Applies to the next window begun, so it has to come directly before BeginPopup. The maximum
    // is left open.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kCardMenuMinWidth * c.t.scale, 0.0f),
                                        ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup("voice_card_menu")) {
        // Both a null pointer and an empty function leave the menu blank.
        if (c.p.menu_body != nullptr && *c.p.menu_body) {
            (*c.p.menu_body)();
        }
        ImGui::EndPopup();
    }
}

// Whether the pointer is over `r`, through an item with an id (for its hover
// text) that takes no clicks or drags. An empty rectangle submits nothing.
bool sense_hover(const Card& c, std::string_view part, const Rect& r) {
    const Rect area = c.screen(r);
    // Written so that a NaN size is refused as well.
    if (!(area.width() > 0.0f && area.height() > 0.0f)) {
        return false;
    }
    const ItemName name(c.p.channel, part);
    const std::string_view id = name.view();
    ImGui::SetCursorScreenPos(area.min);
    const ImRect bb(area.min, area.max);
    ImGui::ItemSize(bb);
    // False when the item is clipped, in which case hovering is not asked for.
    const bool added = ImGui::ItemAdd(bb, ImGui::GetID(id.data(), id.data() + id.size()));
    foundation::probe_item(id);
    return added && ImGui::IsItemHovered();
}

void show_meter(Card& c, float reading, Rgba colour) {
    const bool hovered = sense_hover(c, "meter", c.layout.meter_bar);
    const Rect bar = c.screen(c.layout.meter_bar);
    c.painter.fill_rect(bar, kMeterBackground, kMeterBarRounding);
    for (int i = 0; i < kMeterSegments; ++i) {
        // Segments are laid out in points against the unscaled bar and converted to pixels one by
        // one.
        c.painter.fill_rect(c.screen(segment_rect(c.layout.meter_bar, i)),
                            segment_colour(i, reading, colour), kSegmentRounding);
    }
    if (hovered) {
        hover_text(c, "meter", meter_hover_text(reading));
    }
}

void show_fader(Card& c) {
    float& gain = c.p.cast.gain;
    const float start = gain;
    const float h = control_height(c.p.tall);
    const PointerResponse r = c.sense("fader", c.layout.fader);
    if (const std::optional<float> dy = drag_step(r, c.t.scale)) {
        gain = dragged_gain(gain, *dy, h);
    }
    // Placed after the drag so that a double click wins over movement in the same frame.
    if (r.double_clicked) {
        gain = kUnityGain;
    }
    // Compared with the value at entry, so a gesture that leaves the gain as it was reports no
    // change.
    if (differs(gain, start)) {
        c.outcome.changed = true;
    }
    const FaderGeometry g = fader_geometry(c.layout.fader, gain, c.p.metrics);
    c.painter.fill_rect(c.screen(g.track), kTrackGrey, kTrackRounding);
    c.painter.fill_rect(c.screen(g.fill), kFaderFill, kTrackRounding);
    c.painter.fill_rect(c.screen(g.thumb), kAccent, kThumbRounding);
    if (r.hovered || r.dragged) {
        c.painter.stroke_rect(c.screen(g.thumb), kHoverOutline, kHoverOutlineWidth,
                              StrokeSide::Inside, kThumbRounding);
    }
    c.painter.line(c.screen(g.unity_from), c.screen(g.unity_to), kUnityMark, kUnityMarkWidth);
    hover_text(c, "fader", kFaderHoverText);
}

void show_pan(Card& c) {
    float& pan = c.p.cast.pan;
    const float start = pan;
    // Senses the knob's square, not the whole pan row.
    const PointerResponse r = c.sense("pan", c.layout.knob);
    if (const std::optional<float> dy = drag_step(r, c.t.scale)) {
        pan = dragged_pan(pan, *dy);
    }
    if (r.double_clicked) {
        pan = 0.0f;
    }
    if (differs(pan, start)) {
        c.outcome.changed = true;
    }
    const ImVec2 centre = c.layout.knob.centre();
    // One point less than half the square leaves room for the ring, which is stroked on this
    // radius.
    const float radius = c.layout.knob.width() / 2.0f - 1.0f;
    const ImVec2 sc = c.screen(centre);
    c.painter.circle_filled(sc, radius, kKnobFace);
    c.painter.circle_stroke(sc, radius, r.hovered ? kAccent : kTrackGrey, kRingWidth);
    // The arcs are built in points around the unscaled centre; the copy taken here is converted to
    // pixels for the painter.
    const auto to_screen = [&](std::array<ImVec2, kArcPoints> points) {
        for (ImVec2& v : points) {
            v = c.screen(v);
        }
        return points;
    };
    const float arc_radius = kArcRadius * radius;
    c.painter.polyline(to_screen(arc_points(centre, arc_radius, Arc{kTrackArcFrom, kTrackArcTo})),
                       kTrackGrey, kTrackArcWidth);
    c.painter.polyline(to_screen(arc_points(centre, arc_radius, value_arc(pan))), kAccent,
                       kValueArcWidth);
    const float theta = knob_angle(pan) * std::numbers::pi_v<float> / 180.0f;
    // The tip lies halfway from centre to rim. Screen y grows downwards, so an angle of -90
    // degrees points straight up.
    const ImVec2 tip(centre.x + 0.5f * radius * std::cos(theta),
                     centre.y + 0.5f * radius * std::sin(theta));
    c.painter.line(sc, c.screen(tip), kAccent, kPointerWidth);
    c.painter.circle_filled(sc, kCentreDotRadius, kAccent);
    hover_text(c, "pan", kPanHoverText);
}

void show_toggle(Card& c, std::string_view part, const Rect& where, std::string_view label,
                 bool& value, std::string_view hover) {
    const PointerResponse r = c.sense(part, where);
    if (r.clicked) {
        value = !value;
        c.outcome.changed = true;
    }
    const foundation::Theme& theme = c.t.theme;
    // IsItemActive asks about the last item submitted, so no other item may come between the
    // sensing and this line. A held button takes precedence over a hovered one.
    const foundation::WidgetVisuals& v = ImGui::IsItemActive() ? theme.active
                                         : r.hovered           ? theme.hovered
                                                               : theme.inactive;
    const Rect rect = c.screen(where);
    // A value that is on replaces the fill and text colours, while the border still follows the
    // pointer state.
    c.painter.fill_rect(rect, value ? theme.selection_bg : v.bg_fill, v.rounding);
    c.painter.stroke_rect(rect, v.bg_stroke, theme.stroke_width, StrokeSide::Inside, v.rounding);
    c.painter.text(rect.centre(), TextAnchor::Centre, label,
                   foundation::TextStyle{foundation::FontFamily::Proportional, kButtonTextSize},
                   value ? theme.selection_stroke : v.fg_stroke);
    hover_text(c, part, hover);
}

}  // namespace

VoiceCardOutcome show_voice_card(const VoiceCardParams& params) {
    foundation::ToolkitContext& t = foundation::toolkit();
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // The cursor is in pixels and the layout in points: at scale 2 a cursor at 100 becomes 50, and
    // screen() brings it back to 100.
    const ImVec2 origin(cursor.x / t.scale, cursor.y / t.scale);
    Card c{params,
           t,
           Painter(ImGui::GetWindowDrawList(), t),
           card_layout(origin, params.tall, params.metrics),
           {}};
    // The meter shows the mute the cast held as the card began.
    const bool muted = params.cast.mute;

    ImGui::PushID(params.channel);
    // The menu body runs in here, before the fader and buttons, so cast edits made in the menu
    // already show in them.
    show_header(c);
    // A muted voice still meters, at 0.35 of its reading: 0.8 is shown as 0.28, in the muted
    // colour.
    show_meter(c, muted ? kMutedReadingFactor * params.reading : params.reading,
               muted ? kMutedMeter : params.strip_colour);
    show_fader(c);
    show_pan(c);
    show_toggle(c, "mute", c.layout.mute, "M", params.cast.mute, kMuteHoverText);
    show_toggle(c, "solo", c.layout.solo, "S", params.cast.solo, kSoloHoverText);
    ImGui::PopID();

    // The column as one item, so the caller's layout moves on past it.
    ImGui::SetCursorScreenPos(cursor);
    ImGui::Dummy(ImVec2(params.metrics.strip_width * t.scale, c.layout.height * t.scale));
    return c.outcome;
}

}  // namespace velmora::voice_rail
