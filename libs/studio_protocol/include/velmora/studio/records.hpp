/*
 * Defines the messages both programs exchange as plain aggregates that own their text and lists,
 * so a record can be copied, stored and compared without reference to the payload it came from. A
 * Request or an Event is an envelope of tag, ids and revision around a kind; the kind is a OneOf,
 * whose held alternative decides which fields follow. The codec walks fields in declaration order,
 * so reordering, inserting or retyping a member changes the wire format just as reordering an
 * enumeration does. Nothing here validates contents: a default-constructed record is merely
 * well-formed, with empty texts, zeros and first variants.
 */
#pragma once

// Every record that crosses the engine's standard input (requests) and
// standard output (events) in studio mode. All are plain values; the variant
// order of every enumeration is its wire index and must never change.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "velmora/studio/constants.hpp"

namespace velmora::studio {

// Values start at 0, so Mix is 7 and an index of 8 or more in a payload names no stage. The fixed
// underlying type matches the u32 on the wire.
enum class Stage : std::uint32_t {
    PhonePlan,
    EngineScore,
    Timing,
    PredictedF0,
    SelectedF0,
    Mel,
    Stem,
    Mix,
};

// Not interchangeable by number with InferenceProcess: index 2 is Acoustic here but Mel there, so
// convert between the two by name.
enum class ModelSection : std::uint32_t {
    Timing,
    Pitch,
    Acoustic,
    Vocoder,
};

enum class ModelSectionLifecycleState : std::uint32_t {
    Queued,
    Loading,
    Resident,
    Unloading,
    Unloaded,
};

enum class InferenceProcess : std::uint32_t {
    Timing,
    Pitch,
    Mel,
    Vocoder,
};

enum class CacheScope : std::uint32_t {
    TimingAndLater,
    F0AndLater,
    MelAndLater,
    StemAndLater,
    MixOnly,
};

// The first four names line up with the alternatives of ControlValue, in the same order; Choice
// (4) has no alternative of its own there.
enum class ControlType : std::uint32_t {
    Boolean,
    Integer,
    Number,
    String,
    Choice,
};

enum class FailureCode : std::uint32_t {
    MalformedRequest,
    ProtocolMismatch,
    StaleRevision,
    MissingArtifact,
    InvalidProject,
    Cancelled,
    Engine,
    Io,
};

// An enumeration with data: one of Alternatives, whose position in the list is
// the wire index. Converts implicitly from each alternative.
template <class... Alternatives>
class OneOf {
  public:
    using Value = std::variant<Alternatives...>;

    // Holds the first alternative, default-constructed, so the head of the list also decides what
    // an unset kind looks like.
    OneOf() = default;

    // Takes only an exact alternative, ignoring const and reference. A bare string literal or int
    // is therefore refused at compile time instead of being converted to, say, a bool, and a OneOf
    // argument falls through to the ordinary copy or move constructor.
    template <class T>
    requires(std::same_as<std::remove_cvref_t<T>, Alternatives> || ...)
        OneOf(T&& alternative)  // NOLINT(google-explicit-constructor)
        : value(std::forward<T>(alternative)) {}

    // The zero-based position in Alternatives. It is std::variant_npos if an exception during an
    // assignment left the variant without a value.
    [[nodiscard]] std::size_t index() const noexcept { return value.index(); }

    // T must occur exactly once in Alternatives or this does not compile; that is why kinds with
    // identical fields are still separate structs.
    template <class T>
    [[nodiscard]] bool holds() const noexcept {
        return std::holds_alternative<T>(value);
    }
    // Null when another alternative is held. The pointer refers into this object, so it must not
    // outlive it or be used after a different alternative is assigned.
    template <class T>
    [[nodiscard]] const T* get_if() const noexcept {
        return std::get_if<T>(&value);
    }
    template <class T>
    [[nodiscard]] T* get_if() noexcept {
        return std::get_if<T>(&value);
    }

    // Equal when both hold the same alternative and its fields are equal; two alternatives with
    // the same contents still differ.
    bool operator==(const OneOf&) const = default;

