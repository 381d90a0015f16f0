#pragma once

namespace velmora::foundation {

// Starts a toolkit frame (ImGui::NewFrame) over the input queued so far, so
// that everything in the frame reads the modifiers its key, character, button
// or wheel turn came with: a change of Ctrl, Shift, Alt or Super queued after
// a key's press, a character, a button change or a wheel turn waits, with
// everything behind it, for a later frame. The toolkit's own queue ends a
// frame only at a second change of one key or button, so a chord let go
// within a frame of its press (Ctrl↓ S↓ Ctrl↑ S↑, as a quick hand or a macro
// tool sends it) read as its key alone: Ctrl+S as S. What waits stays in the
// toolkit's queue, and the window loop runs frames while that holds events.
void new_frame();

}  // namespace velmora::foundation
