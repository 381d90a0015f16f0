/*
 * Turns post-pitch settings or a track definition into an ordered list of hooks, runs them over an
 * F0 curve and derives a cache key from them. Settings are validated while the hooks are built,
 * then sort_chain fixes the order that the run, the logs and the cache key share. run_post_pitch
 * hands the same f0 span to one hook after another, so a later hook works on what an earlier one
 * wrote. resolve logs the chain it built, while check_post_pitch_definition builds a chain only to
 * validate it and leaves those log lines out.
 */
#include "quorvantel/hooks/chain.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "quorvantel/hooks/arithmetic.hpp"
#include "quorvantel/hooks/pitch_expression.hpp"
#include "quorvantel/hooks/pitch_influence.hpp"
#include "quorvantel/hooks/post_pitch_config.hpp"
#include "quorvantel/hooks/vietnamese_tone.hpp"
#include "velmora/base/duration_text.hpp"
#include "velmora/base/log.hpp"
#include "velmora/plugin/cache_key.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::hooks {
namespace {

namespace vb = velmora::base;
using Chain = std::vector<std::unique_ptr<Plugin>>;

constexpr std::string_view kArrow = " \u2192 ";

bool enabled(vb::LogLevel level) {
    return vb::log_enabled(level, kLogTarget);
}

void log(vb::LogLevel level, std::string_view message, std::initializer_list<vb::LogField> fields) {
    vb::log_event(level, kLogTarget, message, fields);
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            out += separator;
        }
        out += parts[i];
    }
    return out;
}

// The hooks the settings ask for, validated and sorted; logs nothing.
std::expected<Chain, error::Error> build_chain(const PostPitchSettings& s) {
    Chain chain;
    // An amount at or below kEps drops the hook before its policy is looked at, so validate() runs
    // only for a policy that is about to be used.
    if (s.influence_policy != nullptr && s.influence_amount > kEps) {
        if (!std::isfinite(s.influence_amount) || s.influence_amount > 1.0f) {
            return std::unexpected(hook_error("pitch influence amount must be between 0 and 1"));
        }
        if (auto valid = s.influence_policy->validate(); !valid) {
            return std::unexpected(hook_error(valid.error().display()));
        }
        chain.push_back(
            std::make_unique<PitchInfluencePlugin>(*s.influence_policy, s.influence_amount));
    }
    if (s.tone_weight) {
        const float weight = *s.tone_weight;
        if (!std::isfinite(weight) || weight < 0.0f || weight > 1.0f) {
            return std::unexpected(hook_error("Vietnamese tone weight must be between 0 and 1"));
        }
        if (!s.tone_shape.is_valid()) {
            return std::unexpected(hook_error(
                "Vietnamese tone shape has invalid attack, release, plateau, or easing"));
        }
        // The range and shape checks have already run, so a weight of 0 with an invalid shape is
        // still an error, while a weight of 0 with a valid shape just adds no hook.
        if (weight > kEps) {
            chain.push_back(std::make_unique<VietnameseTonePlugin>(s.tone_shape, weight));
        }
    }
    if (s.expression_plan != nullptr) {
        chain.push_back(std::make_unique<PitchExpressionPlugin>(*s.expression_plan));
    }
    // The push order above does not decide the run order; a hook's order() and id() do.
    sort_chain(chain);
    return chain;
}

void log_resolved(const PostPitchSettings& s, const Chain& chain) {
    // Layers add no steps to the chain and are only named in the log, split by their enabled flag.
    // This part stays ahead of the debug check below because the enabled ones are a warning, which
    // must appear even when debug logging is off.
    if (s.plugin_layers != nullptr) {
        std::vector<std::string> disabled;
        std::vector<std::string> missing;
        for (const auto& layer : *s.plugin_layers) {
            (layer.enabled ? missing : disabled).push_back(layer.package_id);
        }
        if (!disabled.empty()) {
            log(vb::LogLevel::Debug, "post-pitch layers disabled (params kept)",
                {{"disabled", join(disabled, ",")}});
        }
        if (!missing.empty()) {
            log(vb::LogLevel::Warn, "post-pitch layers enabled but package not discovered on disk",
                {{"missing", join(missing, ",")}});
        }
    }
    // The step texts need a cache_config() call and a formatted string per hook, which would be
    // wasted work with debug logging off.
    if (!enabled(vb::LogLevel::Debug)) {
        return;
    }
    std::vector<std::string> steps;
    steps.reserve(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const Plugin& p = *chain[i];
        steps.push_back(fmt::format("{}:{}[{}]@{} order={} params={}", i, p.id(), p.kind(),
                                    p.version(), p.order(), compact_params(p.cache_config())));
    }
    log(vb::LogLevel::Debug, "post-pitch FX chain resolved",
        {{"steps", chain.size()},
         {"layer_mode", s.plugin_layers != nullptr},
         {"frames_hint", "select_f0"},
         {"chain", join(steps, kArrow)}});
}

