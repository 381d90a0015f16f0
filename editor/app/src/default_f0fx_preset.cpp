/*
 * Reads the default preset file and applies it to casts. The plugin attribute rows become a
 * catalog, which is needed both to read the preset and to apply it. The loaded preset is kept, so
 * apply_default_f0fxp can put it on a single channel later.
 */
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "velmora/app/velmora_app.hpp"
#include "velmora/f0fxp/preset_file.hpp"

namespace velmora::app {

f0fxp::F0FxCatalog VelmoraApp::f0fx_catalog(std::span<const app_state::PluginAttributeRow> rows) {
    std::vector<f0fxp::F0FxControlRow> controls;
    controls.reserve(rows.size());
    for (const app_state::PluginAttributeRow& row : rows) {
        controls.push_back(
            f0fxp::F0FxControlRow{row.package_id, row.post_pitch_package, row.control});
    }
    return f0fxp::catalog_from_rows(controls);
}

void VelmoraApp::apply_default_f0fxp(score::MidiChannel channel) {
    // Without a loaded preset this returns before make_document_unique, so the document is left
    // alone.
    if (!default_f0fx_preset) {
        return;
    }
    const f0fxp::F0FxCatalog catalog = f0fx_catalog(plugin_attributes);
    default_f0fx_preset->apply_to_cast(make_document_unique().cast_mut(channel), catalog);
}

// The preset in the profiles folder, read through the strict reader. The
// demo song (no project file) takes it on every channel that has a note; an
// opened project keeps its casts.
void VelmoraApp::load_default_f0fx_preset(const paths::AppPaths& paths) {
    const f0fxp::F0FxCatalog catalog = f0fx_catalog(plugin_attributes);
    const std::filesystem::path path = paths.default_f0fxp_path();
    std::error_code ec;
    // The error_code overload does not throw; a missing or unreachable file ends the load
    // silently, while one that fails to parse leaves a warning.
    if (!std::filesystem::is_regular_file(path, ec)) {
        return;
    }
    auto preset = f0fxp::read_preset(path, catalog);
    if (!preset) {
        status = "Default F0 FX preset ignored: " + preset.error().display();
        warnings.push_back(status);
        return;
    }
    if (!project_path) {
        std::set<score::MidiChannel> channels;
        for (const score::Note& note : document->notes) {
            channels.insert(note.channel);
        }
        // A document without notes has no channel to change, so it is not made unique for nothing.
        if (!channels.empty()) {
            score::ScoreDocument& doc = make_document_unique();
            for (const score::MidiChannel channel : channels) {
                preset->apply_to_cast(doc.cast_mut(channel), catalog);
            }
        }
    }
    // Moved last, since the loop above still applies it.
    default_f0fx_preset = std::move(*preset);
}

}  // namespace velmora::app
