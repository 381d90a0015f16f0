/*
 * Builds a SorvaneNozzle around one resolved language plugin and runs that plugin's script in
 * QuickJS. The discover functions lead to from_resolved, which moves the plugin's parts in, asks
 * the module to describe itself and refuses it if its id, role or tag does not fit. Requests,
 * including those of plan_track and finalize, go through invoke_plugin, which opens a new guest
 * session for the call. Answers of the wrong kind become a PlanError in
 * unexpected_plugin_response.
 */
#include "velmora/surface/sorvane_nozzle.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <utility>

#include "velmora/base/try.hpp"
#include "velmora/plugin/roles.hpp"
#include "velmora/plugins/host/guest_session.hpp"
#include "velmora/plugins/host/host_prelude.hpp"
#include "velmora/plugins/host/profile.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/surface/language_tag.hpp"

namespace velmora::surface {

namespace {

namespace store = plugins::store;
namespace host = plugins::host;

}  // namespace

std::expected<SorvaneNozzle, PlanError> SorvaneNozzle::discover_for_language(
    const std::filesystem::path& plugins_dir, const score::LanguageId& language) {
    VELMORA_TRY(ResolvedPlugin resolved,
                resolve_for_language(store::load_registry(plugins_dir), language));
    return from_resolved(std::move(resolved));
}

std::expected<SorvaneNozzle, PlanError> SorvaneNozzle::discover_for_plugin(
    const std::filesystem::path& plugins_dir, std::string_view plugin_id) {
    VELMORA_TRY(ResolvedPlugin resolved,
                resolve_for_plugin(store::load_registry(plugins_dir), plugin_id));
    return from_resolved(std::move(resolved));
}

std::expected<SorvaneNozzle, PlanError> SorvaneNozzle::discover_with_paths_for_language(
    const paths::AppPaths& paths, const score::LanguageId& language) {
    return discover_for_language(paths.plugins_dir(), language);
}

std::expected<SorvaneNozzle, PlanError> SorvaneNozzle::discover_with_paths_for_plugin(
    const paths::AppPaths& paths, std::string_view plugin_id) {
    return discover_for_plugin(paths.plugins_dir(), plugin_id);
}

std::expected<SorvaneNozzle, PlanError> SorvaneNozzle::discover_for_language(
    const score::LanguageId& language) {
    return discover_with_paths_for_language(paths::AppPaths::discover(), language);
}

std::expected<SorvaneNozzle, PlanError> SorvaneNozzle::discover_for_plugin(
    std::string_view plugin_id) {
    return discover_with_paths_for_plugin(paths::AppPaths::discover(), plugin_id);
}

// The fields are filled before describe is called because invoke_plugin works from source,
// entry_path, plugin_id and files. A nozzle that fails a check is not returned, so callers get one
// whose described id equals the package id, whose role is Language and whose id carries a tag.
std::expected<SorvaneNozzle, PlanError> SorvaneNozzle::from_resolved(ResolvedPlugin resolved) {
    SorvaneNozzle nozzle;
    nozzle.source = std::move(resolved.source);
    nozzle.manifest = std::move(resolved.manifest);
    nozzle.entry_path = std::move(resolved.entry_path);
    nozzle.plugin_id = std::move(resolved.plugin_id);
    nozzle.files = std::move(resolved.files);

    VELMORA_TRY(plugin::PluginDescribe described, nozzle.describe());
    if (described.id != nozzle.plugin_id) {
        return std::unexpected(PlanError::other(
            fmt::format("language plugin manifest id {} does not match describe id {}",
                        nozzle.plugin_id, described.id)));
    }
    if (described.role != plugin::PackageRole::Language) {
        return std::unexpected(
            PlanError::other(fmt::format("language plugin {} described role={}, expected language",
                                         nozzle.plugin_id, plugin::text(described.role))));
    }
    // The id is known to be equal by now, but the described version may differ from the package
    // manifest's and wins here. plan_track stamps both onto its plans.
    nozzle.manifest.module_id = std::move(described.id);
    nozzle.manifest.module_version = std::move(described.version);
    // By the pattern in the message below, an id such as lang.vi.demo gives the tag vi, which
    // becomes the single entry in languages.
    const std::optional<std::string_view> tag = language_tag(nozzle.plugin_id);
    if (!tag) {
        return std::unexpected(PlanError::other(
            fmt::format("language plugin id {} must follow lang.<tag>.*", nozzle.plugin_id)));
    }
    nozzle.languages = {score::LanguageId::from(*tag)};
    return nozzle;
}

// The answer is not kept, so plugin_controls and timing_ux_options run the plugin's script again
// on each call.
std::expected<plugin::PluginDescribe, PlanError> SorvaneNozzle::describe() const {
    VELMORA_TRY(plugin::PluginResponse answer, invoke_plugin(plugin::PluginRequest::describe()));
    if (auto* described = std::get_if<plugin::PluginDescribe>(&answer)) {
        return std::move(*described);
    }
    return std::unexpected(unexpected_plugin_response("describe", answer));
}

std::expected<std::vector<plugin::PluginControl>, PlanError> SorvaneNozzle::plugin_controls()
    const {
    VELMORA_TRY(plugin::PluginDescribe described, describe());
    return std::move(described.controls);
}

// Starts from the default toggle and lets the showPhoneSplits control override it field by field.
// A plugin without that control gets the defaults, whereas a failed describe is returned as an
// error. If the key occurs twice, the later control wins for the fields it supplies.
std::expected<TimingUxOptions, PlanError> SorvaneNozzle::timing_ux_options() const {
    TimingUxToggle toggle = TimingUxToggle::defaults();
    VELMORA_TRY(const plugin::PluginDescribe described, describe());
    for (const plugin::PluginControl& control : described.controls) {
        if (control.key != "showPhoneSplits") {
            continue;
        }
        if (!control.label.empty()) {
            toggle.label = control.label;
        }
        if (control.help) {
            toggle.description = *control.help;
        }
        // A control of another type, or a value that does not read as a bool, leaves the earlier
        // default in place.
        if (control.control_type == plugin::PluginControlType::Boolean) {
            if (const std::optional<bool> on = control.default_value.as_bool()) {
                toggle.default_value = *on;
            }
        }
    }
    return TimingUxOptions{std::move(toggle)};
}

// Carries one request from serialised text to parsed answer. The source is evaluated before
// find_invoke looks for the function in the same context, and globals the script sets do not carry
// over to the next request because the session ends with the call.
std::expected<plugin::PluginResponse, PlanError> SorvaneNozzle::invoke_plugin(
    const plugin::PluginRequest& request) const {
    auto text = plugin::serialize_request(request);
    if (!text) {
        return std::unexpected(PlanError::other("plugin request: " + text.error().display()));
    }
    const auto guest_run = [this](const plugins::GuestError& error) {
        return PlanError::other(
            fmt::format("plugin QuickJS runtime ({}): {}", entry_path, error.message_or_binding()));
    };
    // Declared outside the block so that the text outlives the session, which is gone before
    // parsing starts. Inside, guest_files and setup come ahead of session and are thus destroyed
    // after it.
    std::string answer;
    {
        const std::array<plugins::files::GuestFilesEntry, 1> guest_files{
            plugins::files::GuestFilesEntry{plugin_id, files}};
        const host::SessionSetup setup{{}, host::host_prelude(), guest_files};
        auto session = host::GuestSession::open(
            host::Profile::language_module(memory_limit, call_timeout), setup);
        if (!session) {
            const host::SetupFailure& failure = session.error();
            // Failing to create the runtime or the context is reported by step name, without the
            // plugin's path; other setup failures are worded like errors from the script. The
            // match is on the step's text, so renaming a step in the host changes which message
            // appears.
            if (failure.step == "create QuickJS runtime" ||
                failure.step == "create QuickJS context") {
                return std::unexpected(
                    PlanError::other(fmt::format("{}: {}", failure.step, failure.error.display())));
            }
            return std::unexpected(guest_run(failure.error));
        }
        if (auto evaluated = session->eval(source); !evaluated) {
            return std::unexpected(guest_run(evaluated.error()));
        }
        auto invoke = host::find_invoke(session->context());
        if (!invoke) {
            return std::unexpected(guest_run(invoke.error()));
        }
        auto called = session->invoke(*invoke, *text);
        if (!called) {
            return std::unexpected(guest_run(called.error()));
        }
        answer = std::move(*called);
    }
    auto response = plugin::parse_response(answer);
    if (!response) {
        return std::unexpected(PlanError::other("plugin response: " + response.error().display()));
    }
    return std::move(*response);
}

// Meant for an answer that is not the kind the operation expected. The module's error code picks
// the PlanError kind, and that kind steers the caller: "unsupported" lets plan_track try the next
// language, while "bad_protocol" stops it. An answer that carries no error, such as a describe
// result for a plan request, is reported through its debug text.
PlanError unexpected_plugin_response(std::string_view operation,
                                     const plugin::PluginResponse& answer) {
    if (const plugin::PluginError* refused = answer.error()) {
        const std::string& code = refused->error.code;
        const std::string& message = refused->error.message;
        if (code == "unsupported" || code == "unsupported_op") {
            return PlanError::unsupported_route(message);
        }
        if (code == "bad_protocol" || code == "incompatible_schema") {
            return PlanError::incompatible_schema(message);
        }
        return PlanError::other(
            fmt::format("language plugin {}: {} \u2014 {}", operation, code, message));
    }
    return PlanError::other(fmt::format("language plugin {}: unexpected response {}", operation,
                                        plugin::debug_text(answer)));
}

}  // namespace velmora::surface
