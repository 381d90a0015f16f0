#include "velmora/plugin/response.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <concepts>
#include <span>
#include <type_traits>
#include <utility>

#include "read_helpers.hpp"
#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"
#include "velmora/json/decode.hpp"
#include "velmora/json/parse.hpp"
#include "velmora/json/write.hpp"

namespace velmora::plugin {

namespace {

using json::Decoder;
using json::Result;

// ---------------------------------------------------------------------------
// Field tables. Every record of an answer is read, and shown in debug texts,
// from one table of its fields in declaration order (which is also the order
// of its array form): the wire key, the field's name, its presence and the
// functions that read and show the member.
//
// Presence: a required field must be given; a defaulted one may be missing
// (keeping the record's default) but refuses null; an optional one may be
// missing or null, both meaning absent. Either of the last two may be left
// off the end of an array form.

enum class Rule : std::uint8_t { Required, Defaulted, Optional };

template <typename R>
struct FieldRule {
    std::string_view key;
    std::string_view name;
    Rule rule = Rule::Required;
    Result<void> (*read)(R&, Decoder&) = nullptr;
    void (*show)(std::string&, const R&) = nullptr;
};

template <typename R, std::size_t N>
struct Table {
    std::string_view name;
    std::array<FieldRule<R>, N> rules;
    std::array<json::Field, N> fields{};

    // The toolkit's own Optional would refuse a short array form, so both
    // kinds of non-required field are Defaulted to it; null is told apart
    // by the member's reader.
    constexpr Table(std::string_view record, std::array<FieldRule<R>, N> r)
        : name(record), rules(r) {
        for (std::size_t i = 0; i < N; ++i) {
            fields[i] = json::Field{rules[i].key, rules[i].rule == Rule::Required
                                                      ? json::Presence::Required
                                                      : json::Presence::Defaulted};
        }
    }

