#pragma once

#include <filesystem>

#include <imgui.h>

namespace velmora::ui_testing {

// Whether build_atlas_cached() read the atlas from its file or rasterised it.
enum class AtlasSource { Built, Loaded };

// Builds `atlas` (its fonts added, not yet built) as ImGui's own builder
// would, through the file at `path`: when the file was written for the same
// font data, settings and ImGui version, its texture and glyphs are loaded;
// otherwise the atlas is rasterised and the file (re)written, replaced in one
// step so that processes building at once never read half a file. A file
// that cannot be read or written only costs the rasterising. An atlas with
// custom glyph rectangles is always rasterised.
AtlasSource build_atlas_cached(ImFontAtlas& atlas, const std::filesystem::path& path);

}  // namespace velmora::ui_testing
