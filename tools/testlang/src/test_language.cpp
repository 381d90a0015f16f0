#include "velmora/testlang/test_language.hpp"

#include "velmora/base/fs.hpp"
#include "velmora/plugins/store/entry_digest.hpp"

namespace velmora::testlang {

namespace {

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

}  // namespace

std::filesystem::path plugins_dir() {
    return VELMORA_TESTLANG_PLUGINS_DIR;
}

std::filesystem::path package_dir() {
    return plugins_dir() / package_id;
}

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

std::string registering(std::string_view definition) {
    return "plugin(" + std::string(definition) + ");\n";
}

std::string language_module(std::string_view id) {
    return registering("{id: '" + std::string(id) +
                       "', version: '2.0.0', role: 'language', plan() { return {}; }}");
}

std::expected<void, std::error_code> write_language_package(
    const std::filesystem::path& plugins_dir, std::string_view folder, std::string_view id,
    std::string_view script, std::string_view digest, std::string_view extra) {
    std::string manifest = "id = \"" + std::string(id) +
                           "\"\nversion = \"1.0.0\"\nname = \"Canned\"\nrole = \"language\"\n"
                           "enabled_by_default = true\n" +
                           std::string(extra);
    if (!digest.empty()) {
        const std::string written =
            digest == "actual" ? plugins::store::hex_sha256(script) : std::string(digest);
        manifest += "\n[verification]\nsha256 = \"" + written + "\"\n";
    }
    const std::filesystem::path package = plugins_dir / folder;
    if (auto wrote = write(package / "plugin.toml", manifest); !wrote) {
        return wrote;
    }
    return write(package / "plugin.iife.js", script);
}

}  // namespace velmora::testlang
