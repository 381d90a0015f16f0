#pragma once

namespace velmora::foundation {

// ImGui::BeginMenu for a submenu, opened beside its menu's outer edge rather
// than over its menu's right edge, where the toolkit would lay it over the
// texts that end there (a row's shortcut); on the other side when there is
// no room on the right. Pairs with ImGui::EndMenu when true.
[[nodiscard]] bool begin_submenu(const char* label);

}  // namespace velmora::foundation
