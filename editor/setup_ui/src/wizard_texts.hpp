/*
 * Holds the wording the wizard shows word for word, whatever its state. The texts are views of
 * string literals, valid for the whole run, so they can be passed on without copying; a widget
 * that wants a C string gets a std::string copy made where it is drawn.
 */
#pragma once

#include <string_view>

// The setup wizard's fixed texts; the texts that depend on its state come
// from setup::wizard_view.
namespace velmora::setup_ui {

inline constexpr std::string_view kWelcomeHeading = "Welcome to Velmora";
inline constexpr std::string_view kEulaHeading = "Software EULA";
inline constexpr std::string_view kEulaIntro =
    "Please read and accept the Velmora private beta license before continuing.";
// This text is the checkbox's ImGui label and therefore also its ID, so it must stay unique within
// the step.
inline constexpr std::string_view kEulaCheck =
    "I have read and accept the Velmora end-user license agreement.";
inline constexpr std::string_view kOnnxHeading = "Download ONNX Runtime";
// Adjacent literals are joined, so the space closing the first piece is what separates "and" from
// "vocoder".
inline constexpr std::string_view kOnnxIntro =
    "Velmora uses the CPU, CUDA, or OpenVINO runtime to run timing, pitch, acoustic, and "
    "vocoder models.";
inline constexpr std::string_view kInstallFolder = "Install folder";
inline constexpr std::string_view kNoPlatform =
    "This platform is not available in the runtime catalog.";
// The gallery test looks this label up by its exact text, so the two must change together.
inline constexpr std::string_view kComponentLabel = "Component:";
inline constexpr std::string_view kArchiveNote =
    "The archive is size-checked, SHA-256 verified, then installed atomically.";
inline constexpr std::string_view kLicenseLink = "View ONNX Runtime license";
inline constexpr std::string_view kVoicesHeading = "Download voices";
inline constexpr std::string_view kVoicesIntro =
    "Select every voice you want available after setup. Downloads run one at a time.";
inline constexpr std::string_view kVoiceTerms = "Voice terms:";
inline constexpr std::string_view kTermsCheck = "I accept the linked terms for the selected voices";
inline constexpr std::string_view kReadyHeading = "You're ready to make something sing";
inline constexpr std::string_view kReadyIntro =
    "Velmora will run one tiny voice through all four models before opening the editor.";
inline constexpr std::string_view kReadyNote =
    "This uses a disposable in-memory project; no .velmora file, cache, audio, or render output "
    "is saved.";
inline constexpr std::string_view kRetryAdvice =
    "Retry after fixing the folder, network, or disk-space issue.";

}  // namespace velmora::setup_ui
