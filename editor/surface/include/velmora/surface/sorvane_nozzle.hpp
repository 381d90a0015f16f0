#pragma once

// The surface unit, the phone planning surface: `SorvaneNozzle` here, the editor's handle on one
// installed language module (discovery by language or plugin id, the entry script read and checked
// again, describe, controls and timing display options, one request per fresh limited guest
// runtime), `PlanError`; a channel compiled into its authored track (`authored_track_from_score`),
// planned along its language route, its notes' timing edits, finalised (`compile_score`), and the
// active channel's two label texts (`plan_active_voice`, `export_labels`); the MusicXML export
// (`musicxml/`: `score_to_musicxml`, `xml_escape`, the export order).
//
// The editor's handle on one installed language module. It finds the module
// of a channel, checks its entry script, and sends every request (describe,
// plan, finalize) to it in a fresh guest runtime of its own: no guest state
// survives between calls, and nothing is cached.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/language/authored.hpp"
#include "velmora/language/module.hpp"
#include "velmora/language/plan.hpp"
#include "velmora/language/score.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/plugin/control.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/plugin/response.hpp"
#include "velmora/plugins/files/guest_files.hpp"
#include "velmora/score/language_id.hpp"
#include "velmora/surface/compiled_track.hpp"
#include "velmora/surface/label_export.hpp"
#include "velmora/surface/plan_error.hpp"
#include "velmora/surface/resolved_plugin.hpp"
#include "velmora/surface/timing_ux_options.hpp"

