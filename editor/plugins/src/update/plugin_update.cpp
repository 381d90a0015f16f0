/*
 * Finds out whether another release of a package is on offer, and installs it. check_update
 * fetches the manifest that the local one points to and returns both, with the address of the
 * entry script. apply_update takes that result, downloads the script, compares it with the remote
 * digest and only then touches the disk, leaving the replacement to swap_package_files. Going from
 * one to the other is the caller's decision, as apply_update does not look at the `available`
 * flag.
 */
#include "velmora/plugins/update/plugin_update.hpp"

#include <system_error>

#include <fmt/format.h>

#include "update/package_files_swap.hpp"
#include "velmora/base/fs.hpp"
#include "velmora/base/try.hpp"
#include "velmora/base/unicode.hpp"
#include "velmora/download/http.hpp"
#include "velmora/plugins/store/entry_digest.hpp"
#include "velmora/plugins/store/package_folder.hpp"

namespace velmora::plugins::update {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDefaultEntry = "plugin.iife.js";

// Returning the bare unexpected lets functions with different value types use this in the same
// way.
std::unexpected<UpdateError> io_error(std::string message) {
    return std::unexpected(UpdateError(UpdateError::Io{std::move(message)}));
}

// `path` canonical, as far as it exists, with its folders created.
std::expected<fs::path, UpdateError> created_folder(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) {
        return io_error(fmt::format("create folder {}: {}", base::path_text(path), ec.message()));
    }
    // canonical needs an existing path, so the folders are created first. It also resolves links,
    // which the comparison in lies_within depends on.
    fs::path canonical = fs::canonical(path, ec);
    if (ec) {
        return io_error(fmt::format("resolve {}: {}", base::path_text(path), ec.message()));
    }
    return canonical;
}

// Whether `inner` is `outer` or below it, compared component by component.
bool lies_within(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    // `/p/ab` is not within `/p/a`, although its text starts that way, because the components `ab`
    // and `a` differ. If `inner` runs out first, as `/p` does against `/p/a`, the answer is false.
    // Equal paths give true.
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool update_available(const plugin::PluginManifest& local, const plugin::PluginManifest& remote) {
    // Any difference counts, not just a higher number: with 1.2.0 installed, a remote 1.1.0 is
    // reported as available too.
    if (local.version != remote.version) {
        return true;
    }
    if (local.sha256.has_value() != remote.sha256.has_value()) {
        return true;
    }
    // At this point either both manifests have a digest or neither has, so testing the local one
    // is enough to guard both dereferences.
    return local.sha256 && !store::digest_matches(*local.sha256, *remote.sha256);
}

std::expected<UpdateCheck, UpdateError> check_update(const plugin::PluginManifest& manifest) {
    // Tested before a client is created, so a package with updates switched off causes no network
    // traffic.
    if (!manifest.update || !manifest.update->enabled) {
        return std::unexpected(UpdateError::Disabled{});
    }
    const std::string& url = manifest.update->metadata_url;
    VELMORA_TRY(const Client http, client());
    VELMORA_TRY(const std::string text, http.fetch(url, kManifestBodyLimit));
    if (auto valid = base::validate_utf8(text); !valid) {
        return std::unexpected(UpdateError::Http{
            url, fmt::format("response body is not UTF-8: {}", valid.error().display())});
    }
    auto remote = plugin::parse_manifest(text);
    if (!remote) {
        return std::unexpected(UpdateError::RemoteManifest{remote.error().display()});
    }
    if (remote->id != manifest.id) {
        return std::unexpected(UpdateError::IdMismatch{remote->id, manifest.id});
    }
    std::string entry_url;
    // The remote manifest's address comes first, so a release can move its script; the local one
    // is the fallback.
    if (remote->update && remote->update->entry_url) {
        entry_url = *remote->update->entry_url;
    } else if (manifest.update->entry_url) {
        entry_url = *manifest.update->entry_url;
    } else {
        return std::unexpected(UpdateError::MissingEntryUrl{});
    }
    // Worked out before the remote manifest is moved into the result.
    const bool available = update_available(manifest, *remote);
    return UpdateCheck{manifest, std::move(*remote), std::move(entry_url), available};
}

std::expected<void, UpdateError> apply_update(const fs::path& dir, const UpdateCheck& check) {
    const plugin::PluginManifest& remote = check.remote;
    if (auto allowed = download::http::check_url(check.entry_url); !allowed) {
        return std::unexpected(UpdateError::Http{check.entry_url, allowed.error().message});
    }
    // Without a digest the download could not be checked, so the update is refused before anything
    // is fetched.
    if (!remote.sha256) {
        return std::unexpected(UpdateError::MissingDigest{});
    }
    const std::string entry_text = remote.entry.value_or(std::string(kDefaultEntry));
    const std::optional<std::string> entry = store::package_relative(entry_text);
    if (!entry) {
        return std::unexpected(UpdateError::EntryPath{entry_text});
    }

    VELMORA_TRY(const Client http, client());
    VELMORA_TRY(const std::string bytes, http.fetch(check.entry_url, kEntryBodyLimit));
    // The bytes hashed here are the same ones that are written below; they are not fetched or read
    // again in between.
    if (std::string computed = store::hex_sha256(bytes);
        !store::digest_matches(*remote.sha256, computed)) {
        return std::unexpected(UpdateError::HashMismatch{std::move(computed), *remote.sha256});
    }

    plugin::PluginManifest next = remote;
    // If neither side's update section were kept, the installed package would have none, and later
    // check_update calls would answer Disabled.
    if (!next.update) {
        next.update = check.local.update;
    }
    // Rendered before the disk is touched, so a failure here leaves the package as it was.
    auto rendered = next.to_toml_string();
    if (!rendered) {
        return std::unexpected(UpdateError::RemoteManifest{
            fmt::format("serialize remote manifest: {}", rendered.error().message)});
    }

    const fs::path target = dir / fs::path(*entry);
    VELMORA_TRY(const fs::path package, created_folder(dir));
    VELMORA_TRY(const fs::path parent, created_folder(target.parent_path()));
    // A link inside the package must not carry the write elsewhere.
    if (!lies_within(parent, package)) {
        return io_error(fmt::format("{} lies outside the package folder {}",
                                    base::path_text(parent), base::path_text(package)));
    }
    // The entry path is rebuilt from the checked `parent`, because `target` may still lead through
    // a link.
    if (auto swapped = swap_package_files(parent / target.filename(), bytes,
                                          package / "plugin.toml", *rendered);
        !swapped) {
        return io_error(std::move(swapped.error()));
    }
    return {};
}

}  // namespace velmora::plugins::update
