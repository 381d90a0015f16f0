#pragma once

// The module side of the language protocol: which module made a plan or a
// score, and the messages it reported about it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::language {

enum class DiagnosticSeverity : std::uint8_t {
    Info,
    Warning,
    Error,
};

// One message of a language module.
struct Diagnostic {
    DiagnosticSeverity severity = DiagnosticSeverity::Info;
    std::string code;
    std::string message;
    std::optional<std::string> owner_id;  // the note or gap it concerns
    std::optional<std::string> phone_id;  // the planned phone it concerns

    bool operator==(const Diagnostic&) const = default;
};

// Which module, version and bundle made a record, under which protocol and
// for which language route.
struct ModuleProvenance {
    std::string protocol;
    std::string module_id;
    std::string module_version;
    std::string bundle_hash;
    std::string selected_language;
    std::vector<std::string> route;

    bool operator==(const ModuleProvenance&) const = default;
};

}  // namespace velmora::language