    json::RecordShape shape() const { return json::RecordShape{name, fields}; }
};

template <typename R>
struct Schema;  // static constexpr Table<R, N> table

template <typename T>
concept HasSchema = requires {
    Schema<T>::table;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
struct IsVector : std::false_type {};
template <typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template <typename M>
struct MemberOf;
template <typename R, typename T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};

// ---------------------------------------------------------------------------
// Reading one value into a member.

template <typename T>
Result<void> read_into(Decoder& d, T& out);

using detail::assign;
using detail::read_enum;

template <typename R>
Result<R> read_record(Decoder& d);

template <typename T>
Result<void> read_into(Decoder& d, T& out) {
    if constexpr (std::same_as<T, std::string>) {
        return assign(out, json::read_string(d));
    } else if constexpr (std::same_as<T, bool>) {
        return assign(out, json::read_bool(d));
    } else if constexpr (std::same_as<T, float>) {
        return assign(out, json::read_f32(d));
    } else if constexpr (std::integral<T>) {
        return assign(out, json::read_integer<T>(d));
    } else if constexpr (std::same_as<T, PackageRole>) {
        return assign(out, read_enum<PackageRole>(d, package_role_texts, "enum PackageRole"));
    } else if constexpr (std::same_as<T, PluginStage>) {
        return assign(out, read_enum<PluginStage>(d, plugin_stage_texts, "enum PluginStage"));
    } else if constexpr (std::same_as<T, DiagnosticSeverity>) {
        return assign(out, read_enum<DiagnosticSeverity>(d, diagnostic_severity_texts,
                                                         "enum DiagnosticSeverity"));
    } else if constexpr (std::same_as<T, json::Value>) {
        // Generic values are taken from the tree once the whole answer has
        // matched (take_values); here they are only passed over. Only the
        // language result, the last shape tried, holds any, so no later
        // attempt reads a tree that has been taken from.
        return d.skip();
    } else if constexpr (std::same_as<T, std::vector<PluginControl>>) {
        return assign(out, read_controls(d));
    } else if constexpr (IsOptional<T>::value) {
        Result<json::Token> t = d.peek();
        if (!t) {
            return std::unexpected(std::move(t.error()));
        }
        if (*t == json::Token::Null) {
            out.reset();
            return d.read_null("null");
        }
        out.emplace();
        return read_into(d, *out);
    } else if constexpr (IsVector<T>::value) {
        out.clear();
        return json::read_sequence(d, [&](Decoder& e) {
            out.emplace_back();
            return read_into(e, out.back());
        });
    } else {
        static_assert(HasSchema<T>, "a member type without a reader");
        return assign(out, read_record<T>(d));
    }
}

template <typename R>
Result<R> read_record(Decoder& d) {
    constexpr const auto& table = Schema<R>::table;
    R out;
    Result<void> r = json::read_record(
        d, table.shape(), [&](std::size_t i, Decoder& e) { return table.rules[i].read(out, e); });
    if (!r) {
        return std::unexpected(std::move(r.error()));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Debug text of one value.

template <typename T>
void show(std::string& out, const T& v);

void show_number(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
    } else {
        base::append_json_float(out, v);
    }
}

void show_number(std::string& out, float v) {
    if (std::isfinite(v)) {
        base::append_json_float(out, v);
    } else {
        show_number(out, static_cast<double>(v));
    }
}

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
    RecordText(std::string& out, std::string_view name) : out_(out) {
        out_ += name;
        out_ += " {";
    }
    template <typename T>
    RecordText& field(std::string_view name, const T& v) {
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

template <typename R>
void show_record(std::string& out, const R& r) {
    constexpr const auto& table = Schema<R>::table;
    out += table.name;
    out += " {";
    for (std::size_t i = 0; i < table.rules.size(); ++i) {
        out += i == 0 ? " " : ", ";
        out += table.rules[i].name;
        out += ": ";
        table.rules[i].show(out, r);
    }
    out += " }";
}

template <typename T>
void show(std::string& out, const T& v) {
    if constexpr (std::same_as<T, std::string>) {
        base::append_quoted(out, v);
    } else if constexpr (std::same_as<T, bool>) {
        out += v ? "true" : "false";
    } else if constexpr (std::floating_point<T>) {
        show_number(out, v);
    } else if constexpr (std::integral<T>) {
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
        static_assert(HasSchema<T>, "a member type without a debug text");
        show_record(out, v);
    }
}

// ---------------------------------------------------------------------------
// The tables.

// Optional fields, and only they, are std::optional members.
template <auto Member, Rule rule>
constexpr FieldRule<typename MemberOf<decltype(Member)>::Record> field(std::string_view key,
                                                                       std::string_view name) {
    using R = typename MemberOf<decltype(Member)>::Record;
    using T = typename MemberOf<decltype(Member)>::Type;
    static_assert(IsOptional<T>::value == (rule == Rule::Optional));
    return FieldRule<R>{
        key,
        name,
        rule,
        [](R& r, Decoder& d) { return read_into(d, r.*Member); },
        [](std::string& out, const R& r) { show(out, r.*Member); },
    };
}

template <>
struct Schema<PluginErrorBody> {
    static constexpr Table<PluginErrorBody, 2> table{
        "PluginErrorBody",
        {{
            field<&PluginErrorBody::code, Rule::Required>("code", "code"),
            field<&PluginErrorBody::message, Rule::Required>("message", "message"),
        }}};
};

template <>
struct Schema<PluginError> {
    static constexpr Table<PluginError, 1> table{
        "PluginError",
        {{
            field<&PluginError::error, Rule::Required>("error", "error"),
        }}};
};

template <>
struct Schema<PluginMemberDescribe> {
    using M = PluginMemberDescribe;
    static constexpr Table<M, 8> table{
        "PluginMemberDescribe",
        {{
            field<&M::id, Rule::Required>("id", "id"),
            field<&M::name, Rule::Optional>("name", "name"),
            field<&M::role, Rule::Optional>("role", "role"),
            field<&M::stage, Rule::Optional>("stage", "stage"),
            field<&M::order, Rule::Optional>("order", "order"),
            field<&M::ops, Rule::Defaulted>("ops", "ops"),
            field<&M::capabilities, Rule::Defaulted>("capabilities", "capabilities"),
            field<&M::extensions, Rule::Defaulted>("extensions", "extensions"),
        }}};
};

template <>
struct Schema<PluginDescribe> {
    using D = PluginDescribe;
    static constexpr Table<D, 11> table{
        "PluginDescribe",
        {{
            field<&D::protocol, Rule::Required>("protocol", "protocol"),
            field<&D::id, Rule::Required>("id", "id"),
            field<&D::version, Rule::Required>("version", "version"),
            field<&D::name, Rule::Required>("name", "name"),
            field<&D::role, Rule::Defaulted>("role", "role"),
            field<&D::stage, Rule::Optional>("stage", "stage"),
            field<&D::ops, Rule::Defaulted>("ops", "ops"),
            field<&D::capabilities, Rule::Defaulted>("capabilities", "capabilities"),
            field<&D::members, Rule::Defaulted>("members", "members"),
            field<&D::preserves_unvoiced, Rule::Defaulted>("preservesUnvoiced",
                                                           "preserves_unvoiced"),
            field<&D::controls, Rule::Defaulted>("controls", "controls"),
        }}};
};

template <>
struct Schema<PluginDiagnostic> {
    using G = PluginDiagnostic;
    static constexpr Table<G, 6> table{
        "PluginDiagnostic",
        {{
            field<&G::severity, Rule::Required>("severity", "severity"),
            field<&G::code, Rule::Required>("code", "code"),
            field<&G::message, Rule::Required>("message", "message"),
            field<&G::owner_id, Rule::Optional>("ownerId", "owner_id"),
            field<&G::phone_id, Rule::Optional>("phoneId", "phone_id"),
            field<&G::frame, Rule::Optional>("frame", "frame"),
        }}};
};

template <>
struct Schema<PostPitchResult> {
    using P = PostPitchResult;
    static constexpr Table<P, 3> table{
        "PostPitchResult",
        {{
            field<&P::f0, Rule::Required>("f0", "f0"),
            field<&P::affected_frames, Rule::Required>("affectedFrames", "affected_frames"),
            field<&P::diagnostics, Rule::Defaulted>("diagnostics", "diagnostics"),
        }}};
};

template <>
struct Schema<TimingEditWire> {
    using T = TimingEditWire;
    static constexpr Table<T, 2> table{
        "TimingEditWire",
        {{
            field<&T::phone_id, Rule::Required>("phoneId", "phone_id"),
            field<&T::boundary_offset_100ns, Rule::Required>("boundaryOffset100ns",
                                                             "boundary_offset_100ns"),
        }}};
};

template <>
struct Schema<LanguageResult> {
    using L = LanguageResult;
    static constexpr Table<L, 4> table{
        "LanguageResult",
        {{
            field<&L::phone_plan, Rule::Optional>("phonePlan", "phone_plan"),
            field<&L::engine_score, Rule::Optional>("engineScore", "engine_score"),
            field<&L::timing_edits, Rule::Optional>("timingEdits", "timing_edits"),
            field<&L::diagnostics, Rule::Defaulted>("diagnostics", "diagnostics"),
        }}};
};

// ---------------------------------------------------------------------------
// Matching an answer.

constexpr std::string_view no_match =
    "data did not match any variant of untagged enum PluginResponse";

// The generic values of a language result that has read: taken out of the
// tree (which nothing reads afterwards) and sorted, the later of repeated
// keys winning.
void take_values(LanguageResult& result, json::Value& tree) {
    auto take = [&](std::optional<json::Value>& member, std::size_t index) {
        if (!member) {
            return;
        }
        const std::string_view key = Schema<LanguageResult>::table.rules[index].key;
        json::Value* node = nullptr;
        if (json::Array* a = tree.as_array()) {
            node = &(*a)[index];
        } else if (json::OrderedObject* o = tree.as_ordered_object()) {
            node = o->find(key);
        } else if (json::Object* o = tree.as_object()) {
            node = &o->find(key)->second;
        }
        member = json::to_sorted(std::move(*node));
    };
    take(result.phone_plan, 0);
    take(result.engine_score, 1);
}

template <typename R>
std::optional<R> try_read(const json::Value& tree) {
    Result<R> r = json::decode_value(tree, read_record<R>);
    if (!r) {
        return std::nullopt;
    }
    return std::move(*r);
}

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

std::unexpected<PluginProtocolError> failure(const json::Error& e) {
    return std::unexpected(PluginProtocolError(PluginProtocolError::ResponseJson{e.to_string()}));
}

bool has_post_pitch(const std::vector<std::string>& list) {
    return std::ranges::find(list, std::string_view("postPitch")) != list.end();
}

}  // namespace

std::expected<PluginResponse, PluginProtocolError> parse_response(std::string_view text) {
    std::expected<json::Parsed, json::Error> parsed =
        json::parse_prefix(text, json::ParseOptions{json::Objects::Source});
    if (!parsed) {
        return failure(parsed.error());
    }
    std::optional<PluginResponse> response = match(parsed->value);
    if (!response) {
        return failure(json::Error{std::string(no_match), {}});
    }
    if (std::expected<void, json::Error> end = json::expect_end(text, parsed->end); !end) {
        return failure(end.error());
    }
    return std::move(*response);
}

bool PluginDescribe::offers_post_pitch() const {
    if (has_post_pitch(ops) || has_post_pitch(capabilities)) {
        return true;
    }
    return std::ranges::any_of(members, [](const PluginMemberDescribe& m) {
        return has_post_pitch(m.ops) || has_post_pitch(m.capabilities);
    });
}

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
    constexpr std::array<std::string_view, 4> names{"Error", "Describe", "PostPitch", "Language"};
    std::string out(names[response.index()]);
    out += '(';
    std::visit([&](const auto& r) { show(out, r); },
               static_cast<const PluginResponseVariant&>(response));
    out += ')';
    return out;
}

}  // namespace velmora::plugin
