/*
 * Keeps which packages are switched on or off, as an `enabled` table from package id to boolean in
 * state.toml inside the plugins folder. Loading never fails: a file that cannot be used gives an
 * empty state. Saving does report its errors. The AppPaths overloads and save_state only forward
 * to the members that take a folder.
 */
#include "velmora/plugins/store/plugin_state_file.hpp"

#include <utility>

#include "velmora/base/fs.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/toml/read.hpp"
#include "velmora/toml/write.hpp"

namespace velmora::plugins::store {

namespace fs = std::filesystem;

namespace {

// The `enabled` table of a document when it reads whole as id to boolean.
json::Result<std::map<std::string, bool>> read_enabled(json::Decoder& root) {
    std::map<std::string, bool> enabled;
    if (auto begun = root.begin_object("a table"); !begun) {
        return std::unexpected(std::move(begun.error()));
    }
    for (;;) {
        VELMORA_TRY(std::optional<std::string_view> key, root.next_key());
        // The end of the root table is the one successful way out, so a document without an
        // `enabled` table gives an empty map.
        if (!key) {
            return enabled;
        }
        if (*key != "enabled") {
            VELMORA_TRY_VOID(root.skip());
            continue;
        }
        VELMORA_TRY_VOID(root.begin_object("a table of package ids"));
        for (;;) {
            VELMORA_TRY(std::optional<std::string_view> id, root.next_key());
            if (!id) {
                break;
            }
            // The key is only a view, so it is copied before the decoder reads on to the value.
            std::string owned(*id);
            // A single value that is not a boolean fails the whole read, and load then drops the
            // other ids along with it.
            VELMORA_TRY(bool value, json::read_bool(root));
            enabled.insert_or_assign(std::move(owned), value);
        }
    }
}

}  // namespace

fs::path PluginStateFile::path(const fs::path& plugins_dir) {
    return plugins_dir / "state.toml";
}

PluginStateFile PluginStateFile::load(const fs::path& plugins_dir) {
    auto text = base::read_file(path(plugins_dir), kMaxStateFileBytes);
    // With an empty state, load_package finds no choice for a package and falls back to its
    // manifest's enabled_by_default.
    if (!text || !base::is_valid_utf8(*text)) {
        return {};
    }
    auto reader = toml::Reader::parse(*text);
    if (!reader) {
        return {};
    }
    auto enabled = read_enabled(reader->root());
    if (!enabled) {
        return {};
    }
    return PluginStateFile{std::move(*enabled)};
}

std::string PluginStateFile::text() const {
    // Only the `enabled` table is written, so other keys that read_enabled skipped do not survive
    // a load followed by a save.
    toml::Table table;
    for (const auto& [id, value] : enabled) {
        table.insert(id, value);
    }
    toml::Table root;
    root.insert("enabled", std::move(table));
    return toml::write(root);
}

std::expected<void, StoreError> PluginStateFile::save(const fs::path& plugins_dir) const {
    std::error_code ec;
    // The folder may not exist at the first save; create_directories reports no error when it is
    // already there.
    fs::create_directories(plugins_dir, ec);
    if (ec) {
        return std::unexpected(StoreError::CreateFolder{plugins_dir, ec});
    }
    if (auto written = base::write_file_crash_safe(path(plugins_dir), text()); !written) {
        return std::unexpected(StoreError::WriteState{std::move(written.error())});
    }
    return {};
}

std::expected<void, StoreError> save_state(const fs::path& plugins_dir,
                                           const PluginStateFile& state) {
    return state.save(plugins_dir);
}

PluginStateFile PluginStateFile::load(const paths::AppPaths& app) {
    return load(app.plugins_dir());
}

std::expected<void, StoreError> PluginStateFile::save(const paths::AppPaths& app) const {
    return save(app.plugins_dir());
}

std::expected<void, StoreError> save_state(const paths::AppPaths& app,
                                           const PluginStateFile& state) {
    return state.save(app.plugins_dir());
}

}  // namespace velmora::plugins::store
