// Build configuration of Dear ImGui for every target that includes it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define IMGUI_DISABLE_OBSOLETE_FUNCTIONS
#define IMGUI_DISABLE_OBSOLETE_KEYIO

// A failed toolkit assertion is a programming fault in every build type.
#define IM_ASSERT(expr)                                                                   \
    ((expr) ? (void)0                                                                     \
            : (std::fprintf(stderr, "fatal: ImGui assertion failed: %s (%s:%d)\n", #expr, \
                            __FILE__, __LINE__),                                          \
               std::abort()))
