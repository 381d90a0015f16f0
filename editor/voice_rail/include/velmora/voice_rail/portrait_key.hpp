#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/models/model_catalog.hpp"

namespace velmora::voice_rail {

// The portrait key of a cast, by the first rule that answers:
// 1. the id, as the catalogue spells it, of the first model whose id equals,
//    ignoring ASCII case, the whole cast id or one segment of the cast id or
//    of the model path (segments lie between "/", "\" and ".");
// 2. the model path's last component (score::voices::last_path_component:
//    "/" and "\" separate on every host) without its extension (kept for a
//    leading "."), when it is valid UTF-8 and not empty, in ASCII upper case,
//    unless that is "MODEL";
// 3. the cast id after its last "." (the whole id without one), in ASCII
//    upper case, when not empty;
// 4. "NA".
[[nodiscard]] std::string portrait_key(std::span<const models::ModelMetadata> models,
                                       std::string_view cast_id, std::string_view model_path);

// The portrait file name of a key: the face_file of the first model whose id
// equals the key ignoring ASCII case, else "{key}.png". None when the name is
// not a plain file name (paths::is_plain_id): a key from a project such as
// "/X" never names a file outside the portrait folders.
[[nodiscard]] std::optional<std::string> portrait_file_name(
    std::span<const models::ModelMetadata> models, std::string_view key);

}  // namespace velmora::voice_rail
