/*
 * Turns parsed plugin values into text, so that a test can compare two records as strings and a
 * mismatch shows which field differs. The overloads build on each other: a manifest's text takes
 * in its control list, each control takes in its JSON default, and a JSON value recurses into its
 * children. The small helpers in the unnamed namespace give optional and list fields one spelling
 * throughout. Separate helpers make test names and load fixture files; no state is shared and no
 * call order is needed.
 */
#include "support.hpp"

#include <fmt/format.h>

#include <cctype>
#include <filesystem>
#include <optional>

#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"
#include "velmora/base/fs.hpp"

namespace velmora::plugin::testing {

namespace {

// An absent value is a bare dash, while a present one goes through quoting, so a field that holds
// the text "-" still differs from a missing one.
std::string opt(const std::optional<std::string>& s) {
    return s ? base::quoted(*s) : "-";
}

std::string opt(const std::optional<double>& f) {
    return f ? base::ron_float(*f) : "-";
}

// The separator goes before every element but the first: a and b give ["a","b"], and an empty list
// gives [].
std::string strings(const std::vector<std::string>& list) {
    std::string out = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        out += (i ? "," : "") + base::quoted(list[i]);
    }
    return out + "]";
}

}  // namespace

// null, true, i:-5, u:5, f:1.5, "s", [a,b], {"k":v} (sorted or o{...} ordered)
std::string dump(const json::Value& v) {
    // The kind picks the accessor, so each pointer dereferenced below belongs to the alternative
    // that the value holds. A new kind needs its own case, or it falls through to the "?" at the
    // end.
    switch (v.kind()) {
        case json::Kind::Null:
            return "null";
        case json::Kind::Bool:
            return *v.get_if<bool>() ? "true" : "false";
        case json::Kind::Int:
            // The prefix keeps the integer kinds apart: 5 held as Int gives i:5, held as UInt u:5.
            return fmt::format("i:{}", *v.get_if<std::int64_t>());
        case json::Kind::UInt:
            return fmt::format("u:{}", *v.get_if<std::uint64_t>());
        case json::Kind::Float:
            return "f:" + base::ron_float(*v.get_if<double>());
        case json::Kind::String:
            return base::quoted(*v.as_string());
        case json::Kind::Array: {
            std::string out = "[";
            bool first = true;
            for (const json::Value& e : *v.as_array()) {
                out += (first ? "" : ",") + dump(e);
                first = false;
            }
            return out + "]";
        }
        case json::Kind::Object: {
            std::string out = "{";
            bool first = true;
            for (const auto& [k, e] : *v.as_object()) {
                out += (first ? "" : ",") + base::quoted(k) + ":" + dump(e);
                first = false;
            }
            return out + "}";
        }
        // The o prefix makes an ordered object differ from a plain one with the same pairs;
        // members are written in the order the container yields them.
        case json::Kind::OrderedObject: {
            std::string out = "o{";
            bool first = true;
            for (const auto& [k, e] : *v.as_ordered_object()) {
                out += (first ? "" : ",") + base::quoted(k) + ":" + dump(e);
                first = false;
            }
            return out + "}";
        }
    }
    return "?";
}

std::string dump(const PluginControl& c) {
    std::string choices = "[";
    for (std::size_t i = 0; i < c.choices.size(); ++i) {
        choices += (i ? "," : "") + base::quoted(c.choices[i].value) + "=" +
                   base::quoted(c.choices[i].label);
    }
    choices += "]";
    // Arguments are matched to the placeholders by position, so a new field must be added at the
    // same place in both.
    return fmt::format(
        "key={} label={} type={} min={} max={} step={} default={} choices={} help={} scope={} "
        "group={} groupIndex={} stages={}",
        base::quoted(c.key), base::quoted(c.label), text(c.control_type), opt(c.min), opt(c.max),
        opt(c.step), dump(c.default_value), choices, opt(c.help), text(c.cache_scope), opt(c.group),
        c.group_index, strings(c.stages));
}

std::string dump(const std::vector<PluginControl>& list) {
    std::string out;
    for (const PluginControl& c : list) {
        out += dump(c) + "\n";
    }
    return out;
}

// A missing table adds no line. Values held both at the top level and in the plugin table, such as
// role and entry, are printed from each place, so a disagreement between the two stays visible.
std::string dump(const PluginManifest& m) {
    std::string out = fmt::format(
        "protocol={} id={} version={} name={} role={} stage={} runtime={} entry={} sha256={} "
        "order={} enabled_by_default={}\n",
        base::quoted(m.protocol), base::quoted(m.id), base::quoted(m.version), base::quoted(m.name),
        text(m.role), m.stage ? text(*m.stage) : "-", text(m.runtime), opt(m.entry), opt(m.sha256),
        m.order, m.enabled_by_default);
    if (m.package) {
        const PackageSection& p = *m.package;
        out += fmt::format(
            "package: id={} name={} version={} description={} authors={} license={} "
            "repository={} homepage={}\n",
            base::quoted(p.id), base::quoted(p.name), base::quoted(p.version), opt(p.description),
            strings(p.authors), opt(p.license), opt(p.repository), opt(p.homepage));
    }
    if (m.plugin) {
        const PluginSection& p = *m.plugin;
        out += fmt::format(
            "plugin: protocol={} role={} stage={} runtime={} entry={} order={} "
            "enabled_by_default={} preserves_unvoiced={}\n",
            base::quoted(p.protocol), text(p.role), p.stage ? text(*p.stage) : "-", text(p.runtime),
            opt(p.entry), p.order, p.enabled_by_default, p.preserves_unvoiced);
    }
    if (m.verification) {
        out += fmt::format("verification: sha256={}\n", opt(m.verification->sha256));
    }
    if (!m.fs.empty()) {
        out += "fs:";
        for (const auto& [k, v] : m.fs) {
            out += " " + base::quoted(k) + "=" + base::quoted(v);
        }
        out += "\n";
    }
    if (m.ui) {
        // The count line keeps an empty ui table distinct from an absent one.
        out += fmt::format("ui: {} controls\n", m.ui->controls.size());
        out += dump(m.ui->controls);
    }
    if (m.update) {
        out += fmt::format("update: metadata_url={} entry_url={} enabled={}\n",
                           base::quoted(m.update->metadata_url), opt(m.update->entry_url),
                           m.update->enabled);
    }
    return out;
}

// Replaces each byte that is not alphanumeric by an underscore, so "a b-1" becomes "a_b_1".
// Descriptions that differ only in such characters, like "a b" and "a-b", give the same name.
std::string case_name(std::string_view description) {
    std::string name;
    for (char c : description) {
        // The cast is needed because isalnum is undefined for negative values other than EOF,
        // which a signed char can hold for non-ASCII bytes.
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

std::string fixture(std::string_view name) {
    const std::filesystem::path path = std::filesystem::path(VELMORA_TEST_DATA_DIR) / name;
    std::expected<std::string, base::FsError> text = base::read_file(path);
    // A failed read comes back as text naming the path, not as an error, so it surfaces in
    // whatever the test does with the contents.
    return text ? *text : "<unreadable fixture " + path.string() + ">";
}

}  // namespace velmora::plugin::testing
