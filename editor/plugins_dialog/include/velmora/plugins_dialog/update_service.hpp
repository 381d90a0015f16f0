#pragma once

#include <expected>
#include <filesystem>

#include "velmora/paths/app_paths.hpp"
#include "velmora/plugin/manifest.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/plugins/update/plugin_update.hpp"
#include "velmora/plugins/update/update_error.hpp"

namespace velmora::plugins_dialog {

// What the plugins dialog asks of the network and the disk when it checks,
// installs and reloads: the plugin host's own calls, behind one seam so that
// tests can stand in for the publisher. The live service adds no rules of its
// own: the update client already holds the transport rules, the size caps and
// the time limit per request.
class UpdateService {
  public:
    UpdateService() = default;
    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;
    virtual ~UpdateService() = default;

    // plugins::update::check_update. Blocking.
    [[nodiscard]] virtual std::expected<plugins::update::UpdateCheck, plugins::update::UpdateError>
    check_update(const plugin::PluginManifest& manifest) = 0;
    // plugins::update::apply_update into the package folder `dir`. Blocking.
    [[nodiscard]] virtual std::expected<void, plugins::update::UpdateError> apply_update(
        const std::filesystem::path& dir, const plugins::update::UpdateCheck& check) = 0;
    // plugins::store::load_registry of the application's plugins folder.
    [[nodiscard]] virtual plugins::store::PluginRegistry load_registry(
        const paths::AppPaths& paths) = 0;
};

// The service over the plugin host's real calls; one for the whole process.
[[nodiscard]] UpdateService& live_update_service();

}  // namespace velmora::plugins_dialog
