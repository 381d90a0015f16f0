#pragma once

// One model section of a voice track: the identity under which a loaded
// section is shared between tracks, its loading from the voice-model folder,
// and the name of the device its stage runs on.

#include <array>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "quorvantel/onnx/provider.hpp"
#include "quorvantel/onnx/run_memo.hpp"
#include "quorvantel/studio/failure.hpp"
#include "quorvantel/studio/section_models.hpp"
#include "velmora/studio/records.hpp"
#include "velmora/track/definition.hpp"

namespace quorvantel::studio {

using velmora::studio::ModelSection;

// "timing", "pitch", "acoustic" or "vocoder".
std::string_view section_name(ModelSection section);

// One loaded section; it owns its sessions, which are freed with it. Moved,
// never copied.
class SectionHandle {
  public:
    using Model = std::variant<TimingModel, PitchModel, AcousticModel, VocoderModel>;

    explicit SectionHandle(Model model) : model_(std::move(model)) {}
    SectionHandle(SectionHandle&&) noexcept = default;
    SectionHandle& operator=(SectionHandle&&) noexcept = default;
    SectionHandle(const SectionHandle&) = delete;
    SectionHandle& operator=(const SectionHandle&) = delete;

    ModelSection section() const;

    // Lets the section's session answer its runs from `memo` under the
    // section's identity (section_identity), which names everything that
    // decides the model's outputs.
    void use_run_memo(const std::string& identity, std::shared_ptr<onnx::RunMemo> memo);

    // The model when the handle is of that kind, else null.
    template <class M>
    const M* get() const {
        return std::get_if<M>(&model_);
    }

  private:
    Model model_;
};

// The section's provider text as the definition writes it: its override
// (`melspec_provider` for Acoustic), else `provider`.
const std::string& section_provider_text(const velmora::track::VocalTrackDefinition& definition,
                                         ModelSection section);

// 64 hex digits over "model_section", the engine version, the section name,
// `model_path` as stored, the fingerprint, the thread count, the runtime id
// and version (empty when absent), the section's provider text and, for
// Pitch only, the seed. The thread count is `threads` as stored, followed by
// " on the caller" for a section whose sessions run on their callers alone
// when the definition asks for more than one (load_section_handle): such a
// section never serves a request that wants the definition's threads, nor
// one of a definition with one thread, whose runs divide their work
// otherwise.
std::string section_identity(const velmora::track::VocalTrackDefinition& definition,
                             std::string_view fingerprint, ModelSection section,
                             bool on_caller = false);

// Loads one section from the definition's (resolved) voice-model folder: the
// loading options (their failure returned as it is; Pitch always seeded with
// `pitch_seed`), the singer range (not for Vocoder), the runtime of the first
// OpenVINO provider among the four, the session (t.bin always the plain
// file), its contract and, for Pitch, the expression plan. Every engine error
// is the engine conversion's; nothing stays loaded after a failure. With
// `on_caller`, the sessions run every step on the calling thread alone,
// divided as the definition's thread count divides it, so their outputs are
// the same bit for bit (onnx::apply_session_settings).
//
// Seeding: a pitch section is always loaded seeded, and the runtime's random
// kernels advance on every run, so the seed repeats the sequence of runs of a
// freshly loaded section. A resident pitch section reused by a later
// prediction continues that sequence rather than restarting it; predicted F0
// is cached by its key, so only a recomputation can tell.
std::expected<SectionHandle, StudioFailure> load_section_handle(
    const velmora::track::VocalTrackDefinition& definition, ModelSection section,
    bool on_caller = false);

// What naming a device asks of the machine. Tests replace the parts; the
// CUDA query's outcome is kept once it was made.
struct DeviceProbe {
    // The 48 bytes of the processor's brand leaves, or nothing when its
    // highest extended leaf is below 0x80000004.
    std::function<std::optional<std::array<char, 48>>()> cpu_brand;
    // The runtime's name of the provider's device (onnx::ort_device_identifier).
    std::function<std::optional<std::string>(onnx::ComputeProvider)> device_identifier;
    // The program asked for the CUDA device's name and memory, looked up on
    // PATH unless it holds a slash, and how long it may take.
    std::string nvidia_smi = "nvidia-smi";
    std::chrono::milliseconds nvidia_smi_limit{3000};
    // The query's outcome ("{name}" or "{name} {n}GB", or nothing when a
    // fallback is due), once asked.
    std::optional<std::optional<std::string>> cuda_name;
};

// The probe of this machine, shared by the process; main thread only.
DeviceProbe& system_device_probe();

// Runs the CUDA query with the probe's program and limit, without looking at
// the probe's kept outcome: the device name of the first output line, or
// nothing when the program did not start, failed, printed something unusable
// or was still running at the limit (it is then killed and reaped).
std::optional<std::string> query_cuda_name(const DeviceProbe& probe);

// The device text of an InferenceMetric: the device name by the section's
// provider, its white space collapsed, then "*" and the thread count (1 for
// 0). Only a provider text that does not parse fails.
std::expected<std::string, StudioFailure> inference_device_for_section(
    const velmora::track::VocalTrackDefinition& definition, ModelSection section,
    DeviceProbe& probe = system_device_probe());

}  // namespace quorvantel::studio