    // Public so that callers can run std::visit on it directly.
    Value value;
};

// The protocol tag a message carries, on the wire a text like any other.
// Ours (`protocol_tag`), which nearly every message carries, is held without
// a copy of its own, so a decoded message allocates nothing for it; any
// other text is kept as it came. Converts implicitly from texts and compares
// by text; view() gives the text.
class ProtocolTag {
  public:
    // Gives an empty tag, not ours: view() returns "" and the result compares unequal to
    // protocol_tag. A message built field by field needs its tag set explicitly.
    ProtocolTag() = default;
    // Compares the whole text, so "quorvantel.studio/v1" sets the flag and stores nothing, while
    // "quorvantel.studio/v2" or a longer text starting with ours is copied into other_.
    ProtocolTag(std::string_view text)  // NOLINT(google-explicit-constructor)
        : ours_(text == protocol_tag) {
        if (!ours_) {
            other_.assign(text);
        }
    }
    // Needed beside the string_view constructor because an implicit conversion may use only one
    // user-defined step, and std::string to string_view to ProtocolTag would take two.
    ProtocolTag(const std::string& text)  // NOLINT(google-explicit-constructor)
        : ProtocolTag(std::string_view(text)) {}
    // The pointer must be non-null and null-terminated, since string_view measures its length.
    ProtocolTag(const char* text)  // NOLINT(google-explicit-constructor)
        : ProtocolTag(std::string_view(text)) {}

    // For our tag the view refers to the static constant; otherwise it points into other_ and is
    // valid only while this object lives unchanged.
    [[nodiscard]] std::string_view view() const noexcept {
        return ours_ ? protocol_tag : std::string_view(other_);
    }

    friend bool operator==(const ProtocolTag& a, const ProtocolTag& b) noexcept {
        return a.view() == b.view();
    }

  private:
    // True exactly when the text equals protocol_tag. The constructors keep this in step with
    // other_, and view() relies on it alone.
    bool ours_ = false;
    std::string other_;  // empty while the tag is ours
};

// ---- nested request records ------------------------------------------------

struct ModelLoadRequest {
    std::string track_id;
    // Absent and empty are different values, in comparison and on the wire: nullopt is the single
    // marker byte 0, an empty text is marker 1 plus a u64 count of 0, nine bytes.
    std::optional<std::string> definition_artifact_id;

    bool operator==(const ModelLoadRequest&) const = default;
};

struct ModelSectionsRequest {
    std::string track_id;
    std::optional<std::string> definition_artifact_id;
    // A plain list: order and duplicates are kept, so {Timing, Pitch} and {Pitch, Timing} compare
    // unequal.
    std::vector<ModelSection> sections;

    bool operator==(const ModelSectionsRequest&) const = default;
};

struct ModelSectionsUnloadRequest {
    std::string track_id;
    std::vector<ModelSection> sections;

