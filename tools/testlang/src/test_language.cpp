/*
 * Puts plugin packages on disk and builds the text that goes into them. One group of functions
 * locates the committed test package, copies it, or writes a new package through a shared file
 * writer that makes folders as needed. The other group assembles manifests and entry scripts as
 * strings, quoting inserted ids and replies as JSON strings. A test usually builds the text first
 * and hands it to the package writer.
 */
#include "velmora/testlang/test_language.hpp"

#include "velmora/base/fs.hpp"
#include "velmora/json/value.hpp"
#include "velmora/json/write.hpp"

namespace velmora::testlang {

namespace {

// Makes the parent folders first, so a path several levels inside a package works. An existing
// folder is no error.
std::expected<void, std::error_code> write(const std::filesystem::path& path,
                                           std::string_view bytes) {
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (made) {
        return std::unexpected(made);
    }
    if (auto written = base::write_file(path, bytes); !written) {
        return std::unexpected(written.error().cause);
    }
    return {};
}

// A text as a JavaScript string literal.
std::string literal(std::string_view text) {
    // JSON quoting and escaping also serve for the TOML id in language_manifest.
    return json::to_compact(json::Value(std::string(text)));
}

}  // namespace

std::filesystem::path plugins_dir() {
    return VELMORA_TESTLANG_PLUGINS_DIR;
}

std::filesystem::path package_dir() {
    return plugins_dir() / package_id;
}

// The parameter hides the function plugins_dir() here, so the source is reached through
// package_dir(). Files already in the target are overwritten, while extra ones there stay.
std::expected<void, std::error_code> install(const std::filesystem::path& plugins_dir) {
    std::error_code failed;
    std::filesystem::create_directories(plugins_dir / package_id, failed);
    if (!failed) {
        std::filesystem::copy(package_dir(), plugins_dir / package_id,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              failed);
    }
    if (failed) {
        return std::unexpected(failed);
    }
    return {};
}

std::expected<void, std::error_code> write_package(
    const std::filesystem::path& plugins_dir, std::string_view folder, std::string_view manifest,
    std::string_view entry_js, const PackageFiles& files, std::optional<std::string_view> digest) {
    std::string toml(manifest);
    if (digest) {
        // The leading newline puts the table header on its own line even when the manifest doesn't
        // end with one.
        toml += "\n[verification]\nsha256 = \"" + std::string(*digest) + "\"\n";
    }
    const std::filesystem::path package = plugins_dir / folder;
    // The first failed write ends the call, leaving the files written before it in place.
    if (auto wrote = write(package / "plugin.toml", toml); !wrote) {
        return wrote;
    }
    if (auto wrote = write(package / "plugin.iife.js", entry_js); !wrote) {
        return wrote;
    }
    for (const auto& [path, bytes] : files) {
        if (auto wrote = write(package / path, bytes); !wrote) {
            return wrote;
        }
    }
    return {};
}

std::string language_manifest(std::string_view id, std::string_view extra) {
    return "id = " + literal(id) +
           "\nversion = \"1.0.0\"\nname = \"Canned\"\nrole = \"language\"\n"
           "enabled_by_default = true\n" +
           std::string(extra);
}

std::string canned_module(std::string_view id, const CannedReplies& replies) {
    std::string table;
    for (const auto& [op, reply] : replies) {
        // Builds `"op": "reply"` pairs in key order, with a comma before every pair but the first.
        table += (table.empty() ? "" : ", ") + literal(op) + ": " + literal(reply);
    }
    // The own-property test keeps an op such as "toString" from matching an inherited member. A
    // given describe reply returns before the default one, so "describe" can't appear twice in the
    // default's ops.
    return "(function () {\n"
           "  \"use strict\";\n"
           "  const id = " +
           literal(id) +
           ";\n"
           "  const replies = {" +
           table +
           "};\n"
           "  const has = (op) => Object.prototype.hasOwnProperty.call(replies, op);\n"
           "  globalThis.__velmoraPluginInvoke = function (request) {\n"
           "    const op = JSON.parse(request).op;\n"
           "    if (has(op) && replies[op] === " +
           literal(echo) +
           ") {\n"
           "      return JSON.stringify({error: {code: \"echo\", message: request}});\n"
           "    }\n"
           "    if (has(op)) {\n"
           "      return replies[op];\n"
           "    }\n"
           "    if (op === \"describe\") {\n"
           "      return JSON.stringify({protocol: \"velmora.plugin/v1\", id: id, version: "
           "\"2.0.0\", name: \"Canned\", role: \"language\", ops: [\"describe\"].concat("
           "Object.keys(replies))});\n"
           "    }\n"
           "    return JSON.stringify({error: {code: \"unsupported_op\", message: String(op)}});\n"
           "  };\n"
           "})();\n";
}

std::string registering(std::string_view definition) {
    return "plugin(" + std::string(definition) + ");\n";
}

}  // namespace velmora::testlang
