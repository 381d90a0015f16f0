/*
 * Forwards each UpdateService call unchanged to the update client and the plugin store, so the
 * dialog code can run against a substitute service in tests.
 */
#include "velmora/plugins_dialog/update_service.hpp"

namespace velmora::plugins_dialog {

namespace {

class LiveUpdateService final : public UpdateService {
  public:
    std::expected<plugins::update::UpdateCheck, plugins::update::UpdateError> check_update(
        const plugin::PluginManifest& manifest) override {
        return plugins::update::check_update(manifest);
    }
    std::expected<void, plugins::update::UpdateError> apply_update(
        const std::filesystem::path& dir, const plugins::update::UpdateCheck& check) override {
        return plugins::update::apply_update(dir, check);
    }
    plugins::store::PluginRegistry load_registry(const paths::AppPaths& paths) override {
        return plugins::store::load_registry(paths);
    }
};

}  // namespace

UpdateService& live_update_service() {
    // Built on the first call and alive until exit, so callers may keep the reference; it holds no
    // fields.
    static LiveUpdateService service;
    return service;
}

}  // namespace velmora::plugins_dialog
