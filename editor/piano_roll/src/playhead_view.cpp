// The playhead over everything but the gesture previews and the debug
// overlay, and the separators at the ruler's bottom and the grid's.

#include "roll_frame.hpp"
#include "velmora/piano_roll/playhead.hpp"

namespace velmora::piano_roll {

void paint_playhead(RollFrame& f) {
    const PianoRollLayout& l = f.layout;
    const float x = f.mapping().x(f.params.playhead_tick);
    if (playhead_shown(x, l)) {
        f.line(ImVec2(x, l.r.min.y), ImVec2(x, l.r.max.y), kPlayheadColour, kPlayheadWidth);
        f.painter.triangle(f.screen(ImVec2(x - kPlayheadHalfBase, l.r.min.y)),
                           f.screen(ImVec2(x + kPlayheadHalfBase, l.r.min.y)),
                           f.screen(ImVec2(x, l.r.min.y + kPlayheadTipDepth)), kPlayheadColour);
    }
    f.line(ImVec2(l.r.min.x, l.ruler.max.y), ImVec2(l.r.max.x, l.ruler.max.y), kRulerSeparator,
           kRulerSeparatorWidth);
    f.line(ImVec2(l.r.min.x, l.grid.max.y), ImVec2(l.r.max.x, l.grid.max.y), kLanesSeparator,
           kLanesSeparatorWidth);
}

}  // namespace velmora::piano_roll
