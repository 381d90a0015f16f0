#pragma once

// Voice identifiers: a voice-model folder, its model id (the folder's name in
// upper case), the cast id stored in a cast ("vudazide." and the model id in
// lower case, "velmora.reference_audio", or any other text for a custom
// voice) and the text shown for a cast.
//
// Cast ids and model paths come from project files that may have been
// shared: a model id taken from them can hold separators or "..", as
// `model_id_from_cast_id("vudazide.../../x")` giving "../../X" shows. Every
// caller checks `is_single_path_component` before joining a model id to a
// folder, and resolves the result inside the models root. Nothing here opens
// a path.
//
// Trimming removes Unicode White_Space at both ends; case changes are ASCII
// only.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::score::voices {

inline constexpr std::string_view model_cast_prefix = "vudazide.";
inline constexpr std::string_view reference_audio_cast_id = "velmora.reference_audio";

// The last component of a path under Windows path rules on every host, as
// written (not trimmed, letter case kept): "/" and "\" both separate,
// trailing separators and "." components are ignored, and a path that is
// only a drive, root or UNC `\\server\share` prefix, or that ends in "..",
// has none ("D:\other\VOICE1" gives VOICE1). A view into `path`.
std::optional<std::string_view> last_path_component(std::string_view path);

// The last component of a model folder path (last_path_component of the
// trimmed path), trimmed, in upper case ("C:/voices/alto_v2/" gives ALTO_V2);
// none without one or for a blank one.
std::optional<std::string> model_id_from_path(std::string_view path);

// "vudazide." and the trimmed model id in lower case; a blank id gives the
// empty text.
std::string cast_id_from_model_id(std::string_view model_id);

// The model id a cast id names, in upper case: the trimmed id without the
// case-sensitive "vudazide." prefix (a custom id without it yields itself);
// none for a blank id, the reference-audio id, or nothing after the prefix.
std::optional<std::string> model_id_from_cast_id(std::string_view cast_id);

// "(unassigned)" for a blank id; otherwise the id as given and " (custom)".
std::string display_for_cast_id(std::string_view cast_id);

// Whether a model id can be joined to a folder as one path component: not
// empty, at most 255 bytes, no "/", "\", ":" or NUL, and not "." or "..".
bool is_single_path_component(std::string_view id);

}  // namespace velmora::score::voices
