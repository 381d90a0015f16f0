#pragma once

// Debug forms of the studio records, for log fields only: the variant or
// record name, then for anything with fields `{ name: value, ... }`, texts in
// double quotes, enumerations by variant name, e.g.
//   EnsureStage { track_id: "track-1", stage: Stem }

#include <string>
#include <string_view>

#include "velmora/studio/records.hpp"

namespace velmora::studio {

// The variant's name as declared ("Stem", "MalformedRequest").
[[nodiscard]] std::string_view variant_name(Stage value);
[[nodiscard]] std::string_view variant_name(ModelSection value);
[[nodiscard]] std::string_view variant_name(ModelSectionLifecycleState value);
[[nodiscard]] std::string_view variant_name(InferenceProcess value);
[[nodiscard]] std::string_view variant_name(CacheScope value);
[[nodiscard]] std::string_view variant_name(ControlType value);
[[nodiscard]] std::string_view variant_name(FailureCode value);
[[nodiscard]] std::string_view variant_name(const RequestKind& kind);
[[nodiscard]] std::string_view variant_name(const EventKind& kind);

[[nodiscard]] std::string debug_text(Stage value);
[[nodiscard]] std::string debug_text(ModelSection value);
[[nodiscard]] std::string debug_text(ModelSectionLifecycleState value);
[[nodiscard]] std::string debug_text(InferenceProcess value);
[[nodiscard]] std::string debug_text(CacheScope value);
[[nodiscard]] std::string debug_text(ControlType value);
[[nodiscard]] std::string debug_text(FailureCode value);
[[nodiscard]] std::string debug_text(const ModelLoadRequest& value);
[[nodiscard]] std::string debug_text(const ModelSectionsRequest& value);
[[nodiscard]] std::string debug_text(const ModelSectionsUnloadRequest& value);
[[nodiscard]] std::string debug_text(const ControlValue& value);
[[nodiscard]] std::string debug_text(const CapabilityDescriptor& value);
[[nodiscard]] std::string debug_text(const RequestKind& kind);
[[nodiscard]] std::string debug_text(const EventKind& kind);
[[nodiscard]] std::string debug_text(const Request& request);
[[nodiscard]] std::string debug_text(const Event& event);

}  // namespace velmora::studio
