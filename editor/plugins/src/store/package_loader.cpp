/*
 * Turns one package folder into a PluginRecord or, on failure, into a warning and no record.
 * load_package reads the manifest, the guest files and the entry script, compares the script's
 * digest with the manifest's, and only then has describe_loaded_package run the script in a
 * QuickJS session to ask what the plugin is. That answer has to agree with the manifest before the
 * record is completed. A DescribeMemo passed in the options is shared between loads and lets an
 * unchanged package skip the script run; its mutex guards the stored answers.
 */
#include "velmora/plugins/store/package_loader.hpp"

#include <fmt/format.h>

#include <array>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "velmora/base/fs.hpp"
#include "velmora/base/log.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/plugin/protocol.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/plugins/guest_error.hpp"
#include "velmora/plugins/host/host_prelude.hpp"
#include "velmora/plugins/js_value.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/package_folder.hpp"
#include "velmora/plugins/store/plugin_warning.hpp"

namespace velmora::plugins::store {

namespace fs = std::filesystem;

namespace {

using Diagnostics = std::vector<diagnostics::ParsedLogLine>;

// log_loaded indexes this by the numeric value of the role, so the order has to follow the enum. A
// role added to the enum needs a name here, or the lookup runs past the end.
constexpr std::array<std::string_view, 4> capitalised_roles{"Language", "Hook", "Importer",
                                                            "Exporter"};

// The describe call's prefixes for the session's set-up steps.
std::string_view describe_step(std::string_view session_step) {
    // On the left is the step name a session reports, on the right the wording used in describe
    // errors. The match is on the exact text, so a step that is renamed in the session falls
    // through and appears under its own name.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> steps{{
        {"create QuickJS runtime", "QuickJS runtime"},
        {"create QuickJS context", "QuickJS context"},
        {"install text encoding polyfill", "text encoding polyfill"},
        {"eval host kernel", "host-kernel QuickJS"},
        {"install guest files", "install guest files"},
    }};
    for (const auto& [session, describe] : steps) {
        if (session == session_step) {
            return describe;
        }
    }
    return session_step;
}

// Returns the error side of the expected, so that callers can return the result as it is.
std::unexpected<std::string> describe_failure(std::string_view step, const GuestError& error) {
    return std::unexpected(fmt::format("{}: {}", step, quickjs_error_detail(error)));
}

// The format string is checked against the argument types at compile time, so a message with a
// missing argument does not build.
template <class... Args>
void warn(Diagnostics& diagnostics, fmt::format_string<Args...> format, Args&&... args) {
    plugin_warning(diagnostics, fmt::format(format, std::forward<Args>(args)...));
}

std::string shown(const fs::path& path) {
    return base::path_text(path);
}

// What stands in for the answer of a package whose script must not run.
plugin::PluginDescribe manifest_describe(const plugin::PluginManifest& manifest) {
    plugin::PluginDescribe describe;
    describe.protocol = manifest.protocol;
    describe.id = manifest.id;
    describe.version = manifest.version;
    describe.name = manifest.name;
    describe.role = manifest.role;
    describe.stage = manifest.stage;
    // Unlike the fields above, this is a fixed value and not taken from the manifest.
    describe.preserves_unvoiced = true;
    if (manifest.ui) {
        describe.controls = manifest.ui->controls;
    }
    return describe;
}

void log_loaded(const PluginRecord& record) {
    base::log_event(base::LogLevel::Info, store_log_target,
                    fmt::format("[plugin-loader] loaded plugin `{}` ({}) role={} status={} ({})",
                                record.manifest.id, record.describe.name,
                                capitalised_roles[static_cast<std::size_t>(record.describe.role)],
                                record.status, shown(record.dir)));
}

