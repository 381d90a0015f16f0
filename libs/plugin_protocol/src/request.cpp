/*
 * Serializes a plugin request to one compact JSON object. serialize_request opens the object and
 * std::visit picks the RequestWriter overload for the operation, which adds its keys to the same
 * CompactWriter, beginning with op and protocol. Helpers write the runs of keys that several
 * operations share, so the order of calls is the order of keys in the text, and each key must be
 * followed by its value before the next one. The last function builds a label list as a JSON tree
 * instead of text.
 */
#include "velmora/plugin/request.hpp"

#include <cmath>

#include "config_json.hpp"
#include "velmora/json/write.hpp"

namespace velmora::plugin {

namespace {

using detail::write_config;
using json::CompactWriter;

// The first two keys of every request.
void write_head(CompactWriter& w, std::string_view op, const std::string& protocol) {
    w.key("op").string(op).key("protocol").string(protocol);
}

// Writes key and value together or neither, so it can stand between any two pairs of an open
// object.
void write_optional(CompactWriter& w, std::string_view key, const std::optional<std::string>& s) {
    if (s) {
        w.key(key).string(*s);
    }
}

// Like the other list writers here, this writes only the value; the caller must have written the
// key just before.
void write_floats(CompactWriter& w, const std::vector<float>& values) {
    w.begin_array();
    for (float f : values) {
        w.number(f);
    }
    w.end_array();
}

void write_values(CompactWriter& w, const std::vector<json::Value>& values) {
    w.begin_array();
    for (const json::Value& v : values) {
        w.value(v);
    }
    w.end_array();
}

// Keeps the order of the edits, and writes an empty array when there are none.
void write_timing_edits(CompactWriter& w, const std::vector<TimingEditWire>& edits) {
    w.begin_array();
    for (const TimingEditWire& e : edits) {
        w.begin_object()
            .key("phoneId")
            .string(e.phone_id)
            .key("boundaryOffset100ns")
            .integer(e.boundary_offset_100ns)
            .end_object();
    }
    w.end_array();
}

void write_label(CompactWriter& w, const LabelSummary& l) {
    w.begin_object()
        .key("phone")
        .string(l.phone)
        .key("noteHz")
        .number(l.note_hz)
        .key("start100ns")
        .integer(l.start_100ns)
        .key("end100ns")
        .integer(l.end_100ns);
    // The chain above ends before this key because it may be missing; the object is closed only
    // afterwards.
    write_optional(w, "fullContext", l.full_context);
    w.end_object();
}

void write_acoustic_row(CompactWriter& w, const AcousticRowSummary& r) {
    w.begin_object().key("phone").string(r.phone);
    write_optional(w, "role", r.role);
    write_optional(w, "ownerId", r.owner_id);
    // An empty list writes no key, so the receiver sees no difference between empty and absent.
    if (!r.source_note_ids.empty()) {
        w.key("sourceNoteIds").begin_array();
        for (const std::string& id : r.source_note_ids) {
            w.string(id);
        }
        w.end_array();
    }
    w.end_object();
}

void write_context(CompactWriter& w, const PostPitchContext& c) {
    // The chain ends on a key, which leaves the writer waiting for the value that write_floats
    // supplies next.
    w.begin_object().key("frameMs").unsigned_integer(c.frame_ms).key("f0");
    write_floats(w, c.f0);
    w.key("scoreF0");
    write_floats(w, c.score_f0);
    w.key("alignment").begin_array();
    for (std::uint64_t a : c.alignment) {
        w.unsigned_integer(a);
    }
    w.end_array().key("labels").begin_array();
    for (const LabelSummary& l : c.labels) {
        write_label(w, l);
    }
    w.end_array().key("noteIds").begin_array();
    // A missing id is written as null and not skipped, so that later entries keep their positions:
    // `a`, none, `b` gives ["a",null,"b"].
    for (const std::optional<std::string>& id : c.note_ids) {
        if (id) {
            w.string(*id);
        } else {
            w.null();
        }
    }
    w.end_array();
    // Here absent and empty differ: no list writes no key, an empty list writes [].
    if (c.acoustic_rows) {
        w.key("acousticRows").begin_array();
        for (const AcousticRowSummary& r : *c.acoustic_rows) {
            write_acoustic_row(w, r);
        }
        w.end_array();
    }
    w.end_object();
}

// The context's type selects the overload, which lets write_with_context serve three operations
// with one body. The trees go out as the caller supplied them.
void write_context(CompactWriter& w, const LanguagePlanContext& c) {
    w.begin_object()
        .key("authoredTrack")
        .value(c.authored_track)
        .key("phonePlan")
        .value(c.phone_plan)
        .end_object();
}

void write_context(CompactWriter& w, const LanguageFinalizeContext& c) {
    w.begin_object().key("phonePlan").value(c.phone_plan).key("timingEdits");
    write_timing_edits(w, c.timing_edits);
    w.key("engineScore").value(c.engine_score).end_object();
}

// The keys every targeted request begins with: "op", "protocol", "target"
// (when present) and "config".
template <typename Request>
void write_targeted(CompactWriter& w, std::string_view op, const Request& r) {
    write_head(w, op, r.protocol);
    write_optional(w, "target", r.target);
    w.key("config");
    write_config(w, r.config);
}

// The patch and post-pitch operations: then "context".
template <typename Request>
void write_with_context(CompactWriter& w, std::string_view op, const Request& r) {
    write_targeted(w, op, r);
    w.key("context");
    write_context(w, r.context);
}

// Shared by preImport and onImport, which differ only in the op text. Empty casts and channels are
// left out, whereas postImport writes its tracks even when there are none.
template <typename Request>
void write_import(CompactWriter& w, std::string_view op, const Request& r) {
    write_targeted(w, op, r);
    w.key("content").string(r.content);
    write_optional(w, "format", r.format);
    write_optional(w, "filename", r.filename);
    if (!r.casts.empty()) {
        w.key("casts");
        write_values(w, r.casts);
    }
    if (!r.channels.empty()) {
        w.key("channels");
        write_values(w, r.channels);
    }
}

// A visitor with one overload for each operation. It holds a reference to the caller's writer,
// expects the object to be open already and leaves it open, so an overload only adds pairs.
struct RequestWriter {
    CompactWriter& w;