double milliseconds(std::chrono::steady_clock::duration elapsed) {
    if (elapsed < std::chrono::steady_clock::duration::zero()) {
        return 0.0;
    }
    // Whole seconds and leftover nanoseconds are converted separately and then added: 1.5 s gives
    // 1 + 500000000 / 1e9 = 1.5, times 1000 = 1500 ms.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - seconds);
    return (static_cast<double>(seconds.count()) + static_cast<double>(nanos.count()) / 1e9) *
           1000.0;
}

bool has_expression(const velmora::track::VocalTrackDefinition& def) {
    return def.pitch_expression && !def.pitch_expression->empty();
}

}  // namespace

// Sorts by order() first and by id() among equals. The sort is stable, so two hooks that share
// both keep the sequence in which they were added. Entries must not be null, since the comparison
// dereferences them.
void sort_chain(std::vector<std::unique_ptr<Plugin>>& chain) {
    std::stable_sort(chain.begin(), chain.end(), [](const auto& a, const auto& b) {
        if (a->order() != b->order()) {
            return a->order() < b->order();
        }
        return a->id() < b->id();
    });
}

std::expected<PluginRuntime, error::Error> PluginRuntime::resolve(const PostPitchSettings& s) {
    auto chain = build_chain(s);
    if (!chain) {
        return std::unexpected(std::move(chain.error()));
    }
    log_resolved(s, *chain);
    return PluginRuntime(std::move(*chain));
}

// Takes hooks as they are: they are sorted, but the settings checks and the resolve log are
// bypassed, so the caller answers for their parameters.
PluginRuntime PluginRuntime::from_plugins(std::vector<std::unique_ptr<Plugin>> plugins) {
    sort_chain(plugins);
    return PluginRuntime(std::move(plugins));
}

