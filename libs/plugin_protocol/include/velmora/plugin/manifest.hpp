#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/plugin/control.hpp"
#include "velmora/plugin/error.hpp"
#include "velmora/plugin/protocol.hpp"
#include "velmora/plugin/roles.hpp"
#include "velmora/toml/write.hpp"

// A plugin package's manifest, `plugin.toml`.
//
// A manifest can describe its package in two layers at once: flat top-level
// keys and the sectioned tables `package`, `plugin` and `verification`.
// parse_manifest merges them into the flat members and keeps the tables as
// read. Reading is lenient: unknown keys are skipped, absent keys take their
// defaults, enumerations are their lower-case texts matched byte for byte.
// Everything here is a pure function; any thread may call it.
namespace velmora::plugin {

enum class PluginRuntimeKind : std::uint8_t { Native, QuickJs };

inline constexpr std::array<std::string_view, 2> plugin_runtime_kind_texts{"native", "quickjs"};

constexpr std::string_view text(PluginRuntimeKind k) {
    return plugin_runtime_kind_texts[static_cast<std::size_t>(k)];
}

// The `package` table: identity, and descriptive texts nothing depends on.
struct PackageSection {
    std::string id;
    std::string name;
    std::string version;
    std::optional<std::string> description;
    std::vector<std::string> authors;
    std::optional<std::string> license;
    std::optional<std::string> repository;
    std::optional<std::string> homepage;
};

// The `plugin` table: how the package runs. Every member but
// preserves_unvoiced is merged into the manifest's flat members.
struct PluginSection {
    std::string protocol = default_protocol();
    PackageRole role = PackageRole::Hook;
    std::optional<PluginStage> stage;
    PluginRuntimeKind runtime = PluginRuntimeKind::QuickJs;
    std::optional<std::string> entry;
    std::int32_t order = 100;
    bool enabled_by_default = false;
    bool preserves_unvoiced = false;
};

// The `verification` table: the expected SHA-256 of the entry script, as
// hex text (compared by the plugin host, ignoring ASCII case).
struct VerificationSection {
    std::optional<std::string> sha256;
};

// The `ui` table.
struct PluginManifestUi {
    std::vector<PluginControl> controls;
};

// The `update` table: where newer versions of the package are published.
// The addresses are plain texts; the plugin host decides what it fetches.
struct PluginUpdate {
    std::string metadata_url;
    std::optional<std::string> entry_url;
    bool enabled = true;
};

// A manifest as read and normalised by parse_manifest. The members are in
// the order the writer takes them; each member's TOML key is its name.
struct PluginManifest {
    std::optional<PackageSection> package;
    std::optional<PluginSection> plugin;
    std::optional<VerificationSection> verification;
    // Guest-file name to package-relative path, sorted by key bytes. The
    // paths are outside input, left unchecked here.
    std::map<std::string, std::string> fs;
    std::string protocol = default_protocol();
    std::string id;
    std::string version;
    std::string name;
    PackageRole role = PackageRole::Hook;
    std::optional<PluginStage> stage;
    PluginRuntimeKind runtime = PluginRuntimeKind::QuickJs;
    // Path of the guest script relative to the package folder; unchecked.
    std::optional<std::string> entry;
    std::optional<std::string> sha256;
    std::int32_t order = 100;
    bool enabled_by_default = false;
    std::optional<PluginManifestUi> ui;
    std::optional<PluginUpdate> update;

    // Language packages must have no stage, hooks must have one; importers
    // and exporters pass either way. Fails with Manifest.
    std::expected<void, PluginProtocolError> validate_role() const;

    // The manifest as plugin.toml text in a fixed layout that reads back
    // into an equal manifest. Fails, with no text, on a control default that
    // TOML cannot hold: null ("unsupported unit type") or an unsigned
    // integer above the signed 64-bit maximum ("out-of-range value for u64
    // type").
    std::expected<std::string, toml::WriteError> to_toml_string() const;
};

// Reads the text of a plugin.toml (a leading byte-order mark is skipped)
// and normalises it: the protocol is the tag, the version is never empty,
// an entry is always present (one stated as "" stays ""), the name is empty
// only when the id is, a hook has a stage and a language package has none.
// Fails with Manifest (the TOML reader's report, or a role rule) or
// ProtocolMismatch; no partial manifest survives a failure.
std::expected<PluginManifest, PluginProtocolError> parse_manifest(std::string_view text);

// The largest plugin.toml read from disk: a manifest is a few lines, so a
// longer file is refused as unreadable.
inline constexpr std::uintmax_t kMaxManifestBytes = std::uintmax_t{1} << 20;

}  // namespace velmora::plugin
