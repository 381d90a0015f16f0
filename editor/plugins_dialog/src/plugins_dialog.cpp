/*
 * Carries out the actions of the plugins window on PluginsUiState and builds the texts its rows
 * show. An action finds its record by manifest id, asks the UpdateService, and leaves its outcome
 * as a note and sometimes a digest under that id. Enable flags and hook times go by the describe
 * id instead, so the two ids must not be mixed up. A successful update replaces the whole
 * registry, which ends the life of any record pointer taken before it. PluginsFrame carries
 * changes and warnings back to the host.
 */
#include "velmora/plugins_dialog/plugins_dialog.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "velmora/base/fs.hpp"
#include "velmora/plugin/roles.hpp"

namespace velmora::plugins_dialog {

namespace {

using app_state::PluginsUiState;
using plugins::store::PluginRecord;

// Returns a pointer into the registry's records, good only until they are replaced. With duplicate
// ids the first record wins, and null means none matched.
const PluginRecord* find_record(const PluginsUiState& state, std::string_view id) {
    const auto& records = state.registry.records;
    const auto it = std::ranges::find(
        records, id, [](const PluginRecord& r) -> std::string_view { return r.manifest.id; });
    return it != records.end() ? &*it : nullptr;
}

void set_note(PluginsUiState& state, std::string_view id, std::string note) {
    state.update_notes.insert_or_assign(std::string(id), std::move(note));
}

// Only the two addresses count; a difference in any other field of the block does not lead to a
// warning.
bool same_addresses(const plugin::PluginUpdate& a, const plugin::PluginUpdate& b) {
    return a.metadata_url == b.metadata_url && a.entry_url == b.entry_url;
}

}  // namespace

std::string checked_status(std::size_t updates) {
    return fmt::format("Checked. {} update(s) available.", updates);
}

bool plain_folder_name(std::string_view id) {
    if (id.empty() || id == "." || id == "..") {
        return false;
    }
    return std::ranges::none_of(id, [](char c) {
        // char may be signed, and then a UTF-8 byte such as 0xC3 would be negative, count as below
        // 0x20 and rule out every non-ASCII name.
        const auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f;
    });
}

std::string folder_guard_note(std::string_view id) {
    return fmt::format("package id `{}` cannot name a folder; nothing was written", id);
}

void toggle(PluginsUiState& state, std::size_t index, bool enabled, const paths::AppPaths& paths,
            PluginsFrame& frame) {
    // An index past the end changes nothing and reports nothing to the frame.
    if (index >= state.registry.records.size()) {
        return;
    }
    PluginRecord& record = state.registry.records[index];
    record.enabled = enabled;
    state.registry.state.enabled.insert_or_assign(record.describe.id, enabled);
    // Not reported: the change holds in memory until the next load.
    (void)state.registry.state.save(paths);
    // Only the status text is held back here; the enabled flag has already been stored for such a
    // record too.
    if (record.status != plugins::store::status_hash_mismatch) {
        record.status = enabled ? plugins::store::status_ready : plugins::store::status_disabled;
    }
    frame.plugins_changed = true;
}

bool run_check(PluginsUiState& state, std::string_view id, UpdateService& service) {
    const PluginRecord* record = find_record(state, id);
    if (record == nullptr) {
        return false;
    }
    const auto check = service.check_update(record->manifest);
    const std::string key(id);
    if (!check) {
        // Each outcome without a new digest erases the old one, or the hover text would show the
        // hash of an earlier check beside the new note.
        state.update_digests.erase(key);
        set_note(state, id, check.error().display());
        return false;
    }
    if (!check->available) {
        state.update_digests.erase(key);
        set_note(state, id, "up to date");
        return false;
    }
    // A remote manifest may carry no hash; the update is still reported as available, just without
    // hover text.
    if (check->remote.sha256) {
        state.update_digests.insert_or_assign(key, *check->remote.sha256);
    } else {
        state.update_digests.erase(key);
    }
    set_note(state, id,
             fmt::format("update available: {} → {}", check->local.version, check->remote.version));
    return true;
}

void check_all(PluginsUiState& state, UpdateService& service) {
    // The ids are copied out first, so the checks do not hold references into the records while
    // they change the state.
    std::vector<std::string> ids;
    for (const PluginRecord& record : state.registry.records) {
        if (offers_updates(record)) {
            ids.push_back(record.manifest.id);
        }
    }
    std::size_t available = 0;
    for (const std::string& id : ids) {
        if (run_check(state, id, service)) {
            ++available;
        }
    }
    state.status = checked_status(available);
}

void run_update(PluginsUiState& state, std::string_view id, const paths::AppPaths& paths,
                UpdateService& service, PluginsFrame& frame) {
    // Set before the first return, so that a failed or refused update reports a change as well.
    frame.plugins_changed = true;
    const PluginRecord* record = find_record(state, id);
    if (record == nullptr) {
        return;
    }
    auto check = service.check_update(record->manifest);
    const std::string key(id);
    // Dropped whatever the outcome, since the digest belonged to the check this one replaces.
    state.update_digests.erase(key);
    if (!check) {
        set_note(state, id, check.error().display());
        return;
    }
    if (!check->available) {
        set_note(state, id, "already up to date");
        return;
    }
    // Must come before the id is joined to the plugins folder: ".." or a separator in it could
    // lead the path elsewhere.
    if (!plain_folder_name(id)) {
        set_note(state, id, folder_guard_note(id));
        return;
    }
    // One answer must not redirect every later update: the installed
    // manifest keeps the addresses it came with.
    if (check->remote.update && check->local.update &&
        !same_addresses(*check->remote.update, *check->local.update)) {
        frame.warnings.push_back(fmt::format(
            "plugin `{}`: remote manifest names other update addresses; kept the local ones", id));
    }
    // Runs with or without a warning. When the local manifest has no update block, one sent by the
    // remote is dropped as well.
    check->remote.update = check->local.update;
    const std::filesystem::path dir = paths.plugins_dir() / std::filesystem::path(key);
    if (auto applied = service.apply_update(dir, *check); !applied) {
        set_note(state, id, applied.error().display());
        return;
    }
    // Written before the registry is replaced, because id may be a view of a string owned by one
    // of the old records.
    set_note(state, id, fmt::format("updated to {}", check->remote.version));
    state.registry = service.load_registry(paths);
    state.loaded = true;
    state.status = app_state::loader_status(state.registry.diagnostics.size());
}

void open_folder(const paths::AppPaths& paths, platform::Launcher& launcher) {
    const std::filesystem::path dir = paths.plugins_dir();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A successful call clears ec, so only this step decides whether to stop; a failure to create
    // the folder does not.
    const std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
    if (ec) {
        return;
    }
    (void)launcher.open_folder(absolute);
}

std::string folder_text(const paths::AppPaths& paths) {
    return base::path_text(paths.plugins_dir());
}

std::optional<std::string> note_hover_text(const PluginsUiState& state, std::string_view id) {
    const auto it = state.update_digests.find(id);
    if (it == state.update_digests.end()) {
        return std::nullopt;
    }
    return fmt::format("sha256 {}", it->second);
}

bool offers_updates(const PluginRecord& record) {
    // The presence test comes first, as the block may only be read when there is one.
    return record.manifest.update.has_value() && record.manifest.update->enabled;
}

std::string row_title(const PluginRecord& record) {
    return fmt::format("{}  ·  {}", record.describe.name, record.describe.id);
}

std::string row_details(const PluginRecord& record) {
    return fmt::format("v{}  ·  {}  ·  {}", record.describe.version,
                       plugin::text(record.describe.role), record.status);
}

std::optional<HookTimeLabel> hook_time(const PluginRecord& record, bool enabled,
                                       const HookTimings& timings) {
    if (!enabled) {
        return std::nullopt;
    }
    // Timings are keyed by the describe id, not by the manifest id that notes and checks use.
    const auto it = timings.find(record.describe.id);
    if (it == timings.end()) {
        return std::nullopt;
    }
    // The label is coarser than its tooltip: 12.347 shows as "12.3ms" in the row and as 12.35ms on
    // hover.
    return HookTimeLabel{fmt::format("{:.1f}ms", it->second),
                         fmt::format("Pitch hook execution: {:.2f}ms", it->second)};
}

}  // namespace velmora::plugins_dialog
