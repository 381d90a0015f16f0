/*
 * Builds a tree of TOML tables from a PluginManifest and hands it to the TOML writer. Small
 * builders make one table per section, leaving out absent optionals and some empty lists, while
 * plain members are written even at their default values. Before the final write only the
 * conversion of a control's JSON default can fail, and that error travels up through ui_table to
 * to_toml_string. Sections and flat fields are written just as the manifest holds them, without
 * undoing the merge done by parsing.
 */
#include <utility>

#include "velmora/plugin/manifest.hpp"

namespace velmora::plugin {

namespace {

using toml::Array;
using toml::Table;
using toml::Value;
using toml::WriteError;

Array strings(const std::vector<std::string>& list) {
    Array out;
    out.reserve(list.size());
    for (const std::string& s : list) {
        out.emplace_back(s);
    }
    return out;
}

// An absent optional writes no key at all, while an engaged but empty string is still written as
// an empty text.
void insert_some(Table& t, std::string_view key, const std::optional<std::string>& value) {
    if (value) {
        t.insert(std::string(key), *value);
    }
}

void insert_some(Table& t, std::string_view key, const std::optional<double>& value) {
    if (value) {
        t.insert(std::string(key), *value);
    }
}

Table package_table(const PackageSection& p) {
    Table t;
    t.insert("id", p.id);
    t.insert("name", p.name);
    t.insert("version", p.version);
    insert_some(t, "description", p.description);
    // An empty list is left out, which read_package accepts because `authors` is a defaulted key.
    if (!p.authors.empty()) {
        t.insert("authors", strings(p.authors));
    }
    insert_some(t, "license", p.license);
    insert_some(t, "repository", p.repository);
    insert_some(t, "homepage", p.homepage);
    return t;
}

Table plugin_table(const PluginSection& p) {
    Table t;
    t.insert("protocol", p.protocol);
    t.insert("role", text(p.role));
    if (p.stage) {
        t.insert("stage", text(*p.stage));
    }
    t.insert("runtime", text(p.runtime));
    insert_some(t, "entry", p.entry);
    t.insert("order", p.order);
    t.insert("enabled_by_default", p.enabled_by_default);
    t.insert("preserves_unvoiced", p.preserves_unvoiced);
    return t;
}

// The keys are those of the control's wire form, which is why cacheScope and groupIndex stand here
// in camel case while the other tables use snake case.
std::expected<Table, WriteError> control_table(const PluginControl& c) {
    Table t;
    t.insert("key", c.key);
    t.insert("label", c.label);
    t.insert("type", text(c.control_type));
    insert_some(t, "min", c.min);
    insert_some(t, "max", c.max);
    insert_some(t, "step", c.step);
    // The default is an arbitrary JSON value, and JSON has values that TOML lacks, null for one. A
    // failed conversion ends the whole write, so no partial manifest text comes back.
    std::expected<Value, WriteError> def = toml::from_json(c.default_value);
    if (!def) {
        return std::unexpected(std::move(def.error()));
    }
    t.insert("default", std::move(*def));
    if (!c.choices.empty()) {
        Array choices;
        choices.reserve(c.choices.size());
        for (const PluginControlChoice& choice : c.choices) {
            choices.emplace_back(Table{{"value", choice.value}, {"label", choice.label}});
        }
        t.insert("choices", std::move(choices));
    }
    insert_some(t, "help", c.help);
    t.insert("cacheScope", text(c.cache_scope));
    insert_some(t, "group", c.group);
    // An index of 0 is not written, so a reader can't tell it from an absent one.
    if (c.group_index != 0) {
        t.insert("groupIndex", c.group_index);
    }
    if (!c.stages.empty()) {
        t.insert("stages", strings(c.stages));
    }
    return t;
}

// Stops at the first control that fails. An empty control list gives an empty table, not an error.
std::expected<Table, WriteError> ui_table(const PluginManifestUi& ui) {
    Table t;
    if (!ui.controls.empty()) {
        Array controls;
        controls.reserve(ui.controls.size());
        for (const PluginControl& c : ui.controls) {
            std::expected<Table, WriteError> ct = control_table(c);
            if (!ct) {
                return std::unexpected(std::move(ct.error()));
            }
            controls.emplace_back(std::move(*ct));
        }
        t.insert("controls", std::move(controls));
    }
    return t;
}

Table update_table(const PluginUpdate& u) {
    Table t;
    t.insert("metadata_url", u.metadata_url);
    insert_some(t, "entry_url", u.entry_url);
    t.insert("enabled", u.enabled);
    return t;
}

}  // namespace

// The tables go in member order among the flat keys; the writer puts every
// plain line of the root before the first table.
std::expected<std::string, WriteError> PluginManifest::to_toml_string() const {
    Table root;
    if (package) {
        root.insert("package", package_table(*package));
    }
    if (plugin) {
        root.insert("plugin", plugin_table(*plugin));
    }
    // The table is inserted even when it holds no sha256, because the section was present in the
    // manifest.
    if (verification) {
        Table t;
        insert_some(t, "sha256", verification->sha256);
        root.insert("verification", std::move(t));
    }
    if (!fs.empty()) {
        Table t;
        for (const auto& [name, path] : fs) {
            t.insert(name, path);
        }
        root.insert("fs", std::move(t));
    }
    root.insert("protocol", protocol);
    root.insert("id", id);
    root.insert("version", version);
    root.insert("name", name);
    root.insert("role", text(role));
    if (stage) {
        root.insert("stage", text(*stage));
    }
    root.insert("runtime", text(runtime));
    insert_some(root, "entry", entry);
    // After parse_manifest a sha256 given under verification is also the flat one, so it is
    // written in both places with the same value.
    insert_some(root, "sha256", sha256);
    root.insert("order", order);
    root.insert("enabled_by_default", enabled_by_default);
    if (ui) {
        std::expected<Table, WriteError> t = ui_table(*ui);
        if (!t) {
            return std::unexpected(std::move(t.error()));
        }
        root.insert("ui", std::move(*t));
    }
    if (update) {
        root.insert("update", update_table(*update));
    }
    return toml::write(root);
}

}  // namespace velmora::plugin