// Reports a refused guest file or entry; `what` is "file `{name}`" or "entry".
void warn_refusal(Diagnostics& diagnostics, std::string_view id, std::string_view what,
                  const PathRefusal& refusal) {
    // NotRelative reports the path text in refusal.path, while the other two kinds report the
    // resolved location. Unresolved is the one that adds the cause of the failure.
    switch (refusal.kind) {
        case PathRefusal::Kind::NotRelative:
            warn(diagnostics, "plugin `{}` {} must use a package-relative path, got `{}`", id, what,
                 refusal.path);
            return;
        case PathRefusal::Kind::Unresolved:
            warn(diagnostics, "resolve plugin `{}` {} at {}: {}", id, what, shown(refusal.resolved),
                 refusal.cause.message());
            return;
        case PathRefusal::Kind::Escapes:
            warn(diagnostics, "plugin `{}` {} escapes its package or is not a file: {}", id, what,
                 shown(refusal.resolved));
            return;
    }
}

// What a describe answer is made from, each part preceded by its length.
std::string describe_key(std::string_view id, std::string_view entry_digest,
                         const files::GuestFiles& files) {
    std::string key;
    // The length in front keeps neighbouring parts apart: `ab` and `c` give `2:ab1:c`, while `a`
    // and `bc` give `1:a2:bc`. Joined without lengths both would be `abc`, and one package could
    // be given the answer of another.
    const auto add = [&key](std::string_view part) {
        key += std::to_string(part.size());
        key += ':';
        key += part;
    };
    add(id);
    add(entry_digest);
    for (const auto& [name, bytes] : files) {
        add(name);
        // A null pointer is hashed like empty content, so the two share a key. The contents enter
        // the key as digests, which keeps it short however large the files are.
        add(bytes == nullptr ? hex_sha256({})
                             : hex_sha256(std::string_view(
                                   reinterpret_cast<const char*>(bytes->data()), bytes->size())));
    }
    return key;
}

}  // namespace

// The answer is copied while the lock is held, so it stays valid when a keep on another thread
// empties the map.
std::optional<plugin::PluginDescribe> DescribeMemo::find(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    if (const auto found = answers_.find(key); found != answers_.end()) {
        return found->second;
    }
    return std::nullopt;
}

// There is no eviction of single entries: once the map holds `capacity` answers, the next keep
// empties it and stores just its own. A lost answer costs another script run and nothing else.
// When two threads miss the same key, both run the script and the later insert replaces the
// earlier one.
void DescribeMemo::keep(std::string key, const plugin::PluginDescribe& describe) {
    const std::lock_guard lock(mutex_);
    if (answers_.size() >= capacity) {
        answers_.clear();
    }
    answers_.insert_or_assign(std::move(key), describe);
}

// Works in a session of its own that ends with the call: set-up, evaluation of the source, lookup
// of the invoke function, one describe request and one answer. Failures come back as text and are
// not logged here. The answer is not compared with the manifest either; load_package does both.
std::expected<plugin::PluginDescribe, std::string> describe_loaded_package(
    std::string_view package_id, std::string_view source, const files::GuestFiles& files,
    const LoadOptions& options) {
    const files::GuestFilesEntry entry{std::string(package_id), files};
    // The setup holds only a span over `entry`, so `entry` must stay alive for as long as the
    // setup is in use.
    const host::SessionSetup setup{options.vector_math, host::host_prelude(),
                                   std::span<const files::GuestFilesEntry>(&entry, 1)};
    auto session = host::GuestSession::open(options.profile, setup);
    if (!session) {
        return describe_failure(describe_step(session.error().step), session.error().error);
    }
    JSContext* ctx = session->context();

    if (auto evaluated = session->eval(source); !evaluated) {
        return describe_failure("plugin QuickJS bundle", evaluated.error());
    }
    auto invoke = host::find_invoke(ctx);
    if (!invoke) {
        return describe_failure("get invoke function", invoke.error());
    }
    auto request = plugin::serialize_request(plugin::PluginRequest::describe());
    if (!request) {
        return std::unexpected("invoke describe: " + request.error().display());
    }
    // QuickJS reports a failed string creation as an exception value and leaves the details
    // pending in the context, which is why they are fetched with take_exception.
    JsValue request_text(ctx, JS_NewStringLen(ctx, request->data(), request->size()));
    if (request_text.is_exception()) {
        return describe_failure("invoke describe", take_exception(ctx));
    }
    auto answer = session->call(*invoke, {request_text.get()});
    if (!answer) {
        return describe_failure("invoke describe", answer.error());
    }
    // JS_PromiseState gives -1 for a value that is not a promise. It has to be asked before
    // await_text takes over the answer, and the result only picks the wording of the error below.
    const bool promise = static_cast<int>(JS_PromiseState(ctx, answer->get())) != -1;
    auto text = session->await_text(std::move(*answer));
    if (!text) {
        return describe_failure(promise ? "promise describe" : "get string describe", text.error());
    }

    auto response = plugin::parse_response(*text);
    if (!response) {
        return std::unexpected("parse response describe: " + response.error().display());
    }
    // A response that parses may still carry the plugin's own error, so that is looked at before
    // the describe answer.
    if (const plugin::PluginError* error = response->error()) {
        return std::unexpected("describe failed: " + error->error.message);
    }
    const plugin::PluginDescribe* describe = response->describe();
    if (describe == nullptr) {
        return std::unexpected(std::string("unexpected describe response"));
    }
    // The pointer was obtained from the local response, so the value is copied out before the
    // response goes away.
    return *describe;
}

