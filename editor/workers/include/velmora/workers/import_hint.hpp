#pragma once

#include <filesystem>

#include "velmora/im_export/format_hint.hpp"

namespace velmora::workers {

// The format a chosen score file is imported as: `MusicXml` for an "xml" or
// "musicxml" extension in any ASCII case, `Midi` for anything else (no name,
// "..", no extension, a leading dot only, an empty or non-UTF-8 extension).
[[nodiscard]] im_export::FormatHint import_hint_for_path(const std::filesystem::path& path);

}  // namespace velmora::workers
