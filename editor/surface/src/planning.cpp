// Planning and finalising through the module: the two calls that turn an
// authored track into a phone plan and a plan into an engine score.

#include <fmt/format.h>

#include <utility>

#include "velmora/base/try.hpp"
#include "velmora/language/json_form.hpp"
#include "velmora/surface/sorvane_nozzle.hpp"

namespace velmora::surface {

namespace {

// The language result of an answer: the module's refusal or any other
// answer becomes its error.
std::expected<plugin::LanguageResult, PlanError> language_result(plugin::PluginResponse answer,
                                                                 std::string_view operation) {
    // The move happens only when the variant holds a LanguageResult, so answer is still intact
    // when the error below is built from it.
    if (plugin::LanguageResult* result = std::get_if<plugin::LanguageResult>(&answer)) {
        return std::move(*result);
    }
    return std::unexpected(unexpected_plugin_response(operation, answer));
}

// Shared by plan_track and finalize, whose results sit in separate optional fields of the same
// answer type. A module that fills in the wrong field is therefore reported as having omitted its
// result.
template <class Record>
std::expected<Record, PlanError> read_result(const std::optional<json::Value>& value,
                                             std::string_view operation) {
    if (!value) {
        return std::unexpected(PlanError::other(
            fmt::format("language plugin {} response omitted its result", operation)));
    }
    auto read = language::from_json_value<Record>(*value);
    if (!read) {
        return std::unexpected(PlanError::other(
            fmt::format("language plugin {} result: {}", operation, read.error().message)));
    }
    return std::move(*read);
}

}  // namespace

// Asks the module for one language at a time, in route order, and returns the first plan that
// passes the checks. Only an unsupported-route refusal moves on to the next language; a failed
// call, a malformed result or an invalid plan ends the search at once.
std::expected<language::PhonePlan, PlanError> SorvaneNozzle::plan_track(
    const language::AuthoredTrack& track) const {
    // A track without a route is planned as "vi", so the loop runs at least once and refused has
    // an entry whenever the final error is reached.
    const std::vector<std::string> route =
        track.language_route.empty() ? std::vector<std::string>{"vi"} : track.language_route;
    std::vector<std::string> refused;
    for (const std::string& language : route) {
        // The module gets a copy whose route holds just this language, which leaves the caller's
        // track alone and lets the answer be checked against a single-entry route.
        language::AuthoredTrack attempt = track;
        attempt.language_route = {language};
        plugin::PluginRequest::Plan request;
        request.config = parameters;
        request.track = language::to_json_value(attempt);

        auto answer = invoke_plugin(plugin::PluginRequest(std::move(request)));
        std::expected<plugin::LanguageResult, PlanError> result =
            answer ? language_result(std::move(*answer), "plan")
                   : std::unexpected(std::move(answer.error()));
        if (!result) {
            if (result.error().kind == PlanError::Kind::UnsupportedRoute) {
                refused.push_back(language);
                continue;
            }
            return std::unexpected(std::move(result.error()));
        }
        VELMORA_TRY(language::PhonePlan plan,
                    read_result<language::PhonePlan>(result->phone_plan, "plan"));
        if (language::ValidationResult valid = plan.validate(); !valid) {
            return std::unexpected(
                PlanError::other(fmt::format("Sorvane phone plan: {}", valid.error().display())));
        }
        const language::ModuleProvenance& got = plan.provenance;
        // The plan must name the track and the one-language route that were sent, and the protocol
        // of the manifest. This has to come before the provenance is overwritten below, or the
        // comparison would prove nothing.
        if (plan.track_id != track.track_id || got.protocol != manifest.protocol ||
            got.selected_language != language || got.route != std::vector<std::string>{language}) {
            return std::unexpected(PlanError::other(
                "Sorvane phone-plan provenance does not match the request manifest"));
        }
        // Identity is taken from this nozzle's manifest rather than from the plan, and the route
        // becomes the full requested one. With route {"a", "b"} and "a" refused, the module
        // reports {"b"}, but the returned plan carries {"a", "b"} with "b" selected.
        plan.provenance.module_id = manifest.module_id;
        plan.provenance.module_version = manifest.module_version;
        plan.provenance.bundle_hash = manifest.bundle_hash;
        plan.provenance.route = route;
        plan.provenance.selected_language = language;
        return plan;
    }
    return std::unexpected(PlanError::unsupported_route(
        fmt::format("no Sorvane module supports route {}", fmt::join(refused, ", "))));
}

// Sends the plan and the timing edits in one request and checks the returned score against that
// same plan. There is no route loop here, so an unsupported-route refusal goes straight to the
// caller.
std::expected<language::EngineScore, PlanError> SorvaneNozzle::finalize(
    const language::PhonePlan& plan, const std::vector<language::TimingEdit>& edits) const {
    plugin::PluginRequest::Finalize request;
    request.config = parameters;
    request.plan = language::to_json_value(plan);
    request.timing_edits.reserve(edits.size());
    for (const language::TimingEdit& edit : edits) {
        request.timing_edits.push_back({edit.phone_id, edit.boundary_offset_100ns});
    }
    VELMORA_TRY(plugin::PluginResponse answer,
                invoke_plugin(plugin::PluginRequest(std::move(request))));
    VELMORA_TRY(plugin::LanguageResult result, language_result(std::move(answer), "finalize"));
    VELMORA_TRY(language::EngineScore score,
                read_result<language::EngineScore>(result.engine_score, "finalize"));
    if (language::ValidationResult valid = score.validate_against(plan); !valid) {
        return std::unexpected(
            PlanError::other(fmt::format("Sorvane engine score: {}", valid.error().display())));
    }
    return score;
}

}  // namespace velmora::surface
