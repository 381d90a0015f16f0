/*
 * Builds a fixed plugins state in memory and hands it to the shell's plugins window on each draw.
 * fixture() runs once per scene, as the initialiser of `state`, and makes its packages through
 * record(); draw() then passes the same `state` and `open` every time.
 */
#pragma once

// The gallery's "Plugins" window: an enabled hook with a measured time and
// a note, a disabled package, and two loader diagnostics. Nothing is loaded
// or fetched: the state counts as loaded, and the buttons are not pressed.

#include <string>

#include "velmora/app_state/plugins_ui_state.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/platform/launcher.hpp"
#include "velmora/plugins_dialog/update_service.hpp"
#include "velmora/shell/plugins.hpp"

struct PluginsScene {
    velmora::app_state::PluginsUiState state = fixture();
    // The diagnostics in fixture() spell out this data folder by hand, so change them together.
    velmora::paths::AppPaths paths =
        velmora::paths::AppPaths::portable("/opt/velmora", "/opt/velmora/data");
    // Keyed by the id of the enabled record; the update note in fixture() uses the same key.
    velmora::plugins_dialog::HookTimings timings{{"pitch.smooth", 3.25}};
    bool open = true;

    void draw(velmora::platform::Launcher& launcher) {
        const velmora::shell::PluginsWindowInputs inputs{
            paths, timings, velmora::plugins_dialog::live_update_service(), launcher};
        (void)velmora::shell::show_plugins_window(open, state, inputs);
    }

    // Id and version go into both the manifest and the description, so the two agree.
    static velmora::plugins::store::PluginRecord record(const std::string& id,
                                                        const std::string& name, bool enabled) {
        velmora::plugins::store::PluginRecord r;
        r.manifest.id = id;
        r.manifest.version = "1.2.0";
        // The `.invalid` domain is reserved and never resolves, so a fetch could reach no real
        // host.
        r.manifest.update = velmora::plugin::PluginUpdate{
            .metadata_url = "https://example.invalid/" + id + ".toml"};
        r.describe.id = id;
        r.describe.name = name;
        r.describe.version = "1.2.0";
        r.enabled = enabled;
        r.status = enabled ? "ready" : "disabled";
        return r;
    }

    static velmora::app_state::PluginsUiState fixture() {
        velmora::app_state::PluginsUiState s;
        s.loaded = true;
        s.status = velmora::app_state::loader_status(2);
        s.registry.records = {record("pitch.smooth", "Smooth pitch", true),
                              record("pitch.wobble", "Wobble", false)};
        // The left-hand version repeats the one record() sets.
        s.update_notes["pitch.smooth"] = "update available: 1.2.0 → 1.3.0";
        // Indexing does not grow the list, so it is sized before the messages are filled in.
        s.registry.diagnostics.resize(2);
        s.registry.diagnostics[0].message =
            "hash mismatch for plugin `pitch.broken` at /opt/velmora/data/plugins/pitch.broken";
        s.registry.diagnostics[1].message =
            "read plugin directory entry under /opt/velmora/data/plugins: permission denied";
        return s;
    }
};
