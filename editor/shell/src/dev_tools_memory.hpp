#pragma once

#include <cstddef>

namespace velmora::shell::dev_tools {

inline constexpr float kMemoryWidth = 360.0f;
inline constexpr float kMemoryHeight = 240.0f;

// The "Memory" window: the per-id memory's size, the toolkit's windows in
// display order and the focused widget; its close button clears `open`.
void show_memory_window(bool& open, std::size_t memory_entries);

}  // namespace velmora::shell::dev_tools