    void operator()(const PluginRequest::Describe& r) const {
        write_head(w, "describe", r.protocol);
    }

    // Plan and Finalize write no target, so they put out head and config themselves instead of
    // going through write_targeted.
    void operator()(const PluginRequest::Plan& r) const {
        write_head(w, "plan", r.protocol);
        w.key("config");
        write_config(w, r.config);
        w.key("track").value(r.track);
    }

    void operator()(const PluginRequest::Finalize& r) const {
        write_head(w, "finalize", r.protocol);
        w.key("config");
        write_config(w, r.config);
        w.key("plan").value(r.plan).key("timingEdits");
        write_timing_edits(w, r.timing_edits);
    }

    void operator()(const PluginRequest::PostPitch& r) const {
        write_with_context(w, "postPitch", r);
    }
    void operator()(const PluginRequest::PlanPatch& r) const {
        write_with_context(w, "planPatch", r);
    }
    void operator()(const PluginRequest::FinalizePatch& r) const {
        write_with_context(w, "finalizePatch", r);
    }
    void operator()(const PluginRequest::PreImport& r) const { write_import(w, "preImport", r); }
    void operator()(const PluginRequest::OnImport& r) const { write_import(w, "onImport", r); }

    void operator()(const PluginRequest::PostImport& r) const {
        write_targeted(w, "postImport", r);
        w.key("tracks");
        write_values(w, r.tracks);
    }

    void operator()(const PluginRequest::OnExport& r) const {
        write_targeted(w, "onExport", r);
        w.key("track").value(r.track);
        write_optional(w, "format", r.format);
    }
};

}  // namespace

// The request carries the initial values of Describe, its protocol text among them.
PluginRequest PluginRequest::describe() {
    return PluginRequest(Describe{});
}

std::expected<std::string, PluginProtocolError> serialize_request(const PluginRequest& request) {
    std::string out;
    // Only a starting capacity; a longer request makes the string grow.
    out.reserve(128);
    CompactWriter w(out);
    w.begin_object();
    std::visit(RequestWriter{w}, request);
    w.end_object();
    return out;
}

// Uses the same keys as write_label, inserted here in alphabetical order, and likewise leaves out
// an absent fullContext. An empty span gives an empty array.
json::Value LabelSummary::list_to_json_value(std::span<const LabelSummary> labels) {
    json::Array out;
    out.reserve(labels.size());
    for (const LabelSummary& l : labels) {
        json::Object o;
        o.emplace("end100ns", l.end_100ns);
        if (l.full_context) {
            o.emplace("fullContext", *l.full_context);
        }
        // JSON has no NaN or infinity, so such a pitch becomes null, while 440 stays a number.
        o.emplace("noteHz", std::isfinite(l.note_hz) ? json::Value(static_cast<double>(l.note_hz))
                                                     : json::Value());
        o.emplace("phone", l.phone);
        o.emplace("start100ns", l.start_100ns);
        out.emplace_back(std::move(o));
    }
    return json::Value(std::move(out));
}

}  // namespace velmora::plugin
