/*
 * Turns the JSON text of a plugin's answer into a PluginResponse and renders answers as debug
 * text. The text becomes a tree, and match tries four record shapes on it in a fixed order, taking
 * the first that reads without error. Reading and showing both walk the Table specializations, so
 * a new field of such a record is added there, and a field of a new enum type also needs its
 * EnumTexts and a branch in show. Generic JSON values are passed over during the matching and
 * moved out of the tree at the end.
 */
#include "velmora/plugin/response.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "read_helpers.hpp"
#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"
#include "velmora/ron/field_codec.hpp"
#include "velmora/ron/field_table.hpp"

namespace velmora::plugin {

namespace {

using json::Decoder;
using json::Result;

// ---------------------------------------------------------------------------
// Field tables. Every record of an answer is read, and shown in debug texts,
// from one table of its fields in declaration order (which is also the order
// of its array form): the wire key, the field's name, its member and its
// presence.
//
// Presence: a required field must be given; a defaulted one may be missing
// (keeping the record's default) but refuses null; an optional one may be
// missing or null, both meaning absent. Either of the last two may be left
// off the end of an array form.

using ron::field_table::Presence;

// Compile-time tests that tell optionals and vectors from other types, for the field builders and
// for show. They match the bare type only; a const-qualified optional would count as something
// else.
template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

// One row of a table. The member's type is part of the row's type, so the rows of a record differ
// in type and have to be kept in a tuple and walked at compile time.
template <typename Record, typename Member>
struct FieldDef {
    using member_type = Member;

