/*
 * Turns protocol values into readable text by walking the same schema descriptions that drive the
 * binary codec. The public debug_text overloads start the walk with an empty string, and debug
 * picks a format from the type at compile time, calling itself for nested values and debug_record
 * for records. Everything appends to that one string, so text comes out in schema order. The
 * variant_name overloads skip the walk and return just the name of an enum value or of the
 * alternative held.
 */
#include "velmora/studio/debug_text.hpp"

#include <fmt/format.h>

#include <tuple>
#include <variant>

#include "schema.hpp"
#include "velmora/base/escape.hpp"
#include "velmora/base/float_text.hpp"

namespace velmora::studio {

namespace {

using namespace schema;

// Declared ahead because debug and debug_record call each other: a record prints its fields
// through debug, and a field may itself be a record.
template <class T>
void debug(std::string& out, const T& value);

// Prints a record in one of three shapes: the bare name when it has no fields, Name(value) for a
// tuple-like one, and Name { a: 1, b: 2 } otherwise. Field names and their order come from the
// schema, so a field added there shows up here without a change.
template <class T>
void debug_record(std::string& out, const T& value) {
    out += Record<T>::name;
    constexpr std::size_t field_count = std::tuple_size_v<decltype(Record<T>::fields)>;
    if constexpr (field_count == 0) {
        return;
    } else if constexpr (IsTupleLike<T>) {
        out += '(';
        // The tuple-like form prints the first field alone and leaves out its name.
        debug(out, value.*(std::get<0>(Record<T>::fields).member));
        out += ')';
    } else {
        out += " {";
        // Picks the separator: a space before the first field, a comma and a space before later
        // ones.
        bool first = true;
        std::apply(
            [&](const auto&... f) {
                ((out += first ? " " : ", ", first = false, out += f.name, out += ": ",
                  debug(out, value.*(f.member))),
                 ...);
            },
            Record<T>::fields);
        out += " }";
    }
}

template <class T>
void debug(std::string& out, const T& value) {
    if constexpr (std::same_as<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::same_as<T, std::uint32_t> || std::same_as<T, std::uint64_t> ||
                         std::same_as<T, std::int64_t>) {
        fmt::format_to(std::back_inserter(out), "{}", value);
    } else if constexpr (std::same_as<T, float> || std::same_as<T, double>) {
        base::append_ron_float(out, value);
    } else if constexpr (IsEnum<T>) {
        // The value is used as an index with no range check, so it must be one of the schema's
        // variants. Decoded values meet this, since get in codec.cpp refuses larger indexes.
        out += Enum<T>::variants[static_cast<std::size_t>(value)];
    } else if constexpr (std::same_as<T, std::string>) {
        out += base::quoted(value);
    } else if constexpr (std::same_as<T, ProtocolTag>) {
        out += base::quoted(value.view());
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i != 0) {
                out += ", ";
            }
            debug(out, value[i]);
        }
        out += ']';
    } else if constexpr (IsOptional<T>::value) {
        // An optional holding 5 prints as Some(5), an empty one as None.
        if (value) {
            out += "Some(";
            debug(out, *value);
            out += ')';
        } else {
            out += "None";
        }
    } else if constexpr (IsOneOf<T>) {
        // The alternative prints without a wrapper, as its own text already tells which one it is.
        // Like any std::visit, this throws std::bad_variant_access if a throwing assignment left
        // the variant without a value.
        std::visit([&](const auto& alternative) { debug(out, alternative); }, value.value);
    } else {
        debug_record(out, value);
    }
}

template <class T>
std::string debug_string(const T& value) {
    std::string out;
    debug(out, value);
    return out;
}

template <class E>
std::string_view enum_name(E value) {
    return Enum<E>::variants[static_cast<std::size_t>(value)];
}

// The name depends on the alternative's type alone, so no field is read or formatted. Each
// alternative has to be a record known to the schema.
template <class K>
std::string_view one_of_name(const K& kind) {
    return std::visit(
        [](const auto& alternative) {
            return Record<std::remove_cvref_t<decltype(alternative)>>::name;
        },
        kind.value);
}

}  // namespace

std::string_view variant_name(Stage value) {
    return enum_name(value);
}
std::string_view variant_name(ModelSection value) {
    return enum_name(value);
}
std::string_view variant_name(ModelSectionLifecycleState value) {
    return enum_name(value);
}
std::string_view variant_name(InferenceProcess value) {
    return enum_name(value);
}
std::string_view variant_name(CacheScope value) {
    return enum_name(value);
}
std::string_view variant_name(ControlType value) {
    return enum_name(value);
}
std::string_view variant_name(FailureCode value) {
    return enum_name(value);
}
std::string_view variant_name(const RequestKind& kind) {
    return one_of_name(kind);
}
std::string_view variant_name(const EventKind& kind) {
    return one_of_name(kind);
}

std::string debug_text(Stage value) {
    return debug_string(value);
}
std::string debug_text(ModelSection value) {
    return debug_string(value);
}
std::string debug_text(ModelSectionLifecycleState value) {
    return debug_string(value);
}
std::string debug_text(InferenceProcess value) {
    return debug_string(value);
}
std::string debug_text(CacheScope value) {
    return debug_string(value);
}
std::string debug_text(ControlType value) {
    return debug_string(value);
}
std::string debug_text(FailureCode value) {
    return debug_string(value);
}
std::string debug_text(const ModelLoadRequest& value) {
    return debug_string(value);
}
std::string debug_text(const ModelSectionsRequest& value) {
    return debug_string(value);
}
std::string debug_text(const ModelSectionsUnloadRequest& value) {
    return debug_string(value);
}
std::string debug_text(const ControlValue& value) {
    return debug_string(value);
}
std::string debug_text(const CapabilityDescriptor& value) {
    return debug_string(value);
}
std::string debug_text(const RequestKind& kind) {
    return debug_string(kind);
}
std::string debug_text(const EventKind& kind) {
    return debug_string(kind);
}
std::string debug_text(const Request& request) {
    return debug_string(request);
}
std::string debug_text(const Event& event) {
    return debug_string(event);
}

}  // namespace velmora::studio
