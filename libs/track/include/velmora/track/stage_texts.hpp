#pragma once

// The one table of the texts the two programs write into the render cache:
// the stage of a row and the codec of its payload. The editor and the engine
// both read rows the other wrote, so every text here is part of the stored
// project format (docs/formats.md). The store itself accepts any text and
// interprets only `codec::kF32Zstd`.

#include <string_view>

namespace velmora::track {

namespace stage {
inline constexpr std::string_view kPhonePlan = "phone_plan";
inline constexpr std::string_view kEngineScore = "engine_score";
inline constexpr std::string_view kTiming = "timing";
inline constexpr std::string_view kPredictedF0 = "predicted_f0";
inline constexpr std::string_view kSelectedF0 = "selected_f0";  // the only pinnable stage
inline constexpr std::string_view kMel = "mel";
inline constexpr std::string_view kStem = "stem";
inline constexpr std::string_view kMix = "mix";
inline constexpr std::string_view kSelectedF0GuestFx = "SelectedF0GuestFx";
// Written by the editor, read by the preview request.
inline constexpr std::string_view kPreviewDefinition = "preview_definition";
}  // namespace stage

// Payload encodings: F0 and mel arrays take the float-array codec, text
// artifacts their text codec, and stored audio is described as FLAC.
namespace codec {
inline constexpr std::string_view kF32Zstd = "f32le+zstd";
inline constexpr std::string_view kJson = "json";
inline constexpr std::string_view kUtf8 = "utf8";
inline constexpr std::string_view kRon = "ron";
inline constexpr std::string_view kFlac = "flac";
}  // namespace codec

}  // namespace velmora::track
