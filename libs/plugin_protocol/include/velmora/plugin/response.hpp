#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/plugin/control.hpp"
#include "velmora/plugin/error.hpp"
#include "velmora/plugin/request.hpp"
#include "velmora/plugin/roles.hpp"

// The answer of one plugin call. Answers carry no tag: parse_response tries
// an error, a self-description, a post-pitch result and a language result in
// this order and keeps the first that reads. Callers check that the shape is
// the one their request expects. Everything here is a pure function; any
// thread may call it.
namespace velmora::plugin {

// Severity of a plugin diagnostic: "info", "warning", "error". The plugin
// protocol's own, apart from the language protocol's namesake.
enum class DiagnosticSeverity : std::uint8_t { Info, Warning, Error };

inline constexpr std::array<std::string_view, 3> diagnostic_severity_texts{"info", "warning",
                                                                           "error"};

constexpr std::string_view text(DiagnosticSeverity s) {
    return diagnostic_severity_texts[static_cast<std::size_t>(s)];
}

struct PluginDiagnostic {
    DiagnosticSeverity severity = DiagnosticSeverity::Info;
    std::string code;
    std::string message;
    std::optional<std::string> owner_id;  // "ownerId"
    std::optional<std::string> phone_id;  // "phoneId"
    std::optional<std::uint32_t> frame;
};

struct PluginErrorBody {
    std::string code;
    std::string message;
};

// An error answer: {"error":{"code":…,"message":…}}.
struct PluginError {
    PluginErrorBody error;
};

// One member of a package that offers several formats or operations.
struct PluginMemberDescribe {
    std::string id;
    std::optional<std::string> name;
    std::optional<PackageRole> role;
    std::optional<PluginStage> stage;
    std::optional<std::int32_t> order;
    std::vector<std::string> ops;
    std::vector<std::string> capabilities;
    std::vector<std::string> extensions;
};

// A package's answer to "describe".
struct PluginDescribe {
    std::string protocol;
    std::string id;
    std::string version;
    std::string name;
    PackageRole role = PackageRole::Hook;
    std::optional<PluginStage> stage;
    std::vector<std::string> ops;
    std::vector<std::string> capabilities;
    std::vector<PluginMemberDescribe> members;
    bool preserves_unvoiced = true;  // "preservesUnvoiced"
    std::vector<PluginControl> controls;

    // Whether "postPitch" (exactly) is among the ops or capabilities of the
    // package or of any member; members' extensions do not count.
    bool offers_post_pitch() const;
};

// The answer to "postPitch".
struct PostPitchResult {
    std::vector<float> f0;
    std::uint32_t affected_frames = 0;  // "affectedFrames"
    std::vector<PluginDiagnostic> diagnostics;
};

// The answer to "plan" and "finalize" (and their patches). The plan and the
// score stay generic JSON values (sorted objects) for the caller to read.
// Nearly any object reads as one, so callers check the fields they need.
struct LanguageResult {
    std::optional<json::Value> phone_plan;    // "phonePlan"
    std::optional<json::Value> engine_score;  // "engineScore"
    // Absent, or present (possibly empty).
    std::optional<std::vector<TimingEditWire>> timing_edits;
    std::vector<PluginDiagnostic> diagnostics;
};

using PluginResponseVariant =
    std::variant<PluginError, PluginDescribe, PostPitchResult, LanguageResult>;

// The four shapes in the order they are tried: Error, Describe, PostPitch,
// Language.
struct PluginResponse : PluginResponseVariant {
    using PluginResponseVariant::PluginResponseVariant;

    const PluginError* error() const { return std::get_if<PluginError>(this); }
    const PluginDescribe* describe() const { return std::get_if<PluginDescribe>(this); }
    const PostPitchResult* post_pitch() const { return std::get_if<PostPitchResult>(this); }
    const LanguageResult* language() const { return std::get_if<LanguageResult>(this); }
};

// Reads an answer text. Every failure is ResponseJson ("plugin response
// JSON: {}"): the JSON reader's message with its position (nesting of 128
// levels is "recursion limit exceeded"), "data did not match any variant of
// untagged enum PluginResponse" (no position) when no shape reads, and
// "trailing characters" with its position when anything but JSON white
// space follows a value that did match.
std::expected<PluginResponse, PluginProtocolError> parse_response(std::string_view text);

// Debug texts, for "unexpected response" messages and log events: the
// alternative's name and the record in parentheses, as in
// Error(PluginError { error: PluginErrorBody { code: "c", message: "m" } }).
// Fields in declaration order, texts quoted and escaped, None/Some(…),
// enumerators by name, numbers in compact JSON style ("100.0"), JSON values
// as compact JSON.
std::string debug_text(const PluginResponse& response);
std::string debug_text(const PluginError& error);
std::string debug_text(const PluginDescribe& describe);
std::string debug_text(const PostPitchResult& result);
std::string debug_text(const LanguageResult& result);

}  // namespace velmora::plugin
