#pragma once

namespace velmora::foundation {

// A busy sign: a 270° arc of `radius` points in the theme's text colour,
// turning once a second with the input time (ImGui's clock), laid out as
// one square item. It asks for no frame itself: while it is drawn the
// caller requests a repaint after 1/30 s (`platform::Repaint`), else it
// stands still between frames.
void spinner(float radius);

// The repaint interval a caller asks for while a spinner turns.
inline constexpr double kSpinnerRepaintSeconds = 1.0 / 30.0;

}  // namespace velmora::foundation
