/*
 * Describes studio records as compile-time tables: a record gets a name and a tuple of fields, an
 * enumeration gets its variant names. The concepts sort a type by which of these descriptions
 * exists for it, so generic code can pick a form with if constexpr. min_wire_size works that way,
 * walking a record's tuple and recursing into nested records. There is no run-time state, but
 * order matters: moving a table entry changes the bytes or the printed names.
 */
#pragma once

// The field lists of every studio record, in wire order, with the names the
// debug forms print. The codec and the debug forms are generic over these
// tables, so the wire layout is written down exactly once.

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "velmora/studio/records.hpp"

namespace velmora::studio::schema {

// M differs from field to field, which is why a record's fields sit in a tuple and not in an
// array.
template <class T, class M>
struct Field {
    std::string_view name;
    M T::*member;
};

// Deduces both types from the member pointer, so the tables name only the member. The name is not
// copied; the tables pass string literals, which live as long as the program.
template <class T, class M>
constexpr Field<T, M> field(std::string_view name, M T::*member) {
    return {name, member};
}

// Record<T>: name and fields of a record or of one enumeration variant.
// Enum<E>: name and variant names of an enumeration without data.
template <class T>
struct Record;
template <class E>
struct Enum;

// Record is declared but not defined in general, so a type without a specialization makes the
// concept false instead of stopping the build.
template <class T>
concept IsRecord = requires {
    Record<T>::name;
    Record<T>::fields;
};

// A variant whose single field prints as `Name(value)`.
template <class T>
concept IsTupleLike = IsRecord<T> && requires {
    Record<T>::tuple_like;
};

template <class T>
concept IsEnum = std::is_enum_v<T> && requires {
    Enum<T>::name;
    Enum<T>::variants;
};

// An enumeration with data (a OneOf), named by OneOfName.
template <class T>
struct OneOfName;

template <class T>
concept IsOneOf = requires(const T& t) {
    typename T::Value;
    t.value;
    OneOfName<T>::name;
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Names must stand in the order of the enumerators, since only the position links a name to its
// value. Stage::Stem travels as 6 and is the seventh name, counting PhonePlan as 0.
#define VELMORA_ENUM(E, ...)                                                             \
    template <>                                                                          \
    struct Enum<E> {                                                                     \
        static constexpr std::string_view name = #E;                                     \
        static constexpr auto variants = std::to_array<std::string_view>({__VA_ARGS__}); \
    }

VELMORA_ENUM(Stage, "PhonePlan", "EngineScore", "Timing", "PredictedF0", "SelectedF0", "Mel",
             "Stem", "Mix");
VELMORA_ENUM(ModelSection, "Timing", "Pitch", "Acoustic", "Vocoder");
VELMORA_ENUM(ModelSectionLifecycleState, "Queued", "Loading", "Resident", "Unloading", "Unloaded");
VELMORA_ENUM(InferenceProcess, "Timing", "Pitch", "Mel", "Vocoder");
VELMORA_ENUM(CacheScope, "TimingAndLater", "F0AndLater", "MelAndLater", "StemAndLater", "MixOnly");
VELMORA_ENUM(ControlType, "Boolean", "Integer", "Number", "String", "Choice");
VELMORA_ENUM(FailureCode, "MalformedRequest", "ProtocolMismatch", "StaleRevision",
             "MissingArtifact", "InvalidProject", "Cancelled", "Engine", "Io");

#undef VELMORA_ENUM

template <>
struct OneOfName<RequestKind> {
    static constexpr std::string_view name = "RequestKind";
};
template <>
struct OneOfName<EventKind> {
    static constexpr std::string_view name = "EventKind";
};
template <>
struct OneOfName<ControlValue> {
    static constexpr std::string_view name = "ControlValue";
};

// R gives the fields a short way to name the record inside the specialization. NAME is passed
// separately because many types are written with a namespace, and #T would put request_kind:: into
// the printed name.
#define VELMORA_RECORD(T, NAME, ...)                                 \
    template <>                                                      \
    struct Record<T> {                                               \
        using R = T;                                                 \
        static constexpr std::string_view name = NAME;               \
        static constexpr auto fields = std::make_tuple(__VA_ARGS__); \
    }

// Takes the printed name from the member's own spelling, so renaming a member changes the debug
// text but not the bytes.
#define F(member) field(#member, &R::member)

VELMORA_RECORD(ModelLoadRequest, "ModelLoadRequest", F(track_id), F(definition_artifact_id));
VELMORA_RECORD(ModelSectionsRequest, "ModelSectionsRequest", F(track_id), F(definition_artifact_id),
               F(sections));
VELMORA_RECORD(ModelSectionsUnloadRequest, "ModelSectionsUnloadRequest", F(track_id), F(sections));

VELMORA_RECORD(request_kind::Handshake, "Handshake", F(client_name), F(client_version));
VELMORA_RECORD(request_kind::EnsureStage, "EnsureStage", F(track_id), F(stage));
VELMORA_RECORD(request_kind::PreviewTimingPitch, "PreviewTimingPitch", F(track_id),
               F(definition_artifact_id), F(pitch));
VELMORA_RECORD(request_kind::RegenerateF0, "RegenerateF0", F(track_id), F(cursor_frame), F(seed));
VELMORA_RECORD(request_kind::DescribeArtifact, "DescribeArtifact", F(artifact_id));
VELMORA_RECORD(request_kind::ModelLoad, "ModelLoad", F(models));
VELMORA_RECORD(request_kind::ModelKeepAlive, "ModelKeepAlive", F(models));
VELMORA_RECORD(request_kind::ExportMix, "ExportMix", F(destination));
VELMORA_RECORD(request_kind::CancelJob, "CancelJob", F(target_job_id));
// An empty field list makes an empty tuple: on the wire such a variant is its index alone, and it
// prints as the bare name.
VELMORA_RECORD(request_kind::Shutdown, "Shutdown", );
VELMORA_RECORD(request_kind::ModelSectionsLoad, "ModelSectionsLoad", F(models));
VELMORA_RECORD(request_kind::ModelSectionsUnload, "ModelSectionsUnload", F(models));
VELMORA_RECORD(request_kind::ModelSectionsKeepAlive, "ModelSectionsKeepAlive", F(models));
VELMORA_RECORD(request_kind::EnsureStems, "EnsureStems", F(track_ids));

VELMORA_RECORD(Request, "Request", F(protocol), F(request_id), F(job_id), F(revision), F(kind));

// Written without VELMORA_RECORD, which has no place for tuple_like. Only the presence of that
// member counts for IsTupleLike; setting it to false would not turn the form off.
template <>
struct Record<control_value::Boolean> {
    static constexpr std::string_view name = "Boolean";
    static constexpr auto fields = std::make_tuple(field("value", &control_value::Boolean::value));
    static constexpr bool tuple_like = true;
};
template <>
struct Record<control_value::Integer> {
    static constexpr std::string_view name = "Integer";
    static constexpr auto fields = std::make_tuple(field("value", &control_value::Integer::value));
    static constexpr bool tuple_like = true;
};
template <>
struct Record<control_value::Number> {
    static constexpr std::string_view name = "Number";
    static constexpr auto fields = std::make_tuple(field("value", &control_value::Number::value));
    static constexpr bool tuple_like = true;
};
template <>
struct Record<control_value::String> {
    static constexpr std::string_view name = "String";
    static constexpr auto fields = std::make_tuple(field("value", &control_value::String::value));
    static constexpr bool tuple_like = true;
};

// The member cannot be called default, a C++ keyword, so this field spells out its printed name
// instead of using F.
VELMORA_RECORD(CapabilityDescriptor, "CapabilityDescriptor", F(name), F(value_type), F(minimum),
               F(maximum), field("default", &R::default_value), F(cache_scope));

VELMORA_RECORD(event_kind::Accepted, "Accepted", );
VELMORA_RECORD(event_kind::HandshakeReady, "HandshakeReady", F(engine_version), F(capabilities));
VELMORA_RECORD(event_kind::Cache, "Cache", F(hit), F(track_id), F(stage), F(cache_key));
VELMORA_RECORD(event_kind::SingerLoading, "SingerLoading", F(model_path));
VELMORA_RECORD(event_kind::TrackProgress, "TrackProgress", F(track_id), F(completed), F(total));
VELMORA_RECORD(event_kind::StageProgress, "StageProgress", F(track_id), F(stage), F(fraction));
VELMORA_RECORD(event_kind::PhraseProgress, "PhraseProgress", F(track_id), F(stage), F(phrase_index),
               F(phrase_count), F(frame_start), F(frame_end), F(total_frames));
VELMORA_RECORD(event_kind::ArtifactReady, "ArtifactReady", F(track_id), F(stage), F(artifact_id),
               F(stale));
VELMORA_RECORD(event_kind::ArtifactDescription, "ArtifactDescription", F(artifact_id), F(track_id),
               F(stage), F(codec), F(provenance_ron));
VELMORA_RECORD(event_kind::ModelKeepAlive, "ModelKeepAlive", F(model_keys));
VELMORA_RECORD(event_kind::Completed, "Completed", F(artifact_id));
VELMORA_RECORD(event_kind::Failed, "Failed", F(code), F(message), F(retryable));
VELMORA_RECORD(event_kind::ModelSectionState, "ModelSectionState", F(track_id), F(section),
               F(state));
VELMORA_RECORD(event_kind::InferenceMetric, "InferenceMetric", F(track_id), F(device), F(process),
               F(notes), F(frames), F(phones), F(elapsed_us));

// Begins with the same four fields as Request, so for equal values both headers have identical
// bytes and kind starts at the same offset.
VELMORA_RECORD(Event, "Event", F(protocol), F(request_id), F(job_id), F(revision), F(kind));

#undef F
#undef VELMORA_RECORD

// The fewest bytes any value of T occupies on the wire; a list of n elements
// needs at least n times this, which bounds a declared count by the bytes left.
template <class T>
constexpr std::size_t min_wire_size() {
    // A bool, or an optional's marker byte.
    if constexpr (std::same_as<T, bool> || IsOptional<T>::value) {
        return 1;
    } else if constexpr (std::same_as<T, std::uint32_t> || std::same_as<T, float> || IsEnum<T> ||
                         IsOneOf<T>) {
        // For a OneOf only the index is counted, so the result can lie below the true minimum but
        // not above it. A CapabilityDescriptor gives 8 + 4 + 1 + 1 + 4 + 4 = 22, while the
        // smallest real one, with a Boolean default, takes 23.
        return 4;
    } else if constexpr (std::same_as<T, std::uint64_t> || std::same_as<T, std::int64_t> ||
                         std::same_as<T, double> || std::same_as<T, std::string> ||
                         std::same_as<T, ProtocolTag> || IsVector<T>::value) {
        return 8;  // texts and lists: their count
    } else {
        // A field type with no case above stops the build here instead of being counted as 0
        // bytes.
        static_assert(IsRecord<T>, "no wire form");
        return std::apply(
            [](const auto&... f) {
                // T{} sits inside decltype, so no record is built; the expression only yields the
                // member's type. The leading 0 lets the fold accept a record without fields.
                // ModelLoadRequest gives 8 for track_id plus 1 for the optional's marker, so a
                // list claiming 4 entries needs at least 36 bytes.
                return (std::size_t{0} + ... +
                        min_wire_size<std::remove_cvref_t<decltype(T{}.*(f.member))>>());
            },
            Record<T>::fields);
    }
}

}  // namespace velmora::studio::schema
