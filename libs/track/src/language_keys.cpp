/*
 * Derives the cache keys of the phone plan and the engine score from the inputs that shape them.
 * Each key function gathers its own inputs into a compact JSON array, and provenance_cache_key
 * hashes that after the fields both stages share. The engine score key contains the phone plan
 * key, so whatever changes the first key changes the second.
 */
#include "velmora/track/language_keys.hpp"

#include "velmora/base/hash.hpp"
#include "velmora/json/write.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/track/stage_texts.hpp"

namespace velmora::track {

namespace {

// The parameters of the language module: the entry whose package id equals
// the module id byte for byte.
const std::map<std::string, json::Value>* module_parameters(const LanguageStageInputs& inputs) {
    if (!inputs.language_module_id || inputs.plugin_parameters == nullptr) {
        return nullptr;
    }
    const auto it = inputs.plugin_parameters->find(std::string(*inputs.language_module_id));
    return it == inputs.plugin_parameters->end() ? nullptr : &it->second;
}

}  // namespace

std::string provenance_cache_key(std::string_view stage, const LanguageStageInputs& inputs,
                                 std::string_view extra) {
    // The terminators keep neighbouring fields apart: without them "ab", "c" and "a", "bc" would
    // hash alike. An absent optional still adds its terminator, and the fallbacks count in their
    // given order.
    base::Blake3Hasher hasher;
    hasher.update_nul_terminated(stage)
        .update_nul_terminated(kLanguageKeyProtocol)
        .update_nul_terminated(inputs.language_module_id.value_or(std::string_view{}))
        .update_nul_terminated(inputs.language_module_version.value_or(std::string_view{}))
        .update_nul_terminated(inputs.language_module_hash.value_or(std::string_view{}))
        .update_nul_terminated(inputs.language);
    for (const std::string& fallback : inputs.language_fallbacks) {
        hasher.update_nul_terminated(fallback);
    }
    hasher.update(extra);
    std::string key;
    // 65 is the colon plus the 64 hex digits of a 256-bit digest.
    key.reserve(stage.size() + 65);
    key.append(stage);
    key.push_back(':');
    key.append(hasher.finish_hex());
    return key;
}

std::string phone_plan_cache_key(const LanguageStageInputs& inputs) {
    std::string extra;
    json::CompactWriter w(extra);
    w.begin_array();
    // A missing track writes null, so the array keeps two elements and the parameters stay in
    // second place.
    if (inputs.authored_track != nullptr) {
        language::write_compact(w, *inputs.authored_track);
    } else {
        w.null();
    }
    // No entry for the module gives null, while an entry without parameters gives an empty object,
    // so the two have different keys.
    if (const auto* parameters = module_parameters(inputs)) {
        w.begin_object();
        for (const auto& [name, value] : *parameters) {
            // Free-form values are hashed with every object's members in
            // byte order, whichever order they were read in.
            w.key(name).value(json::to_sorted(value));
        }
        w.end_object();
    } else {
        w.null();
    }
    w.end_array();
    return provenance_cache_key(stage::kPhonePlan, inputs, extra);
}

std::string engine_score_cache_key(const LanguageStageInputs& inputs) {
    const std::string plan_key = phone_plan_cache_key(inputs);
    std::string extra;
    json::CompactWriter w(extra);
    w.begin_array();
    w.string(plan_key);
    if (inputs.phone_plan != nullptr) {
        language::write_compact(w, *inputs.phone_plan);
    } else {
        w.null();
    }
    // The edits go in as they are ordered; the same edits in another order give another key.
    w.begin_array();
    for (const language::TimingEdit& edit : inputs.timing_edits) {
        language::write_compact(w, edit);
    }
    w.end_array();
    w.end_array();
    return provenance_cache_key(stage::kEngineScore, inputs, extra);
}

}  // namespace velmora::track