    std::string_view name;   // the wire key
    std::string_view label;  // the field's name in debug texts
    Member Record::*member;
    Presence presence;
};

// Optional fields, and only they, are std::optional members.
template <typename R, typename M>
constexpr FieldDef<R, M> required(std::string_view key, std::string_view label, M R::*member) {
    // An optional member passed here by mistake stops the build, instead of getting a row whose
    // presence contradicts its type.
    static_assert(!IsOptional<M>::value);
    return {key, label, member, Presence::Required};
}

template <typename R, typename M>
constexpr FieldDef<R, M> defaulted(std::string_view key, std::string_view label, M R::*member) {
    static_assert(!IsOptional<M>::value);
    return {key, label, member, Presence::Defaulted};
}

// The toolkit's own Optional would refuse a short array form, so an optional
// field is Defaulted to it; null is told apart by the member's reader.
template <typename R, typename M>
constexpr FieldDef<R, std::optional<M>> optional(std::string_view key, std::string_view label,
                                                 std::optional<M> R::*member) {
    return {key, label, member, Presence::Defaulted};
}

// Has no general definition, so a record type takes part only through its specialization further
// down.
template <typename T>
struct Table;

// Answers are only read from JSON: of the table walks they need the record
// concept, the field walk and the JSON keys.
template <typename T>
concept HasTable = ron::field_table::HasTable<Table, T>;

// ---------------------------------------------------------------------------
// Reading one value into a member.

VELMORA_FIELD_CODECS(Table, Codec);

using detail::assign;
using detail::read_enum;

// Generic values are taken from the tree once the whole answer has matched
// (take_values); here they are only passed over. Only the language result,
// the last shape tried, holds any, so no later attempt reads a tree that has
// been taken from.
template <>
struct Codec<json::Value> {
    // Reports success without touching `out`. An optional member is thereby engaged when its key
    // was given, and take_values relies on that to know which values to fetch.
    static Result<void> read_json(Decoder& d, json::Value& /*out*/) { return d.skip(); }
};

template <>
struct Codec<std::vector<PluginControl>> {
    // Controls have no table here; this hands the whole list to the reader that the manifest uses
    // as well.
    static Result<void> read_json(Decoder& d, std::vector<PluginControl>& out) {
        return assign(out, read_controls(d));
    }
};

// The enumerations an answer holds, by their wire texts.
template <typename E>
struct EnumTexts;
// The position of a text is the enumerator's value, since read_enum casts the index. `expected` is
// passed on to read_variant beside the texts.
template <>
struct EnumTexts<PackageRole> {
    static constexpr const auto& texts = package_role_texts;
    static constexpr std::string_view expected = "enum PackageRole";
};
template <>
struct EnumTexts<PluginStage> {
    static constexpr const auto& texts = plugin_stage_texts;
    static constexpr std::string_view expected = "enum PluginStage";
};
template <>
struct EnumTexts<DiagnosticSeverity> {
    static constexpr const auto& texts = diagnostic_severity_texts;
    static constexpr std::string_view expected = "enum DiagnosticSeverity";
};

// One codec for all enums that have an EnumTexts specialization; the constraint keeps it from
// applying to other member types.
template <typename E>
requires requires {
    EnumTexts<E>::texts;
}
struct Codec<E> {
    static Result<void> read_json(Decoder& d, E& out) {
        return assign(out, read_enum<E>(d, EnumTexts<E>::texts, EnumTexts<E>::expected));
    }
};

// Starts from a value-initialized record, so a defaulted field that is missing keeps the record's
// own initial value. On failure the half-filled record is dropped and only the error goes back.
template <typename R>
Result<R> read_record(Decoder& d) {
    R out{};
    Result<void> r = Codec<R>::read_json(d, out);
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Debug text of one value.

template <typename T>
void show(std::string& out, const T& v);

// NaN and the infinities have no JSON form, so they are spelled out here and only finite values
// reach append_json_float.
void show_number(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
    } else {
        base::append_json_float(out, v);
    }
}

// A finite float is passed on as a float: widened to double first, 0.1f would become roughly
// 0.10000000149 and show its extra digits. For NaN and infinity widening changes nothing, so those
// share the double version.
void show_number(std::string& out, float v) {
    if (std::isfinite(v)) {
        base::append_json_float(out, v);
    } else {
        show_number(out, static_cast<double>(v));
    }
}

// Debug names, separate from the wire texts. show_enum indexes these arrays by the enum's value,
// so each must follow the order of its enumerators, and a new enumerator needs its name at the
// matching position.
constexpr std::array<std::string_view, 4> package_role_names{"Language", "Hook", "Importer",
                                                             "Exporter"};
constexpr std::array<std::string_view, 3> plugin_stage_names{"PostPitch", "LanguagePlan",
                                                             "LanguageFinalize"};
constexpr std::array<std::string_view, 3> diagnostic_severity_names{"Info", "Warning", "Error"};
constexpr std::array<std::string_view, 5> plugin_control_type_names{"Boolean", "Integer", "Number",
                                                                    "String", "Choice"};
constexpr std::array<std::string_view, 5> plugin_cache_scope_names{
    "TimingAndLater", "F0AndLater", "MelAndLater", "StemAndLater", "MixOnly"};

template <typename E, std::size_t N>
void show_enum(std::string& out, E e, const std::array<std::string_view, N>& names) {
    out += names[static_cast<std::size_t>(e)];
}

// "Name { a: 1, b: 2 }", the fields given as (name, value) pairs.
class RecordText {
  public:
    // The constructor writes the name and opening brace at once, and the destructor adds nothing,
    // so a chain has to end with close(). The string is held by reference and must outlive this
    // object.
    RecordText(std::string& out, std::string_view name) : out_(out) {
        out_ += name;
        out_ += " {";
    }
    template <typename T>
    RecordText& field(std::string_view name, const T& v) {
        // The first field follows the brace after a space, each later one after a comma.
        out_ += first_ ? " " : ", ";
        first_ = false;
        out_ += name;
        out_ += ": ";
        show(out_, v);
        return *this;
    }
    void close() { out_ += " }"; }