// Edits f0 in place and keeps no copy. When a hook fails, the chain stops there, the changes of
// earlier hooks stay in f0 and the reports gathered so far are dropped, so a caller that needs the
// old curve after an error must save it first.
std::expected<std::vector<PluginReport>, error::Error> PluginRuntime::run_post_pitch(
    const PostPitchContext& context, std::span<float> f0) const {
    std::vector<std::string> ids;
    ids.reserve(plugins_.size());
    for (const auto& p : plugins_) {
        ids.emplace_back(p->id());
    }
    const std::string chain = join(ids, kArrow);
    const vb::EnteredLogSpan span("post_pitch_chain", {{"steps", plugins_.size()},
                                                       {"frames", f0.size()},
                                                       {"labels", context.labels.size()},
                                                       {"chain", chain}});
    if (enabled(vb::LogLevel::Debug)) {
        log(vb::LogLevel::Debug, "host calling post-pitch FX chain",
            {{"steps", plugins_.size()},
             {"frames", f0.size()},
             {"labels", context.labels.size()},
             {"score_f0", context.score_f0.size()},
             {"alignment", context.alignment.size()},
             {"chain", chain}});
    }

    std::vector<PluginReport> reports;
    reports.reserve(plugins_.size());
    std::uint64_t total = 0;
    const auto chain_start = std::chrono::steady_clock::now();
    for (std::size_t step = 0; step < plugins_.size(); ++step) {
        const Plugin& p = *plugins_[step];
        // Both texts are built even with debug logging off, because params also goes into the
        // failure and result lines and configuration into the report.
        std::string params = compact_params(p.cache_config());
        std::string configuration = p.configuration();
        if (enabled(vb::LogLevel::Debug)) {
            log(vb::LogLevel::Debug, "host \u2192 plugin postPitch",
                {{"step", step},
                 {"id", p.id()},
                 {"kind", p.kind()},
                 {"name", p.name()},
                 {"version", p.version()},
                 {"order", p.order()},
                 {"params", params},
                 {"configuration", configuration},
                 {"frames", f0.size()}});
        }
        // The clock is read right around the call, so the time spent on formatting and logging is
        // not charged to the hook.
        const auto start = std::chrono::steady_clock::now();
        auto affected = p.post_pitch(context, f0);
        const double elapsed = milliseconds(std::chrono::steady_clock::now() - start);
        if (!affected) {
            log(vb::LogLevel::Warn, "plugin postPitch failed",
                {{"step", step},
                 {"id", p.id()},
                 {"kind", p.kind()},
                 {"params", params},
                 {"error", affected.error().display()}});
            return std::unexpected(std::move(affected.error()));
        }
        if (enabled(vb::LogLevel::Info)) {
            log(vb::LogLevel::Info, "plugin \u2192 host postPitch result",
                {{"step", step},
                 {"id", p.id()},
                 {"kind", p.kind()},
                 {"affected_frames", *affected},
                 {"elapsed_ms", vb::ms_text(elapsed)},
                 {"params", params}});
        }
        total += *affected;
        // configuration is moved from here, after its last use in the debug line, so code added
        // below must not read it.
        reports.push_back({std::string(p.id()), p.kind(), std::string(p.name()), p.order(),
                           std::string(p.version()), std::move(configuration), *affected, elapsed});
    }
    if (enabled(vb::LogLevel::Debug)) {
        log(vb::LogLevel::Debug, "post-pitch FX chain finished",
            {{"steps", reports.size()},
             {"total_affected_frames", total},
             {"elapsed_ms",
              vb::ms_text(milliseconds(std::chrono::steady_clock::now() - chain_start))},
             {"chain", chain}});
    }
    return reports;
}

// Fragments are gathered in chain order. Thanks to sort_chain, that order does not depend on how
// the hooks were added unless two of them share both order and id.
std::string PluginRuntime::cache_key() const {
    std::vector<std::string> fragments;
    fragments.reserve(plugins_.size());
    for (const auto& p : plugins_) {
        fragments.push_back(
            velmora::plugin::plugin_cache_fragment(p->id(), p->version(), p->cache_config()));
    }
    return velmora::plugin::plugins_cache_key(fragments);
}

std::string post_pitch_cache_key_from_definition(const velmora::track::VocalTrackDefinition& def) {
    std::optional<PitchExpressionPlan> plan;
    if (has_expression(def)) {
        // A parse error is swallowed here and the key is then built as if the track had no pitch
        // expression; check_post_pitch_definition is the call that returns the error.
        if (auto parsed = PitchExpressionPlan::parse(*def.pitch_expression)) {
            plan = std::move(*parsed);
        }
    }
    const PostPitchConfig config = PostPitchConfig::from_definition(def, OutOfRange::Keep);
    // The settings get a pointer to plan, which is why plan is declared outside the if block: it
    // has to stay alive while the chain is built. Settings that fail validation end in an empty
    // string instead of a key.
    const auto chain = PluginRuntime::resolve(config.settings(plan ? &*plan : nullptr));
    return chain ? chain->cache_key() : std::string();
}

// Returns the first problem found: the expression text is parsed before the settings are checked,
// and build_chain then checks pitch influence before Vietnamese tone.
std::expected<void, error::Error> check_post_pitch_definition(
    const velmora::track::VocalTrackDefinition& def) {
    std::optional<PitchExpressionPlan> plan;
    if (has_expression(def)) {
        auto parsed = PitchExpressionPlan::parse(*def.pitch_expression);
        if (!parsed) {
            return std::unexpected(std::move(parsed.error()));
        }
        plan = std::move(*parsed);
    }
    const PostPitchConfig config = PostPitchConfig::from_definition(def, OutOfRange::Keep);
    const auto chain = build_chain(config.settings(plan ? &*plan : nullptr));
    if (!chain) {
        return std::unexpected(chain.error());
    }
    return {};
}

}  // namespace quorvantel::hooks
