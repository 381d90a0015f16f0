#pragma once

// Updating one installed package from its publisher: the [update] table of
// its manifest names the URL of a remote plugin.toml and, optionally, of the
// entry script. Both calls block and handle one package at a time; each
// builds its own client and drops it at the end.

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "velmora/plugin/manifest.hpp"
#include "velmora/plugins/update/update_error.hpp"

namespace velmora::plugins::update {

// Each request, redirects included, ends after this long.
inline constexpr std::chrono::milliseconds kRequestTimeout{30'000};
// The largest bodies accepted; a longer one is cut off and refused.
inline constexpr std::size_t kManifestBodyLimit = std::size_t{1} << 20;
inline constexpr std::size_t kEntryBodyLimit = std::size_t{32} << 20;

// The editor's HTTP client set up for updates: user agent "velmora/{version}",
// a total time-out per request, and the client's transport rules (https, or
// plain http to a loopback host; TLS always verified).
class Client {
  public:
    // A GET of `url`, its body of at most `max_bytes`. A refused URL, a
    // transport failure, a time-out, a status from 400 to 599 or a longer
    // body fails as Http(url, …).
    [[nodiscard]] std::expected<std::string, UpdateError> fetch(std::string_view url,
                                                                std::size_t max_bytes) const;

  private:
    friend std::expected<Client, UpdateError> client();
    explicit Client(std::chrono::milliseconds timeout) : timeout_(timeout) {}
    std::chrono::milliseconds timeout_;
};

// A client with the time-out of kRequestTimeout (or of a live
// ScopedRequestTimeout, request_timeout.hpp). A client that cannot be built
// fails as Http("client", …).
[[nodiscard]] std::expected<Client, UpdateError> client();

// The result of a successful check.
struct UpdateCheck {
    plugin::PluginManifest local;   // a copy of the installed manifest
    plugin::PluginManifest remote;  // the remote manifest as parsed
    std::string entry_url;          // where the entry script is downloaded from
    bool available = false;         // update_available(local, remote)
};

// Whether `remote` differs from the installed `local`: any difference in the
// version text (versions are never ordered, so an older one counts too);
// with equal versions, a digest on one side only, or two digests that differ
// once ASCII letters are folded to one case.
bool update_available(const plugin::PluginManifest& local, const plugin::PluginManifest& remote);

// Fetches and compares the remote manifest of an installed package:
//  1. no [update] table, or updates disabled: Disabled, with no request;
//  2. GET of `metadata_url` (Http on any failure, or a body not UTF-8);
//  3. parse_manifest of the body (RemoteManifest with the parser's text);
//  4. the remote id must equal the local one byte for byte (IdMismatch);
//  5. the entry URL is the remote [update]'s `entry_url`, else the local
//     one's, else MissingEntryUrl.
[[nodiscard]] std::expected<UpdateCheck, UpdateError> check_update(
    const plugin::PluginManifest& manifest);

// Installs the update of `check` into the package folder `dir`:
//  1. refused before any request or file access: an entry URL the transport
//     rules refuse (Http), a remote manifest without `sha256` (MissingDigest),
//     a remote `entry` that is not package-relative (EntryPath);
//  2. the entry script is downloaded and its digest compared with the remote
//     `sha256` (HashMismatch, nothing written);
//  3. the new manifest (the remote one, with the local [update] table when
//     the remote has none) is rendered (RemoteManifest "serialize remote
//     manifest: …", nothing written);
//  4. `dir` and the entry's folder are created; the entry's folder must stay
//     inside `dir` with links resolved (Io);
//  5. both files are written to synced ".part" siblings; the old entry is
//     moved to "{entry}.previous", the new entry renamed in, then the new
//     plugin.toml; the folders are synced and the old entry removed. Should
//     a step fail, the old entry is put back (or the new one removed when
//     there was none) and the ".part" files removed: the folder is as it was
//     (Io).
// Only the entry and plugin.toml are written; files the new manifest's `fs`
// names are not fetched, and an entry it no longer names stays.
[[nodiscard]] std::expected<void, UpdateError> apply_update(const std::filesystem::path& dir,
                                                            const UpdateCheck& check);

}  // namespace velmora::plugins::update
