/*
 * Places the parts of a voice card, in points, from an origin at its top left. card_layout works
 * downwards with a running y through header, meter and fader, pan knob and buttons, and takes the
 * horizontal split of the second row from meter_fader_row. The height it reports runs from the
 * origin to the bottom of the buttons.
 */
#include "velmora/voice_rail/strip_layout.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::voice_rail {

namespace {

float to_32nds(float points) {
    return std::round(points * 32.0f) / 32.0f;
}

Rect at(float x, float y, float w, float h) {
    return Rect{ImVec2(x, y), ImVec2(x + w, y + h)};
}

}  // namespace

MeterFaderRow meter_fader_row(const StripMetrics& m) {
    const float meter_region = m.meter_bar_width + 2.0f * m.pad;
    const float fader_region = m.fader_width + 2.0f * m.pad;
    // Half the leftover width, in whole points: 9 left over gives 4. When the regions are wider
    // than the strip, the margin stays at zero.
    const float margin =
        std::max(std::floor((m.strip_width - (meter_region + m.gap + fader_region)) / 2.0f), 0.0f);
    return MeterFaderRow{to_32nds(margin), to_32nds(m.gap)};
}

CardLayout card_layout(ImVec2 origin, bool tall, const StripMetrics& m) {
    const float w = m.strip_width;
    const float h = control_height(tall);
    CardLayout l;
    float y = origin.y;
    l.header = at(origin.x, y, w, kPortraitSide + 1.0f);
    l.portrait = at(origin.x + (w - kPortraitSide) / 2.0f, y, kPortraitSide, kPortraitSide);
    y = l.header.max.y + kCardSpacing + 2.0f;

    l.meter_row = at(origin.x, y, w, h + 6.0f);
    const MeterFaderRow row = meter_fader_row(m);
    const float meter_region = m.meter_bar_width + 2.0f * m.pad;
    // Half of the 6 points added to the row, so the controls sit centred in it.
    const float top = y + 3.0f;
    l.meter_bar = at(origin.x + row.margin + m.pad, top, m.meter_bar_width, h);
    l.fader = at(origin.x + row.margin + meter_region + row.gap + m.pad, top, m.fader_width, h);
    y = l.meter_row.max.y + kCardSpacing;

    l.pan_area = at(origin.x, y, w, m.knob_side + 2.0f);
    l.knob = at(origin.x + (w - m.knob_side) / 2.0f, y + 1.0f, m.knob_side, m.knob_side);
    y = l.pan_area.max.y + kCardSpacing;

    l.mute = at(origin.x, y, m.button_width, kButtonHeight);
    l.solo = at(origin.x + m.button_width + m.gap, y, m.button_width, kButtonHeight);
    l.height = l.mute.max.y - origin.y;
    return l;
}

}  // namespace velmora::voice_rail