    bool operator==(const ModelSectionsUnloadRequest&) const = default;
};

// ---- request kinds -----------------------------------------------------------

namespace request_kind {

struct Handshake {
    std::string client_name;
    std::string client_version;
    bool operator==(const Handshake&) const = default;
};
// Worked size inside a request: track_id "ab" with Stem is index 1 (4 bytes), count 2 (8), the
// text (2) and stage 6 (4), 18 bytes in all.
struct EnsureStage {
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    bool operator==(const EnsureStage&) const = default;
};
struct PreviewTimingPitch {
    std::string track_id;
    std::string definition_artifact_id;  // always present here, unlike the model requests
    bool pitch = false;
    bool operator==(const PreviewTimingPitch&) const = default;
};
struct RegenerateF0 {
    std::string track_id;
    std::uint64_t cursor_frame = 0;
    std::uint32_t seed = 0;
    bool operator==(const RegenerateF0&) const = default;
};
struct DescribeArtifact {
    std::string artifact_id;
    bool operator==(const DescribeArtifact&) const = default;
};
struct ModelLoad {
    std::vector<ModelLoadRequest> models;
    bool operator==(const ModelLoad&) const = default;
};
// Same fields as ModelLoad; only the wire index, 6 against 5, tells the two apart.
struct ModelKeepAlive {
    std::vector<ModelLoadRequest> models;
    bool operator==(const ModelKeepAlive&) const = default;
};
struct ExportMix {
    std::string destination;
    bool operator==(const ExportMix&) const = default;
};
struct CancelJob {
    // Separate from the envelope's job_id, which is the one copied into the events that answer
    // this request.
    std::string target_job_id;
    bool operator==(const CancelJob&) const = default;
};
// No fields, so any two are equal and the encoding is the variant index alone.
struct Shutdown {
    bool operator==(const Shutdown&) const = default;
};
struct ModelSectionsLoad {
    std::vector<ModelSectionsRequest> models;
    bool operator==(const ModelSectionsLoad&) const = default;
};
struct ModelSectionsUnload {
    std::vector<ModelSectionsUnloadRequest> models;
    bool operator==(const ModelSectionsUnload&) const = default;
};
struct ModelSectionsKeepAlive {
    std::vector<ModelSectionsRequest> models;
    bool operator==(const ModelSectionsKeepAlive&) const = default;
};
// The stems of several tracks in one request, rendered side by side.
struct EnsureStems {
    std::vector<std::string> track_ids;
    bool operator==(const EnsureStems&) const = default;
};

}  // namespace request_kind

// A type of its own rather than an alias, so that alternatives can be named as
// RequestKind::Handshake. Indices run from Handshake 0 to EnsureStems 13; a new kind belongs at
// the end of the base list, with a matching using line.
struct RequestKind
    : OneOf<request_kind::Handshake, request_kind::EnsureStage, request_kind::PreviewTimingPitch,
            request_kind::RegenerateF0, request_kind::DescribeArtifact, request_kind::ModelLoad,
            request_kind::ModelKeepAlive, request_kind::ExportMix, request_kind::CancelJob,
            request_kind::Shutdown, request_kind::ModelSectionsLoad,
            request_kind::ModelSectionsUnload, request_kind::ModelSectionsKeepAlive,
            request_kind::EnsureStems> {
    using Handshake = request_kind::Handshake;
    using EnsureStage = request_kind::EnsureStage;
    using PreviewTimingPitch = request_kind::PreviewTimingPitch;
    using RegenerateF0 = request_kind::RegenerateF0;
    using DescribeArtifact = request_kind::DescribeArtifact;
    using ModelLoad = request_kind::ModelLoad;
    using ModelKeepAlive = request_kind::ModelKeepAlive;
    using ExportMix = request_kind::ExportMix;
    using CancelJob = request_kind::CancelJob;
    using Shutdown = request_kind::Shutdown;
    using ModelSectionsLoad = request_kind::ModelSectionsLoad;
    using ModelSectionsUnload = request_kind::ModelSectionsUnload;
    using ModelSectionsKeepAlive = request_kind::ModelSectionsKeepAlive;
    using EnsureStems = request_kind::EnsureStems;

    using OneOf::OneOf;
    bool operator==(const RequestKind&) const = default;
};

// One editor-to-engine message.
struct Request {
    // With our 20-byte tag, empty ids and Shutdown, a request takes 28 + 8 + 8 + 8 + 4 = 56 bytes.
    ProtocolTag protocol;
    std::string request_id;
    std::string job_id;
    std::uint64_t revision = 0;
    RequestKind kind;

    bool operator==(const Request&) const = default;
};

// ---- capabilities ------------------------------------------------------------

namespace control_value {

struct Boolean {
    bool value = false;
    bool operator==(const Boolean&) const = default;
};
struct Integer {
    std::int64_t value = 0;
    bool operator==(const Integer&) const = default;
};
// Equality is that of double, not of the encoded bits: NaN differs from itself, while 0.0 equals
// -0.0 although their bytes differ.
struct Number {
    double value = 0.0;
    bool operator==(const Number&) const = default;
};
struct String {
    std::string value;
    bool operator==(const String&) const = default;
};

}  // namespace control_value

struct ControlValue : OneOf<control_value::Boolean, control_value::Integer, control_value::Number,
                            control_value::String> {
    using Boolean = control_value::Boolean;
    using Integer = control_value::Integer;
    using Number = control_value::Number;
    using String = control_value::String;

    using OneOf::OneOf;
    bool operator==(const ControlValue&) const = default;
};

// One engine setting advertised by the handshake.
struct CapabilityDescriptor {
    std::string name;
    ControlType value_type = ControlType::Boolean;
    // Each bound is optional by itself; nullopt means no bound was given, which is distinct from
    // 0.0.
    std::optional<double> minimum;
    std::optional<double> maximum;
    // The type does not tie the held alternative to value_type, so whoever fills the record must
    // keep them in agreement. The defaults do agree: Boolean and false.
    ControlValue default_value;  // `default` on the wire
    CacheScope cache_scope = CacheScope::TimingAndLater;

