#pragma once

// The cache keys of the two language stages of a voice track, "phone_plan"
// and "engine_score". The editor and the engine must compute them byte for
// byte alike: the editor stores a saved project's phone plans and engine
// scores under them for the engine to find.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "velmora/language/authored.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"
#include "velmora/track/records.hpp"

namespace velmora::track {

// The language protocol tag hashed into every stage key.
inline constexpr std::string_view kLanguageKeyProtocol = "velmora.language/v2";

// What the language stage keys read of a track definition: the language
// module's identity, the language and its fallbacks, the authored track,
// the plugin parameters and, for the engine score, the phone plan and the
// timing edits. A view: the definition's fields must outlive it. An absent
// record is a null pointer; absent plugin parameters read as an empty map.
struct LanguageStageInputs {
    std::optional<std::string_view> language_module_id;
    std::optional<std::string_view> language_module_version;
    std::optional<std::string_view> language_module_hash;
    std::string_view language;
    std::span<const std::string> language_fallbacks;
    const language::AuthoredTrack* authored_track = nullptr;
    const PluginParameters* plugin_parameters = nullptr;
    const language::PhonePlan* phone_plan = nullptr;
    std::span<const language::TimingEdit> timing_edits;
};

// `stage` + ":" + 64 hex digits of BLAKE3 over the stage, the protocol tag,
// the module id, version and hash (absent ones as empty), the language, each
// followed by one NUL byte, then each fallback followed by one NUL byte, then
// `extra` unterminated.
std::string provenance_cache_key(std::string_view stage, const LanguageStageInputs& inputs,
                                 std::string_view extra);

// The key of "phone_plan": the extra bytes are the compact JSON array of the
// authored track (or null) and the language module's parameter object (or
// null when there is no module id or no entry for it).
std::string phone_plan_cache_key(const LanguageStageInputs& inputs);

// The key of "engine_score": the extra bytes are the compact JSON array of
// the phone-plan key as a string, the phone plan (or null) and the array of
// timing edits.
std::string engine_score_cache_key(const LanguageStageInputs& inputs);

}  // namespace velmora::track
