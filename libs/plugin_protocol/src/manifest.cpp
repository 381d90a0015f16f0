/*
 * Parses plugin manifest text into a PluginManifest in two phases. The root table is first read as
 * it stands through the JSON decoder interface, each section by a reader that picks the member
 * from the field's position in its table. parse_manifest then folds the package, plugin and
 * verification sections into the flat fields, fills what is still empty, and checks the protocol
 * tag and then the role against the stage. The order of these later steps decides which value
 * wins, so they can't be moved freely.
 */
#include <utility>

#include "read_helpers.hpp"
#include "velmora/plugin/manifest.hpp"
#include "velmora/toml/read.hpp"

namespace velmora::plugin {

namespace {

using json::Decoder;
using json::Field;
using json::Presence;
using json::Result;

// Short name for the field tables below: a key with this presence may be left out, and the member
// then keeps its initial value.
constexpr Presence D = Presence::Defaulted;

using detail::assign;
using detail::read_enum;

// The counterpart of assign for optional members: a good read engages `out`, a failed one leaves
// it untouched and passes the error on. T is deduced from both arguments, so the reader must
// return exactly the optional's element type.
template <typename T>
Result<void> assign_some(std::optional<T>& out, Result<T> r) {
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    out = std::move(*r);
    return {};
}

// read_enum casts the index of the matched text to the enum, so package_role_texts must list its
// texts in the order of the enumerators' values. The same holds for the stage and runtime readers
// below.
Result<PackageRole> read_role(Decoder& d) {
    return read_enum<PackageRole>(d, package_role_texts, "enum PackageRole");
}

Result<PluginStage> read_stage(Decoder& d) {
    return read_enum<PluginStage>(d, plugin_stage_texts, "enum PluginStage");
}

Result<PluginRuntimeKind> read_runtime(Decoder& d) {
    return read_enum<PluginRuntimeKind>(d, plugin_runtime_kind_texts, "enum PluginRuntimeKind");
}

using detail::read_strings;

// Reads a table with free keys: each name maps to one path, and the first value that read_string
// refuses ends the whole read with its error.
Result<std::map<std::string, std::string>> read_fs(Decoder& d) {
    std::map<std::string, std::string> out;
    Result<void> r = json::read_map(d, [&](std::string_view key, Decoder& dec) -> Result<void> {
        std::string name(key);  // the key's view ends with its value's read
        Result<std::string> path = json::read_string(dec);
        if (!path) {
            return std::unexpected(std::move(path.error()));
        }
        // Should a name come twice, the later path replaces the earlier one.
        out.insert_or_assign(std::move(name), std::move(*path));
        return {};
    });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Sections: a table by keys or an array by position. Every key but the
// update's metadata_url has a default, so a short array takes the defaults
// for the rest.

constexpr std::array<Field, 8> package_fields{{
    {"id", D},
    {"name", D},
    {"version", D},
    {"description", D},
    {"authors", D},
    {"license", D},
    {"repository", D},
    {"homepage", D},
}};

// The callback gets the field's index in package_fields, so the case numbers and the table must
// change together. A `license` key, for example, arrives as index 5 and engages s.license; the
// default branch is index 7, homepage.
Result<PackageSection> read_package(Decoder& d) {
    PackageSection s;
    Result<void> r = json::read_record(
        d, {"PackageSection", package_fields}, [&](std::size_t i, Decoder& dec) -> Result<void> {
            switch (i) {
                case 0:
                    return assign(s.id, json::read_string(dec));
                case 1:
                    return assign(s.name, json::read_string(dec));
                case 2:
                    return assign(s.version, json::read_string(dec));
                case 3:
                    return assign_some(s.description, json::read_string(dec));
                case 4:
                    return assign(s.authors, read_strings(dec));
                case 5:
                    return assign_some(s.license, json::read_string(dec));
                case 6:
                    return assign_some(s.repository, json::read_string(dec));
                default:
                    return assign_some(s.homepage, json::read_string(dec));
            }
        });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return s;
}

constexpr std::array<Field, 8> plugin_fields{{
    {"protocol", D},
    {"role", D},
    {"stage", D},
    {"runtime", D},
    {"entry", D},
    {"order", D},
    {"enabled_by_default", D},
    {"preserves_unvoiced", D},
}};

// Stage and entry are optional members because parse_manifest must know whether the table stated
// them; the other values are copied over the flat ones without that question.
Result<PluginSection> read_plugin(Decoder& d) {
    PluginSection s;
    Result<void> r = json::read_record(
        d, {"PluginSection", plugin_fields}, [&](std::size_t i, Decoder& dec) -> Result<void> {
            switch (i) {
                case 0:
                    return assign(s.protocol, json::read_string(dec));
                case 1:
                    return assign(s.role, read_role(dec));
                case 2:
                    return assign_some(s.stage, read_stage(dec));
                case 3:
                    return assign(s.runtime, read_runtime(dec));
                case 4:
                    return assign_some(s.entry, json::read_string(dec));
                case 5:
                    return assign(s.order, json::read_integer<std::int32_t>(dec));
                case 6:
                    return assign(s.enabled_by_default, json::read_bool(dec));
                default:
                    return assign(s.preserves_unvoiced, json::read_bool(dec));
            }
        });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return s;
}

constexpr std::array<Field, 1> verification_fields{{{"sha256", D}}};

// With a single field in the table the callback has no need of the index.
Result<VerificationSection> read_verification(Decoder& d) {
    VerificationSection s;
    Result<void> r = json::read_record(d, {"VerificationSection", verification_fields},
                                       [&](std::size_t, Decoder& dec) -> Result<void> {
                                           return assign_some(s.sha256, json::read_string(dec));
                                       });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return s;
}

constexpr std::array<Field, 1> ui_fields{{{"controls", D}}};

Result<PluginManifestUi> read_ui(Decoder& d) {
    PluginManifestUi s;
    Result<void> r = json::read_record(d, {"PluginManifestUi", ui_fields},
                                       [&](std::size_t, Decoder& dec) -> Result<void> {
                                           // Controls have a reader of their own, which the answer
                                           // parser uses too, so both accept the same control
                                           // form.
                                           return assign(s.controls, read_controls(dec));
                                       });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return s;
}

constexpr std::array<Field, 3> update_fields{{
    {"metadata_url", Presence::Required},
    {"entry_url", D},
    {"enabled", D},
}};

// An update table without metadata_url fails the whole manifest, while leaving out `update`
// altogether just leaves the manifest's member empty.
Result<PluginUpdate> read_update(Decoder& d) {
    PluginUpdate s;
    Result<void> r = json::read_record(
        d, {"PluginUpdate", update_fields}, [&](std::size_t i, Decoder& dec) -> Result<void> {
            switch (i) {
                case 0:
                    return assign(s.metadata_url, json::read_string(dec));
                case 1:
                    return assign_some(s.entry_url, json::read_string(dec));
                default:
                    return assign(s.enabled, json::read_bool(dec));
            }
        });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return s;
}

// ---------------------------------------------------------------------------
// The root table, read as it stands (no merging yet). Keys not listed here,
// a top-level `controls` or `preserves_unvoiced` among them, are skipped.

constexpr std::array<Field, 17> manifest_fields{{
    {"package", D},
    {"plugin", D},
    {"verification", D},
    {"fs", D},
    {"protocol", D},
    {"id", D},
    {"version", D},
    {"name", D},
    {"role", D},
    {"stage", D},
    {"runtime", D},
    {"entry", D},
    {"sha256", D},
    {"order", D},
    {"enabled_by_default", D},
    {"ui", D},
    {"update", D},
}};

// The root names its policy for unknown keys outright; the sections pass only a name and a field
// list and so take the defaults of RecordShape.
constexpr json::RecordShape manifest_shape{"PluginManifest", manifest_fields,
                                           json::UnknownKeys::Skip, false};

// Only stores values, whatever order the keys have in the text: sections and flat keys don't see
// each other until parse_manifest merges them. The index is the position in manifest_fields, and
// the default branch is index 16, `update`.
Result<void> read_manifest_field(PluginManifest& m, std::size_t index, Decoder& d) {
    switch (index) {
        case 0:
            return assign_some(m.package, read_package(d));
        case 1:
            return assign_some(m.plugin, read_plugin(d));
        case 2:
            return assign_some(m.verification, read_verification(d));
        case 3:
            return assign(m.fs, read_fs(d));
        case 4:
            return assign(m.protocol, json::read_string(d));
        case 5:
            return assign(m.id, json::read_string(d));
        case 6:
            return assign(m.version, json::read_string(d));
        case 7:
            return assign(m.name, json::read_string(d));
        case 8:
            return assign(m.role, read_role(d));
        case 9:
            return assign_some(m.stage, read_stage(d));
        case 10:
            return assign(m.runtime, read_runtime(d));
        case 11:
            return assign_some(m.entry, json::read_string(d));
        case 12:
            return assign_some(m.sha256, json::read_string(d));
        case 13:
            return assign(m.order, json::read_integer<std::int32_t>(d));
        case 14:
            return assign(m.enabled_by_default, json::read_bool(d));
        case 15:
            return assign_some(m.ui, read_ui(d));
        default:
            return assign_some(m.update, read_update(d));
    }
}

// Wraps a message as a Manifest error, whose display puts `plugin.toml: ` before it.
PluginProtocolError manifest_error(std::string message) {
    return PluginProtocolError::Manifest{std::move(message)};
}

}  // namespace

// Checks the role against the stage and nothing else. Roles other than Language and Hook pass with
// or without a stage.
std::expected<void, PluginProtocolError> PluginManifest::validate_role() const {
    if (role == PackageRole::Language && stage) {
        return std::unexpected(
            manifest_error("language packages must not set `stage` (they own plan+finalize)"));
    }
    if (role == PackageRole::Hook && !stage) {
        return std::unexpected(manifest_error("hook packages require `stage`"));
    }
    return {};
}

std::expected<PluginManifest, PluginProtocolError> parse_manifest(std::string_view text) {
    std::expected<toml::Reader, toml::Error> reader = toml::Reader::parse(text);
    if (!reader) {
        return std::unexpected(manifest_error(reader.error().to_string()));
    }
    PluginManifest m;
    // The TOML root is offered as a Decoder, so the record reader used for JSON also handles the
    // manifest. The lambda binds m, which is filled in place and returned only if all later checks
    // pass.
    Result<void> read =
        json::read_record(reader->root(), manifest_shape,
                          [&](std::size_t i, Decoder& d) { return read_manifest_field(m, i, d); });
    if (!read) {
        return std::unexpected(manifest_error(read.error().to_string()));
    }

    // The package table stands in for empty flat identity texts.
    if (m.package) {
        // An empty flat text counts as not given. With no flat version and a package version of
        // 2.1.0 the result is 2.1.0, and the 1.0.0 fallback further down no longer applies.
        if (m.id.empty()) {
            m.id = m.package->id;
        }
        if (m.name.empty()) {
            m.name = m.package->name;
        }
        if (m.version.empty()) {
            m.version = m.package->version;
        }
    }
    // A plugin table replaces the flat values, with its own defaults where it
    // states nothing; stage and entry only when it states them.
    if (m.plugin) {
        // The section itself stays in m as it was read; only copies go to the flat fields. A flat
        // `order = 5` beside a plugin table that states no order ends up with the section's
        // initial order, not 5.
        const PluginSection& p = *m.plugin;
        m.protocol = p.protocol;
        m.role = p.role;
        m.runtime = p.runtime;
        m.order = p.order;
        m.enabled_by_default = p.enabled_by_default;
        if (p.stage) {
            m.stage = p.stage;
        }
        if (p.entry) {
            m.entry = p.entry;
        }
    }
    // The value under verification wins over the flat one, but a verification table without sha256
    // leaves the flat value alone.
    if (m.verification && m.verification->sha256) {
        m.sha256 = m.verification->sha256;
    }

    // Must come after the plugin merge, which can bring in an empty protocol text, and before the
    // tag comparison below.
    if (m.protocol.empty()) {
        m.protocol = default_protocol();
    }
    if (m.version.empty()) {
        m.version = "1.0.0";
    }
    // Needs the id in its final form, since that may itself have come from the package table: a
    // package id of `x` and no name anywhere give the name `x`.
    if (m.name.empty()) {
        m.name = m.id;
    }
    // Only a missing entry takes this bundle name; an entry stated as an empty text is kept.
    if (!m.entry) {
        m.entry = "plugin.iife.js";
    }
    // A stage makes the package a hook, unless the plugin table names the
    // role but not the stage.
    if (m.stage && (!m.plugin || m.plugin->stage)) {
        m.role = PackageRole::Hook;
    }
    // Comes before the stage rules, so a package with another tag is reported as a mismatch and
    // not as a stage error.
    if (m.protocol != protocol_tag) {
        return std::unexpected(PluginProtocolError::ProtocolMismatch{m.protocol});
    }
    // A hook known by its role alone gets the PostPitch stage. This has to precede validate_role,
    // which refuses a hook without a stage.
    if (m.role == PackageRole::Hook && !m.stage) {
        m.stage = PluginStage::PostPitch;
    }
    if (std::expected<void, PluginProtocolError> role = m.validate_role(); !role) {
        return std::unexpected(std::move(role.error()));
    }
    return m;
}

}  // namespace velmora::plugin