  private:
    std::string& out_;
    bool first_ = true;
};

void show_choice(std::string& out, const PluginControlChoice& c) {
    RecordText(out, "PluginControlChoice").field("value", c.value).field("label", c.label).close();
}

// Controls and their choices have no table, so their fields are listed by hand, and a new member
// shows up in debug texts only once it is added here.
void show_control(std::string& out, const PluginControl& c) {
    RecordText(out, "PluginControl")
        .field("key", c.key)
        .field("label", c.label)
        .field("control_type", c.control_type)
        .field("min", c.min)
        .field("max", c.max)
        .field("step", c.step)
        .field("default", c.default_value)
        .field("choices", c.choices)
        .field("help", c.help)
        .field("cache_scope", c.cache_scope)
        .field("group", c.group)
        .field("group_index", c.group_index)
        .field("stages", c.stages)
        .close();
}

// Gives the same layout as RecordText but takes names and members from the record's table, using
// the label and not the wire key. A timing edit shows as TimingEditWire { phone_id: "p1",
// boundary_offset_100ns: 200 }.
template <typename R>
void show_record(std::string& out, const R& r) {
    out += Table<R>::name;
    out += " {";
    bool first = true;
    ron::field_table::for_each_field<Table, R>([&](const auto& field) {
        out += first ? " " : ", ";
        first = false;
        out += field.label;
        out += ": ";
        show(out, r.*field.member);
    });
    out += " }";
}

// Picks the text form by type at compile time and calls itself for optionals, vectors and nested
// records. The order of the branches matters for bool: it also satisfies std::integral, so it has
// to be caught before the number branch.
template <typename T>
void show(std::string& out, const T& v) {
    if constexpr (std::same_as<T, std::string>) {
        base::append_quoted(out, v);
    } else if constexpr (std::same_as<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::floating_point<T>) {
        show_number(out, v);
    } else if constexpr (std::integral<T>) {
        // Room for every 64-bit integer: the longest, such as -9223372036854775808, takes 20
        // characters, so to_chars can't run out of space.
        char buf[24];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, r.ptr);
    } else if constexpr (std::same_as<T, PackageRole>) {
        show_enum(out, v, package_role_names);
    } else if constexpr (std::same_as<T, PluginStage>) {
        show_enum(out, v, plugin_stage_names);
    } else if constexpr (std::same_as<T, DiagnosticSeverity>) {
        show_enum(out, v, diagnostic_severity_names);
    } else if constexpr (std::same_as<T, PluginControlType>) {
        show_enum(out, v, plugin_control_type_names);
    } else if constexpr (std::same_as<T, PluginCacheScope>) {
        show_enum(out, v, plugin_cache_scope_names);
    } else if constexpr (std::same_as<T, json::Value>) {
        json::append_compact(out, v);
    } else if constexpr (std::same_as<T, PluginControl>) {
        show_control(out, v);
    } else if constexpr (std::same_as<T, PluginControlChoice>) {
        show_choice(out, v);
    } else if constexpr (IsOptional<T>::value) {
        if (v) {
            out += "Some(";
            show(out, *v);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i != 0) {
                out += ", ";
            }
            show(out, v[i]);
        }
        out += ']';
    } else {
        // A member type with neither a branch above nor a table stops the build here.
        static_assert(HasTable<T>, "a member type without a debug text");
        show_record(out, v);
    }
}

// ---------------------------------------------------------------------------
// The tables.

template <>
struct Table<PluginErrorBody> {
    static constexpr std::string_view name = "PluginErrorBody";
    static constexpr auto fields = std::tuple{
        required("code", "code", &PluginErrorBody::code),
        required("message", "message", &PluginErrorBody::message),
    };
};

template <>
struct Table<PluginError> {
    static constexpr std::string_view name = "PluginError";
    static constexpr auto fields = std::tuple{
        required("error", "error", &PluginError::error),
    };
};

// A member's role is optional, whereas the plugin's own role below is defaulted: a member that
// states none shows None, a plugin that states none has the record's initial role.
template <>
struct Table<PluginMemberDescribe> {
    using M = PluginMemberDescribe;
    static constexpr std::string_view name = "PluginMemberDescribe";
    static constexpr auto fields = std::tuple{
        required("id", "id", &M::id),
        optional("name", "name", &M::name),
        optional("role", "role", &M::role),
        optional("stage", "stage", &M::stage),
        optional("order", "order", &M::order),
        defaulted("ops", "ops", &M::ops),
        defaulted("capabilities", "capabilities", &M::capabilities),
        defaulted("extensions", "extensions", &M::extensions),
    };
};

