/*
 * Rebuilds what the editor shows and uses of its plugins from the registry already loaded into the
 * plugins panel, so the registry must be loaded first. The active channel's cast decides the
 * language module, whose timing options and attribute rows come first; the enabled packages of
 * other roles add their rows after it. Layers of disabled packages are then switched off in the
 * document, and the plan, phone rows and sound are marked stale.
 */
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "velmora/app/language_module_reading.hpp"
#include "velmora/app/plugin_attributes.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/base/text.hpp"
#include "velmora/im_export/plugin_io_format.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "voice_channels.hpp"

namespace velmora::app {
namespace {

std::expected<surface::SorvaneNozzle, surface::PlanError> find_module(
    const paths::AppPaths& paths, const score::VocalCast& cast) {
    // The project names the module: only as the id of an installed, enabled
    // package whose entry passes its digest, never as a path.
    if (!base::is_blank(cast.language_plugin_id)) {
        return surface::SorvaneNozzle::discover_with_paths_for_plugin(paths,
                                                                      cast.language_plugin_id);
    }
    // The language is tried only for a blank id; a named module that fails returns its own error.
    return surface::SorvaneNozzle::discover_with_paths_for_language(paths, cast.language);
}

// Only enabled layers count: with none left to switch off, the caller need not touch the document
// at all.
bool has_layer_of(const score::ScoreDocument& doc, const std::set<std::string>& packages) {
    return std::ranges::any_of(doc.casts, [&](const score::VocalCast& cast) {
        return std::ranges::any_of(cast.plugin_layers, [&](const track::PluginLayer& layer) {
            return layer.enabled && packages.contains(layer.package_id);
        });
    });
}

}  // namespace

void VelmoraApp::reload_language_engine(const paths::AppPaths& paths) {
    const plugins::store::PluginRegistry& registry = panels.plugins_ui.registry;

    language_modules.clear();
    for (const plugins::store::PluginRecord& record : plugins::store::language_plugins(registry)) {
        const std::string& id = record.manifest.id;
        // The id stands in when the package describes itself without a name.
        language_modules.emplace_back(id, record.describe.name.empty() ? id : record.describe.name);
    }

    const score::VocalCast cast = cast_at(*document, document->active_channel);
    std::vector<app_state::PluginAttributeRow> rows;
    // Holds the language module's id, so that its rows are not added a second time from the
    // registry.
    std::set<std::string> seen;
    pitch_influence_policy.reset();
    if (auto module = find_module(paths, cast)) {
        LanguageModuleReading reading = read_language_module(*module);
        timing_ux = std::move(reading.timing_ux);
        // Each reload puts the switch back to the module's default, whatever it was set to before.
        show_phone_splits = timing_ux.phone_splits.default_value;
        rows = std::move(reading.rows);
        seen.insert(std::move(reading.module_id));
        status = std::move(reading.status);
    } else {
        // Nothing another module computed stays on show.
        timing_ux = surface::TimingUxOptions{};
        // Replaced by an empty list rather than a null pointer, because fire_preview_deadlines
        // reads through it without a check.
        previews.phone_events = std::make_shared<const std::vector<sinsy::PhoneEvent>>();
        previews.phone_rows.clear();
        previews.engine_timing.reset();
        previews.engine_timing_track.reset();
        previews.f0_vis.reset();
        previews.f0_vis_track.reset();
        previews.pitch_vis_stale = false;
        const std::string message = module.error().display();
        warnings = {message};
        status = message;
        render_progress.push_target(settings::RenderLogLevel::Warn, std::nullopt, message,
                                    services_.platform.clock.steady_now());
    }

    std::set<std::string> disabled;
    for (const plugins::store::PluginRecord& record : registry.records) {
        // Language packages are left out altogether: their rows come from the module found above,
        // and a disabled one does not enter the set that switches layers off.
        if (record.describe.role == plugin::PackageRole::Language) {
            continue;
        }
        if (!record.enabled) {
            // Collected for the layers below; the timings shown for its hooks go as well, since it
            // no longer runs.
            disabled.insert(record.manifest.id);
            render_progress.hook_timings.erase(record.manifest.id);
            continue;
        }
        const plugin::PluginDescribe& described = record.describe;
        if (seen.contains(described.id)) {
            continue;
        }
        std::ranges::move(attributes_from_package(
                              described.id, described.name.empty() ? described.id : described.name,
                              described.controls, described.offers_post_pitch(),
                              record.manifest.enabled_by_default),
                          std::back_inserter(rows));
    }

    // A disabled package's layers stay in the casts, switched off, so that its
    // effect is skipped. Not an edit of the user's: no undo step, no unsaved mark.
    if (has_layer_of(*document, disabled)) {
        // The document is detached from snapshots shared with jobs or undo before the change, so
        // those keep their layers as they were. This method never switches a layer on again, even
        // when its package is enabled later.
        for (score::VocalCast& each : make_document_unique().casts) {
            for (track::PluginLayer& layer : each.plugin_layers) {
                if (disabled.contains(layer.package_id)) {
                    layer.enabled = false;
                }
            }
        }
    }

    plugin_attributes = std::move(rows);
    plugin_io_formats = im_export::discover_plugin_io_formats(registry.records);
    // Set after everything above is replaced, since the module, the layers or both may now give
    // another result.
    edit.plan_preview_stale = true;
    edit.phone_rows_stale = true;
    edit.sound_stale = true;
}

}  // namespace velmora::app
