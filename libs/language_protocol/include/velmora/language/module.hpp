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

// The identity of one installed language module as the editor resolved it:
// the protocol it speaks, its id and version, the digest of its entry script
// and the bundle hash that plans and scores carry, and the routes it serves.
// Held in memory only.
struct LanguageManifest {
    std::string protocol;
    std::string module_id;
    std::string module_version;
    std::string source_sha256;
    std::string bundle_hash;
    std::vector<std::string> routes;

    bool operator==(const LanguageManifest&) const = default;
};

}  // namespace velmora::language
