#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "velmora/json/value.hpp"
#include "velmora/plugin/error.hpp"
#include "velmora/plugin/protocol.hpp"

// The request of one plugin call and the records that travel inside it.
//
// A request is one compact JSON object whose first key, "op", names the
// operation and whose second, "protocol", carries the caller's protocol tag.
// Records with declared fields are written in declaration order; JSON values
// and parameter maps with their keys in byte order. An absent optional text
// is left out, never written as null; non-finite floats are written as null.
// Everything here is a pure function; any thread may call it.
namespace velmora::plugin {

// A package's parameters for one voice ("config"): names to JSON values,
// sorted by the bytes of the names.
using PluginConfig = std::map<std::string, json::Value>;

// A shift of one phone's boundary: "phoneId", then "boundaryOffset100ns"
// (units of 100 ns). Also read back from language results.
struct TimingEditWire {
    std::string phone_id;
    std::int64_t boundary_offset_100ns = 0;
};

// One label of a post-pitch context.
struct LabelSummary {
    std::string phone;
    float note_hz = 0.0f;  // "noteHz"
    std::int64_t start_100ns = 0;
    std::int64_t end_100ns = 0;
    std::optional<std::string> full_context;  // omitted when absent

    // The labels as a JSON array of ordinary (key-sorted) objects, for
    // callers that build a post-pitch context as a JSON value: "end100ns",
    // "fullContext" (only when the label has one), "noteHz", "phone",
    // "start100ns". noteHz holds the f32 widened to f64, so 440.1f is written
    // 440.1000061035156 here; a non-finite one is null.
    static json::Value list_to_json_value(std::span<const LabelSummary> labels);
};

// One acoustic row of a post-pitch context.
struct AcousticRowSummary {
    std::string phone;
    std::optional<std::string> role;           // omitted when absent
    std::optional<std::string> owner_id;       // omitted when absent
    std::vector<std::string> source_note_ids;  // omitted when empty
};

// The "context" of "postPitch". Name it qualified: the engine's hooks have
// a context record of the same name.
struct PostPitchContext {
    std::uint32_t frame_ms = 0;
    std::vector<float> f0;        // Hz, one value per frame
    std::vector<float> score_f0;  // "scoreF0"
    std::vector<std::uint64_t> alignment;
    std::vector<LabelSummary> labels;
    std::vector<std::optional<std::string>> note_ids;  // an absent id is null
    // Without a list the key is omitted; an empty list is written as [].
    std::optional<std::vector<AcousticRowSummary>> acoustic_rows;
};

// The "context" of "planPatch".
struct LanguagePlanContext {
    json::Value authored_track;
    json::Value phone_plan;
};

// The "context" of "finalizePatch".
struct LanguageFinalizeContext {
    json::Value phone_plan;
    std::vector<TimingEditWire> timing_edits;
    json::Value engine_score;
};

// The operations, one record each; use them through PluginRequest's names
// (PluginRequest::Plan and so on). Each holds the protocol text and the keys
// that follow it on the wire, in writing order.
namespace plugin_request {

struct Describe {
    std::string protocol = default_protocol();
};

// "plan" and "finalize" have no target.
struct Plan {
    std::string protocol = default_protocol();
    PluginConfig config;
    json::Value track;  // the authored track
};

struct Finalize {
    std::string protocol = default_protocol();
    PluginConfig config;
    json::Value plan;  // the phone plan
    std::vector<TimingEditWire> timing_edits;
};

struct PostPitch {
    std::string protocol = default_protocol();
    std::optional<std::string> target;
    PluginConfig config;
    PostPitchContext context;
};

struct PlanPatch {
    std::string protocol = default_protocol();
    std::optional<std::string> target;
    PluginConfig config;
    LanguagePlanContext context;
};

struct FinalizePatch {
    std::string protocol = default_protocol();
    std::optional<std::string> target;
    PluginConfig config;
    LanguageFinalizeContext context;
};

// "preImport" and "onImport" carry the same keys, so one record serves both
// (PreImport and OnImport stay distinct types). "content" is always
// written; "casts" and "channels" are left out when empty.
enum class ImportStep : std::uint8_t { Pre, On };

template <ImportStep>
struct Import {
    std::string protocol = default_protocol();
    std::optional<std::string> target;
    PluginConfig config;
    std::string content;
    std::optional<std::string> format;
    std::optional<std::string> filename;
    std::vector<json::Value> casts;
    std::vector<json::Value> channels;
};

using PreImport = Import<ImportStep::Pre>;
using OnImport = Import<ImportStep::On>;

// "tracks" is always written.
struct PostImport {
    std::string protocol = default_protocol();
    std::optional<std::string> target;
    PluginConfig config;
    std::vector<json::Value> tracks;
};

struct OnExport {
    std::string protocol = default_protocol();
    std::optional<std::string> target;
    PluginConfig config;
    json::Value track;
    std::optional<std::string> format;
};

}  // namespace plugin_request

using PluginRequestVariant =
    std::variant<plugin_request::Describe, plugin_request::Plan, plugin_request::Finalize,
                 plugin_request::PostPitch, plugin_request::PlanPatch,
                 plugin_request::FinalizePatch, plugin_request::PreImport, plugin_request::OnImport,
                 plugin_request::PostImport, plugin_request::OnExport>;

// One plugin call, tagged on the wire by "op": "describe", "plan",
// "finalize", "postPitch", "planPatch", "finalizePatch", "preImport",
// "onImport", "postImport", "onExport".
struct PluginRequest : PluginRequestVariant {
    using Describe = plugin_request::Describe;
    using Plan = plugin_request::Plan;
    using Finalize = plugin_request::Finalize;
    using PostPitch = plugin_request::PostPitch;
    using PlanPatch = plugin_request::PlanPatch;
    using FinalizePatch = plugin_request::FinalizePatch;
    using PreImport = plugin_request::PreImport;
    using OnImport = plugin_request::OnImport;
    using PostImport = plugin_request::PostImport;
    using OnExport = plugin_request::OnExport;

    using PluginRequestVariant::PluginRequestVariant;

    // The request asking a package to describe itself, with our protocol
    // tag: {"op":"describe","protocol":"velmora.plugin/v1"}.
    static PluginRequest describe();
};

// The request as compact JSON text. The writer has no failure of its own for
// these records; a failure would be RequestJson, and no partial text is
// returned.
std::expected<std::string, PluginProtocolError> serialize_request(const PluginRequest& request);

}  // namespace velmora::plugin
