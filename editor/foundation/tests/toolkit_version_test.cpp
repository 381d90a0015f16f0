#include <string_view>

#include <imgui.h>

// The font code is written against 1.90's atlas API, which 1.92 replaced.
static_assert(std::string_view(IMGUI_VERSION) == "1.90.1");