    bool operator==(const CapabilityDescriptor&) const = default;
};

// ---- event kinds -------------------------------------------------------------

namespace event_kind {

struct Accepted {
    bool operator==(const Accepted&) const = default;
};
struct HandshakeReady {
    // Inside this struct the name hides the namespace constant engine_version. It starts empty and
    // must be filled by the sender.
    std::string engine_version;
    std::vector<CapabilityDescriptor> capabilities;
    bool operator==(const HandshakeReady&) const = default;
};
struct Cache {
    bool hit = false;
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    std::string cache_key;
    bool operator==(const Cache&) const = default;
};
struct SingerLoading {
    std::string model_path;
    bool operator==(const SingerLoading&) const = default;
};
struct TrackProgress {
    std::string track_id;
    std::uint64_t completed = 0;
    std::uint64_t total = 0;
    bool operator==(const TrackProgress&) const = default;
};
struct StageProgress {
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    // A float, so four bytes on the wire, unlike the eight of a control Number.
    float fraction = 0.0F;
    bool operator==(const StageProgress&) const = default;
};
struct PhraseProgress {
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    std::uint64_t phrase_index = 0;
    std::uint64_t phrase_count = 0;
    std::uint64_t frame_start = 0;
    std::uint64_t frame_end = 0;
    std::uint64_t total_frames = 0;
    bool operator==(const PhraseProgress&) const = default;
};
struct ArtifactReady {
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    std::string artifact_id;
    bool stale = false;
    bool operator==(const ArtifactReady&) const = default;
};
struct ArtifactDescription {
    std::string artifact_id;
    std::string track_id;
    Stage stage = Stage::PhonePlan;
    std::string codec;
    std::string provenance_ron;
    bool operator==(const ArtifactDescription&) const = default;
};
// Shares its name with the request kind but carries keys rather than model requests; the two
// namespaces keep them apart.
struct ModelKeepAlive {
    std::vector<std::string> model_keys;
    bool operator==(const ModelKeepAlive&) const = default;
};
struct Completed {
    std::optional<std::string> artifact_id;
    bool operator==(const Completed&) const = default;
};
struct Failed {
    FailureCode code = FailureCode::MalformedRequest;
    std::string message;
    bool retryable = false;
    bool operator==(const Failed&) const = default;
};
struct ModelSectionState {
    std::string track_id;
    ModelSection section = ModelSection::Timing;
    ModelSectionLifecycleState state = ModelSectionLifecycleState::Queued;
    bool operator==(const ModelSectionState&) const = default;
};
struct InferenceMetric {
    std::string track_id;
    std::string device;
    InferenceProcess process = InferenceProcess::Timing;
    std::uint64_t notes = 0;
    std::uint64_t frames = 0;
    std::uint64_t phones = 0;
    std::uint64_t elapsed_us = 0;
    bool operator==(const InferenceMetric&) const = default;
};

}  // namespace event_kind

// Built like RequestKind but numbered independently: index 9 is ModelKeepAlive here and Shutdown
// there, so a payload does not itself say which of the two record types it holds.
struct EventKind
    : OneOf<event_kind::Accepted, event_kind::HandshakeReady, event_kind::Cache,
            event_kind::SingerLoading, event_kind::TrackProgress, event_kind::StageProgress,
            event_kind::PhraseProgress, event_kind::ArtifactReady, event_kind::ArtifactDescription,
            event_kind::ModelKeepAlive, event_kind::Completed, event_kind::Failed,
            event_kind::ModelSectionState, event_kind::InferenceMetric> {
    using Accepted = event_kind::Accepted;
    using HandshakeReady = event_kind::HandshakeReady;
    using Cache = event_kind::Cache;
    using SingerLoading = event_kind::SingerLoading;
    using TrackProgress = event_kind::TrackProgress;
    using StageProgress = event_kind::StageProgress;
    using PhraseProgress = event_kind::PhraseProgress;
    using ArtifactReady = event_kind::ArtifactReady;
    using ArtifactDescription = event_kind::ArtifactDescription;
    using ModelKeepAlive = event_kind::ModelKeepAlive;
    using Completed = event_kind::Completed;
    using Failed = event_kind::Failed;
    using ModelSectionState = event_kind::ModelSectionState;
    using InferenceMetric = event_kind::InferenceMetric;

    using OneOf::OneOf;
    bool operator==(const EventKind&) const = default;
};

// One engine-to-editor message; it answers exactly one request.
struct Event {
    ProtocolTag protocol;
    std::string request_id;
    std::string job_id;
    std::uint64_t revision = 0;
    EventKind kind;

    // The event answering `request`: ids and revision copied, the protocol tag
    // always ours, whatever the request carried.
    static Event for_request(const Request& request, EventKind kind);

    bool operator==(const Event&) const = default;
};

}  // namespace velmora::studio