// Protocol, id, version and name are what make an answer a description; the rest may be missing.
// The protocol text is stored as given and not compared with a tag during the read.
template <>
struct Table<PluginDescribe> {
    using D = PluginDescribe;
    static constexpr std::string_view name = "PluginDescribe";
    static constexpr auto fields = std::tuple{
        required("protocol", "protocol", &D::protocol),
        required("id", "id", &D::id),
        required("version", "version", &D::version),
        required("name", "name", &D::name),
        defaulted("role", "role", &D::role),
        optional("stage", "stage", &D::stage),
        defaulted("ops", "ops", &D::ops),
        defaulted("capabilities", "capabilities", &D::capabilities),
        defaulted("members", "members", &D::members),
        defaulted("preservesUnvoiced", "preserves_unvoiced", &D::preserves_unvoiced),
        defaulted("controls", "controls", &D::controls),
    };
};

template <>
struct Table<PluginDiagnostic> {
    using G = PluginDiagnostic;
    static constexpr std::string_view name = "PluginDiagnostic";
    static constexpr auto fields = std::tuple{
        required("severity", "severity", &G::severity),
        required("code", "code", &G::code),
        required("message", "message", &G::message),
        optional("ownerId", "owner_id", &G::owner_id),
        optional("phoneId", "phone_id", &G::phone_id),
        optional("frame", "frame", &G::frame),
    };
};

// Both f0 and affectedFrames must be given for an answer to count as a post-pitch result. The read
// looks at form only; how the length of f0 relates to the request is outside it.
template <>
struct Table<PostPitchResult> {
    using P = PostPitchResult;
    static constexpr std::string_view name = "PostPitchResult";
    static constexpr auto fields = std::tuple{
        required("f0", "f0", &P::f0),
        required("affectedFrames", "affected_frames", &P::affected_frames),
        defaulted("diagnostics", "diagnostics", &P::diagnostics),
    };
};

// The reading side of what write_timing_edits puts into requests: the same two keys, both
// required.
template <>
struct Table<TimingEditWire> {
    using T = TimingEditWire;
    static constexpr std::string_view name = "TimingEditWire";
    static constexpr auto fields = std::tuple{
        required("phoneId", "phone_id", &T::phone_id),
        required("boundaryOffset100ns", "boundary_offset_100ns", &T::boundary_offset_100ns),
    };
};

// No field is required, so even {} reads as this shape, and match must therefore try it last.
// phonePlan and engineScore have to stay at positions 0 and 1, because take_values addresses them
// by number.
template <>
struct Table<LanguageResult> {
    using L = LanguageResult;
    static constexpr std::string_view name = "LanguageResult";
    static constexpr auto fields = std::tuple{
        optional("phonePlan", "phone_plan", &L::phone_plan),
        optional("engineScore", "engine_score", &L::engine_score),
        optional("timingEdits", "timing_edits", &L::timing_edits),
        defaulted("diagnostics", "diagnostics", &L::diagnostics),
    };
};

// ---------------------------------------------------------------------------
// Matching an answer.

constexpr std::string_view no_match =
    "data did not match any variant of untagged enum PluginResponse";

// The generic values of a language result that has read: taken out of the
// tree (which nothing reads afterwards) and sorted, the later of repeated
// keys winning.
void take_values(LanguageResult& result, json::Value& tree) {
    // `index` is the field's position in the LanguageResult table. It yields the key for an object
    // form and is itself the slot in an array form.
    auto take = [&](std::optional<json::Value>& member, std::size_t index) {
        // An empty member means the answer left the value out or gave null, so there is no node to
        // fetch.
        if (!member) {
            return;
        }
        const std::string_view key =
            ron::field_table::json_fields<Table, LanguageResult>[index].key;
        json::Value* node = nullptr;
        // The answer may be an array or either kind of object. The record has already been read
        // from this same tree, so an engaged member guarantees that its slot or key exists: in
        // array form engineScore is simply element 1.
        if (json::Array* a = tree.as_array()) {
            node = &(*a)[index];
        } else if (json::OrderedObject* o = tree.as_ordered_object()) {
            node = o->find(key);
        } else if (json::Object* o = tree.as_object()) {
            node = &o->find(key)->second;
        }
        // Moving spares a deep copy but leaves a hollow node behind, so this can run only once for
        // a tree.
        member = json::to_sorted(std::move(*node));
    };
    take(result.phone_plan, 0);
    take(result.engine_score, 1);
}