namespace velmora::surface {

inline constexpr std::chrono::milliseconds nozzle_call_timeout{10'000};
inline constexpr std::size_t nozzle_memory_limit = std::size_t{128} * 1024 * 1024;

struct SorvaneNozzle {
    std::string source;  // the entry script, evaluated in every call
    language::LanguageManifest manifest;
    std::string entry_path;  // names the module in runtime failures
    // Exactly one element once built: the tag of the plugin id.
    std::vector<score::LanguageId> languages;
    std::string plugin_id;
    // Each call's budget, counted in the CPU time the calling thread spends
    // on it, whoever calls (a save, a preview, a bake, an export): a call
    // waiting for a core beside many others is never stopped for the wait.
    std::chrono::milliseconds call_timeout = nozzle_call_timeout;
    plugins::files::GuestFiles files;  // shared bytes
    // The user's parameters, sent as `config` with plan and finalize; empty
    // after discovery, filled by the caller.
    plugin::PluginConfig parameters;
    std::size_t memory_limit = nozzle_memory_limit;

    // Discovery loads a fresh registry of the plugins folder and takes the
    // first language plugin (registry order) that matches; a failure of that
    // candidate is returned and no later one is tried. The registry's
    // warnings are dropped.
    //
    // By language: the first whose id's tag (language_tag) equals the
    // language; none: "no installed language module for {language}".
    [[nodiscard]] static std::expected<SorvaneNozzle, PlanError> discover_for_language(
        const std::filesystem::path& plugins_dir, const score::LanguageId& language);
    // By id: the first whose id equals `plugin_id` byte for byte; none:
    // "language module missing: {plugin_id}".
    [[nodiscard]] static std::expected<SorvaneNozzle, PlanError> discover_for_plugin(
        const std::filesystem::path& plugins_dir, std::string_view plugin_id);
    // The same in the plugins folder of the given paths, or of
    // AppPaths::discover().
    [[nodiscard]] static std::expected<SorvaneNozzle, PlanError> discover_with_paths_for_language(
        const paths::AppPaths& paths, const score::LanguageId& language);
    [[nodiscard]] static std::expected<SorvaneNozzle, PlanError> discover_with_paths_for_plugin(
        const paths::AppPaths& paths, std::string_view plugin_id);
    [[nodiscard]] static std::expected<SorvaneNozzle, PlanError> discover_for_language(
        const score::LanguageId& language);
    [[nodiscard]] static std::expected<SorvaneNozzle, PlanError> discover_for_plugin(
        std::string_view plugin_id);

    // Builds the nozzle and runs describe once. Checks, in order:
    //   the describe call's own failure;
    //   "language plugin manifest id {plugin id} does not match describe id {id}";
    //   "language plugin {plugin id} described role={role}, expected language";
    //   "language plugin id {plugin id} must follow lang.<tag>.*".
    // The manifest takes the described id and version.
    [[nodiscard]] static std::expected<SorvaneNozzle, PlanError> from_resolved(
        ResolvedPlugin resolved);

    // The module's describe answer, asked anew on every call.
    [[nodiscard]] std::expected<plugin::PluginDescribe, PlanError> describe() const;
    // The described controls, in the module's order.
    [[nodiscard]] std::expected<std::vector<plugin::PluginControl>, PlanError> plugin_controls()
        const;
    // The default toggle, changed by every control keyed "showPhoneSplits" in
    // order: a non-empty label, a help when present (even empty), and a
    // boolean default of a boolean control.
    [[nodiscard]] std::expected<TimingUxOptions, PlanError> timing_ux_options() const;

    // One request in a fresh runtime with this nozzle's limits; the budget
    // runs from before the context is made, so it covers the set-up, the
    // prelude and the entry script too. Failures:
    //   "plugin request: {protocol error}";
    //   "create QuickJS runtime: {}", "create QuickJS context: {}";
    //   "plugin QuickJS runtime ({entry path}): {m}" for anything from the
    //   text codec on, m the thrown Error's message, else the binding's text;
    //   "plugin response: {protocol error}".
    // A module's refusal is an error answer, not a failure here.
    [[nodiscard]] std::expected<plugin::PluginResponse, PlanError> invoke_plugin(
        const plugin::PluginRequest& request) const;

    // Offers the track once per language L of its route (["vi"] when empty),
    // each time with the route [L], until the module takes one; a refusal
    // (UnsupportedRoute) moves on, any other failure ends the call. The
    // answer's phonePlan alone is read, validated ("Sorvane phone plan: {}")
    // and checked against the request: its track id, the manifest's protocol,
    // selectedLanguage L and route [L] ("Sorvane phone-plan provenance does
    // not match the request manifest"). The returned provenance carries the
    // manifest's id, version and bundle hash, L and the whole route. All
    // refused: UnsupportedRoute "no Sorvane module supports route {a, b}".
    [[nodiscard]] std::expected<language::PhonePlan, PlanError> plan_track(
        const language::AuthoredTrack& track) const;

    // One request with the plan and the edits, never retried. The answer's
    // engineScore alone is read and checked against the plan ("Sorvane
    // engine score: {}"), then returned as read.
    [[nodiscard]] std::expected<language::EngineScore, PlanError> finalize(
        const language::PhonePlan& plan, const std::vector<language::TimingEdit>& edits) const;

    // One channel through the module: its authored track, the plan, the
    // timing edits of its notes and the finalised score. Planning's and
    // finalising's failures come back unchanged; the score is not changed.
    [[nodiscard]] std::expected<CompiledTrack, PlanError> compile_score(
        const score::ScoreDocument& doc, score::MidiChannel channel) const;

    // The channel compiled, as label texts. A row whose label holds a line
    // break would split its line: "label export: engine row {i} holds a line
    // break".
    [[nodiscard]] std::expected<LabelExport, PlanError> export_labels(
        const score::ScoreDocument& doc, score::MidiChannel channel) const;
};

// The failure for an answer the caller did not expect from `operation`
// ("describe", "plan", "finalize"). Error codes compare byte for byte:
//   "unsupported", "unsupported_op": UnsupportedRoute with the message;
//   "bad_protocol", "incompatible_schema": IncompatibleSchema with the message;
//   another code: "language plugin {operation}: {code} — {message}";
//   another answer: "language plugin {operation}: unexpected response {debug text}".
PlanError unexpected_plugin_response(std::string_view operation,
                                     const plugin::PluginResponse& answer);

}  // namespace velmora::surface