// Each return without a record has added a warning first, so the diagnostics tell why a folder is
// missing from the list. A disabled package goes through the same steps, script run included; only
// its flag and status differ.
std::optional<PluginRecord> load_package(const fs::path& dir,
                                         const std::map<std::string, bool>& enabled_map,
                                         Diagnostics& diagnostics, const LoadOptions& options) {
    const fs::path manifest_path = dir / "plugin.toml";
    auto manifest_text = base::read_file(manifest_path, plugin::kMaxManifestBytes);
    if (!manifest_text) {
        warn(diagnostics, "read failed {}: {}", shown(manifest_path),
             manifest_text.error().cause.message());
        return std::nullopt;
    }
    if (auto valid = base::validate_utf8(*manifest_text); !valid) {
        warn(diagnostics, "read failed {}: {}", shown(manifest_path), valid.error().display());
        return std::nullopt;
    }
    auto manifest = plugin::parse_manifest(*manifest_text);
    if (!manifest) {
        warn(diagnostics, "manifest parse error {}: {}", shown(manifest_path),
             manifest.error().display());
        return std::nullopt;
    }
    auto folder = PackageFolder::open(dir);
    if (!folder) {
        warn(diagnostics, "resolve plugin directory {}: {}", shown(dir), folder.error().message());
        return std::nullopt;
    }
    // This refers into the manifest. Once the manifest has been moved into the record `id` must
    // not be read any more, which is why log_loaded takes the id from the record.
    const std::string& id = manifest->id;

    files::GuestFiles guest_files;
    for (const auto& [name, path] : manifest->fs) {
        // One refused or unreadable file drops the whole package; the script is not run with a
        // part of its files missing.
        auto resolved = folder->resolve(path);
        if (!resolved) {
            warn_refusal(diagnostics, id, fmt::format("file `{}`", name), resolved.error());
            return std::nullopt;
        }
        // No guest file may be larger than the guest's memory.
        auto content = base::read_file(*resolved, options.profile.memory_limit);
        if (!content) {
            warn(diagnostics, "read plugin `{}` file `{}` at {}: {}", id, name, shown(*resolved),
                 content.error().cause.message());
            return std::nullopt;
        }
        // The bytes sit behind shared pointers to const data, so copies of the map share the
        // contents instead of duplicating them.
        guest_files.emplace(name, std::make_shared<const std::vector<std::uint8_t>>(
                                      content->begin(), content->end()));
    }

    // read_verified_entry and apply_update fall back to the same name, so a change of the default
    // has to be made in those places too.
    const std::string entry = manifest->entry.value_or("plugin.iife.js");
    auto entry_path = folder->resolve(entry);
    if (!entry_path) {
        warn_refusal(diagnostics, id, "entry", entry_path.error());
        return std::nullopt;
    }
    auto source = base::read_file(*entry_path, options.profile.memory_limit);
    if (!source) {
        warn(diagnostics, "plugin describe failed {}: read {}: {}", shown(dir),
             shown(folder->joined(entry)), source.error().cause.message());
        return std::nullopt;
    }

    PluginRecord record;
    record.dir = dir;
    record.entry_sha256 = hex_sha256(*source);
    // A choice stored for this id wins over the manifest: with enabled_by_default true and `false`
    // in the map, the package is disabled. Without an entry in the map the manifest decides.
    const auto choice = enabled_map.find(id);
    record.enabled = choice != enabled_map.end() ? choice->second : manifest->enabled_by_default;

    // The digest is checked before anything runs: a script its manifest does
    // not vouch for never runs, and the record stays listed as such.
    if (manifest->sha256 && !digest_matches(*manifest->sha256, *record.entry_sha256)) {
        warn(diagnostics, "hash mismatch for plugin `{}` at {}", id, shown(dir));
        // manifest_describe reads the manifest, so it has to run before the move on the next line.
        // The enabled flag stays as chosen above; the mismatch shows in the status.
        record.describe = manifest_describe(*manifest);
        record.manifest = std::move(*manifest);
        record.status = status_hash_mismatch;
        record.files = std::move(guest_files);
        log_loaded(record);
        return record;
    }

    // This comes after the digest check, so a script that fails both is listed as a mismatch and
    // not dropped.
    if (auto valid = base::validate_utf8(*source); !valid) {
        warn(diagnostics, "plugin describe failed {}: read {}: {}", shown(dir),
             shown(folder->joined(entry)), valid.error().display());
        return std::nullopt;
    }
    std::string memo_key;
    std::optional<plugin::PluginDescribe> remembered;
    // Without a memo the key stays empty and the guest files are not hashed.
    if (options.describe_memo != nullptr) {
        memo_key = describe_key(id, *record.entry_sha256, guest_files);
        remembered = options.describe_memo->find(memo_key);
    }
    // Moving the value out leaves `remembered` engaged, so has_value still tells further down
    // whether the answer came from the memo.
    auto describe = remembered.has_value()
                        ? std::expected<plugin::PluginDescribe, std::string>(std::move(*remembered))
                        : describe_loaded_package(id, *source, guest_files, options);
    if (!describe) {
        warn(diagnostics, "plugin describe failed {}: {}", shown(dir), describe.error());
        return std::nullopt;
    }
    // Only successful answers are kept, so a package whose describe call failed is run again on
    // the next load. The comparisons below are made for remembered answers too, because the key
    // covers the id, the script and the guest files but not the role in the manifest.
    if (options.describe_memo != nullptr && !remembered.has_value()) {
        options.describe_memo->keep(std::move(memo_key), *describe);
    }
    if (describe->id != id) {
        warn(diagnostics, "manifest id `{}` does not match plugin id `{}` at {}", id, describe->id,
             shown(dir));
        return std::nullopt;
    }
    if (describe->protocol != plugin::protocol_tag) {
        warn(diagnostics, "plugin `{}` described protocol `{}`, expected `{}`", id,
             describe->protocol, plugin::protocol_tag);
        return std::nullopt;
    }
    if (describe->role != manifest->role) {
        warn(diagnostics, "manifest role={} does not match plugin role={} for `{}`",
             plugin::text(manifest->role), plugin::text(describe->role), id);
        return std::nullopt;
    }

    // Disabled is tested first, so a disabled language package shows as disabled and not as a
    // language module.
    if (!record.enabled) {
        record.status = status_disabled;
    } else if (manifest->role == plugin::PackageRole::Language) {
        record.status = status_language_module;
    } else {
        record.status = status_ready;
    }
    // The moves come last, after the final use of `id` and of the manifest's role.
    record.manifest = std::move(*manifest);
    record.describe = std::move(*describe);
    record.files = std::move(guest_files);
    log_loaded(record);
    return record;
}

}  // namespace velmora::plugins::store
