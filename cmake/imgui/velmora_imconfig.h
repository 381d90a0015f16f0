// Build configuration of Dear ImGui for every target that includes it.
#pragma once

#include "velmora/base/fatal.hpp"

#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_KEYIO

// 32-bit draw indices: one text or plot of more than 65,536 vertices (a
// wrapped text of over 16,384 bytes reserves four a byte) is drawn rather
// than refused. The OpenGL 3 backend reads the index size from here.
#define ImDrawIdx unsigned int

// A failed toolkit assertion is a programming fault in every build type,
// ended by the base library's fatal hook.
#define IM_ASSERT(expr) \
    ((expr) ? (void)0 : ::velmora::base::fatal_assertion("ImGui", #expr, __FILE__, __LINE__))
