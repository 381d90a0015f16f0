#pragma once

// Package records, packages on disk and a stand-in publisher for the
// plugins window's tests.

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmora/plugin/manifest.hpp"
#include "velmora/plugins/store/plugin_record.hpp"
#include "velmora/plugins/store/plugin_registry.hpp"
#include "velmora/plugins_dialog/update_service.hpp"

namespace velmora::plugins_dialog::testing {

// A record as the loader leaves it: manifest and describe id `id`, name
// "Name {id}", version "1.0.0", with an enabled [update] block when asked.
inline plugins::store::PluginRecord record(std::string_view id, bool enabled,
                                           std::string_view status,
                                           plugin::PackageRole role = plugin::PackageRole::Hook,
                                           bool with_update = true) {
    plugins::store::PluginRecord r;
    r.manifest.id = std::string(id);
    r.manifest.version = "1.0.0";
    r.manifest.role = role;
    if (with_update) {
        r.manifest.update =
            plugin::PluginUpdate{.metadata_url = "http://127.0.0.1:1/" + std::string(id) + ".toml",
                                 .entry_url = std::nullopt,
                                 .enabled = true};
    }
    r.describe.id = std::string(id);
    r.describe.name = "Name " + std::string(id);
    r.describe.version = "1.0.0";
    r.describe.role = role;
    r.status = std::string(status);
    r.enabled = enabled;
    return r;
}

// An entry script whose every answer is the describe answer of `id`.
inline std::string describing(std::string_view id, std::string_view version = "1.0.0") {
    return "globalThis.__velmoraInvoke = (request) => JSON.stringify({protocol: "
           "'velmora.plugin/v1', id: '" +
           std::string(id) + "', version: '" + std::string(version) + "', name: 'Named " +
           std::string(id) + "', role: 'hook'});\n";
}

// The publisher as the test sets it up: per package id the check's answer,
// and one answer for every install; every call is logged.
class FakeUpdateService final : public UpdateService {
  public:
    using Check = std::expected<plugins::update::UpdateCheck, plugins::update::UpdateError>;
    std::map<std::string, Check, std::less<>> checks;
    std::expected<void, plugins::update::UpdateError> apply_result;
    plugins::store::PluginRegistry next_registry;

    std::vector<std::string> checked;  // the manifest ids, in call order
    std::vector<std::pair<std::filesystem::path, plugins::update::UpdateCheck>> applied;
    int loads = 0;

    // A check of `id` that finds `remote_version` against the local 1.0.0.
    void answer(std::string_view id, std::string_view remote_version, bool available) {
        plugins::update::UpdateCheck check;
        check.local.id = std::string(id);
        check.local.version = "1.0.0";
        check.remote.id = std::string(id);
        check.remote.version = std::string(remote_version);
        check.remote.sha256 = std::string(64, 'c');
        check.entry_url = "http://127.0.0.1:1/entry.js";
        check.available = available;
        checks.insert_or_assign(std::string(id), check);
    }

    Check check_update(const plugin::PluginManifest& manifest) override {
        checked.push_back(manifest.id);
        const auto it = checks.find(manifest.id);
        if (it == checks.end()) {
            return std::unexpected(plugins::update::UpdateError(
                plugins::update::UpdateError::Http{"http://127.0.0.1:1/", "no answer set"}));
        }
        Check check = it->second;
        if (check) {
            check->local = manifest;
        }
        return check;
    }
    std::expected<void, plugins::update::UpdateError> apply_update(
        const std::filesystem::path& dir, const plugins::update::UpdateCheck& check) override {
        applied.emplace_back(dir, check);
        return apply_result;
    }
    plugins::store::PluginRegistry load_registry(const paths::AppPaths& /*paths*/) override {
        ++loads;
        return next_registry;
    }
};

}  // namespace velmora::plugins_dialog::testing