// A shape that doesn't fit is a normal outcome, so its error is dropped. The tree is taken as
// const, which leaves it whole for the next attempt.
template <typename R>
std::optional<R> try_read(const json::Value& tree) {
    Result<R> r = json::decode_value(tree, read_record<R>);
    if (!r) {
        return std::nullopt;
    }
    return std::move(*r);
}

// The order settles answers that fit several shapes: the first one wins. For example
// {"timingEdits":[]} lacks `error`, then `protocol`, then `f0`, and ends as a LanguageResult. The
// tree is not const because that last case takes values out of it.
std::optional<PluginResponse> match(json::Value& tree) {
    if (auto r = try_read<PluginError>(tree)) {
        return PluginResponse(std::move(*r));
    }
    if (auto r = try_read<PluginDescribe>(tree)) {
        return PluginResponse(std::move(*r));
    }
    if (auto r = try_read<PostPitchResult>(tree)) {
        return PluginResponse(std::move(*r));
    }
    if (auto r = try_read<LanguageResult>(tree)) {
        take_values(*r, tree);
        return PluginResponse(std::move(*r));
    }
    return std::nullopt;
}

// Returns the unexpected wrapper itself, so callers can return it directly from a function with
// this error type.
std::unexpected<PluginProtocolError> failure(const json::Error& e) {
    return std::unexpected(PluginProtocolError(PluginProtocolError::ResponseJson{e.to_string()}));
}

// An exact, case-sensitive comparison with the text that a post-pitch request carries as its op.
bool has_post_pitch(const std::vector<std::string>& list) {
    return std::ranges::find(list, std::string_view("postPitch")) != list.end();
}

}  // namespace

// Reports at most one error, in the order of the steps: text that isn't JSON, then an answer of no
// known shape, then something left over after the first JSON value.
std::expected<PluginResponse, PluginProtocolError> parse_response(std::string_view text) {
    std::expected<json::Parsed, json::Error> parsed =
        json::parse_prefix(text, json::ParseOptions{json::Objects::Source});
    if (!parsed) {
        return failure(parsed.error());
    }
    std::optional<PluginResponse> response = match(parsed->value);
    if (!response) {
        // The single message stands for all four failed attempts; why each of them failed is not
        // kept.
        return failure(json::Error{std::string(no_match), {}});
    }
    // parse_prefix stops after the first value, so the rest of the text is checked here. `{} x`
    // matches a language result and fails at this point, while `5 x` has already failed for
    // matching nothing.
    if (std::expected<void, json::Error> end = json::expect_end(text, parsed->end); !end) {
        return failure(end.error());
    }
    return std::move(*response);
}

// Ops and capabilities count alike, and one member offering it is enough. Role and stage play no
// part, so a plugin with a PostPitch stage that lists `postPitch` nowhere gives false.
bool PluginDescribe::offers_post_pitch() const {
    if (has_post_pitch(ops) || has_post_pitch(capabilities)) {
        return true;
    }
    return std::ranges::any_of(members, [](const PluginMemberDescribe& m) {
        return has_post_pitch(m.ops) || has_post_pitch(m.capabilities);
    });
}

// This and the next three overloads show the bare record; the one for PluginResponse also puts the
// name of the alternative around it.
std::string debug_text(const PluginError& error) {
    std::string out;
    show(out, error);
    return out;
}

std::string debug_text(const PluginDescribe& describe) {
    std::string out;
    show(out, describe);
    return out;
}

std::string debug_text(const PostPitchResult& result) {
    std::string out;
    show(out, result);
    return out;
}

std::string debug_text(const LanguageResult& result) {
    std::string out;
    show(out, result);
    return out;
}

std::string debug_text(const PluginResponse& response) {
    // Indexed by the variant's index, so the names must keep the order of its alternatives. An
    // answer of {} shows as Language(LanguageResult { phone_plan: None, ... }).
    constexpr std::array<std::string_view, 4> names{"Error", "Describe", "PostPitch", "Language"};
    std::string out(names[response.index()]);
    out += '(';
    // The cast hands std::visit the underlying variant type instead of the class derived from it.
    std::visit([&](const auto& r) { show(out, r); },
               static_cast<const PluginResponseVariant&>(response));
    out += ')';
    return out;
}

}  // namespace velmora::plugin
