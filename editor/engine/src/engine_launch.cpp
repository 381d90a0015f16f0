/*
 * Works out what is needed to launch the engine: its path, its arguments and its environment as
 * NAME=value strings. The choices start from a map of variables, which environment_snapshot can
 * fill from this process. Plugin directory and log filter settings already in that map win over
 * the defaults here, while NO_COLOR and a given runtime library replace what it holds.
 */
#include "velmora/engine/engine_launch.hpp"

#include <system_error>

#include "velmora/base/log.hpp"

// Declared outside the namespace so that it names the C library's variable and not a new one.
extern char** environ;

namespace velmora::engine {

Environment environment_snapshot() {
    Environment out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Split at the first '=', so A=b=c gives the name A and the value b=c.
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        out.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return out;
}

std::filesystem::path EngineLaunch::executable() const {
    if (auto bin = environment.find(kEngineBinVariable); bin != environment.end()) {
        return bin->second;
    }
    if (!exe_dir.empty()) {
        std::filesystem::path beside = exe_dir / "quorvantel";
        std::error_code error;
        // The error_code overload answers false for a path it cannot examine instead of throwing,
        // and the bare name is used.
        if (std::filesystem::is_regular_file(beside, error)) {
            return beside;
        }
    }
    return "quorvantel";
}

std::vector<std::string> EngineLaunch::child_environment(
    const std::optional<std::filesystem::path>& runtime_library) const {
    Environment child = environment;
    child.insert_or_assign(std::string("NO_COLOR"), std::string("1"));
    if (!child.contains(base::kLogFilterVariable)) {
        child.emplace(std::string(base::kLogFilterVariable), std::string(kDefaultChildLogFilter));
    }
    if (runtime_library.has_value()) {
        child.insert_or_assign(std::string(kOrtLibVariable), runtime_library->string());
    }
    // Either variable, once present, keeps the default directory out, even if its value is empty.
    if (!environment.contains(kEnginePluginDirVariable) &&
        !environment.contains(kEditorPluginDirVariable) && !plugins_dir.empty()) {
        std::error_code error;
        if (std::filesystem::is_directory(plugins_dir, error)) {
            child.emplace(std::string(kEnginePluginDirVariable), plugins_dir.string());
        }
    }
    std::vector<std::string> out;
    out.reserve(child.size());
    for (const auto& [name, value] : child) {
        std::string entry;
        entry.reserve(name.size() + 1 + value.size());
        entry.append(name);
        entry.push_back('=');
        entry.append(value);
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<std::string> engine_arguments(const std::filesystem::path& project_path) {
    return {"--log-format", "json", "studio", "--stdio", "--project", project_path.string()};
}

}  // namespace velmora::engine
