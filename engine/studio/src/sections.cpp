/*
 * Names the four model sections, derives an identity hash for a section and loads a section's ONNX
 * session into a SectionHandle. Loading starts in load_section_handle, which turns the track
 * definition into load options; load_engine_section then reads the singer range where one is
 * needed, loads the runtime, opens the session and checks it against its contract. Each step
 * returns its error at once, so a handle exists only when all of them passed. The provider text,
 * thread setup and pitch seed that shape a session also go into section_identity.
 */
#include "quorvantel/studio/sections.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <utility>

#include "quorvantel/onnx/contract.hpp"
#include "quorvantel/onnx/model_set.hpp"
#include "quorvantel/onnx/seeded_pitch.hpp"
#include "quorvantel/onnx/session.hpp"
#include "quorvantel/onnx/voice.hpp"
#include "quorvantel/studio/definitions.hpp"
#include "velmora/stage_keys/stage_keys.hpp"
#include "velmora/studio/constants.hpp"

namespace quorvantel::studio {

using namespace velmora::stage_keys;

namespace fs = std::filesystem;
using onnx::ComputeProvider;
using velmora::track::VocalTrackDefinition;

// These names are hashed by section_identity, so changing one changes that section's identity.
// They are not the stage names of section_file: the acoustic section is "acoustic" here but
// "melspec" there.
std::string_view section_name(ModelSection section) {
    switch (section) {
        case ModelSection::Timing:
            return "timing";
        case ModelSection::Pitch:
            return "pitch";
        case ModelSection::Acoustic:
            return "acoustic";
        case ModelSection::Vocoder:
            return "vocoder";
    }
    return "vocoder";
}

// The variant's index is cast straight to the enum, so the alternatives of model_ must stand in
// the same order as the values of ModelSection. Reordering either one alone would make handles
// report the wrong section.
ModelSection SectionHandle::section() const {
    return static_cast<ModelSection>(model_.index());
}

// Works on whichever model the handle holds; every alternative of the variant therefore needs a
// `session` member that takes a run memo.
void SectionHandle::use_run_memo(const std::string& identity, std::shared_ptr<onnx::RunMemo> memo) {
    std::visit([&](auto& model) { model.session.use_run_memo(identity, memo); }, model_);
}

// A section's own provider wins over the definition's general one whenever the optional holds a
// value. The result refers into the definition, so it must not outlive it.
const std::string& section_provider_text(const VocalTrackDefinition& definition,
                                         ModelSection section) {
    const std::optional<std::string>* override_text = nullptr;
    switch (section) {
        case ModelSection::Timing:
            override_text = &definition.timing_provider;
            break;
        case ModelSection::Pitch:
            override_text = &definition.pitch_provider;
            break;
        case ModelSection::Acoustic:
            override_text = &definition.melspec_provider;
            break;
        case ModelSection::Vocoder:
            override_text = &definition.vocoder_provider;
            break;
    }
    return override_text != nullptr && override_text->has_value() ? **override_text
                                                                  : definition.provider;
}

// Two calls give the same identity when all the hashed parts agree, so a setting that changes what
// a loaded section is or computes has to be among them.
std::string section_identity(const VocalTrackDefinition& definition, std::string_view fingerprint,
                             ModelSection section, bool on_caller) {
    std::string threads = std::to_string(definition.threads);
    // The mark is added only when the session would use more than one thread. With threads at 4
    // and four session threads, the part reads "4" or "4 on the caller"; with a single session
    // thread, both ways of running share one identity.
    if (on_caller && session_threads(definition) > 1) {
        threads += " on the caller";
    }
    // Only the pitch section takes the seed, so a new pitch_seed leaves the identities of the
    // other three unchanged.
    const std::string seed =
        section == ModelSection::Pitch ? std::to_string(definition.pitch_seed) : std::string();
    return hash_parts({"model_section", velmora::studio::engine_version, section_name(section),
                       definition.model_path, fingerprint, threads,
                       definition.runtime_id.value_or(""), definition.runtime_version.value_or(""),
                       section_provider_text(definition, section), seed});
}

// ---- loading ------------------------------------------------------------------

namespace {

// The model file of each kind, its stage name and its contract.
struct SectionFile {
    std::string_view stage;
    std::string_view file;
    // A reference, not a copy: the table must outlive this struct.
    const onnx::ModelContractTable& contract;
};

// Vocoder leaves the switch and shares the final return, which also covers a value outside the
// enumeration.
SectionFile section_file(ModelSection section) {
    switch (section) {
        case ModelSection::Timing:
            return {"timing", "t.bin", onnx::timing_contract()};
        case ModelSection::Pitch:
            return {"pitch", "p.bin", onnx::pitch_contract()};
        case ModelSection::Acoustic:
            return {"melspec", "s.bin", onnx::melspec_contract()};
        case ModelSection::Vocoder:
            break;
    }
    return {"vocoder", "v.bin", onnx::vocoder_contract()};
}

// The stage name from section_file picks the provider. Timing takes its file directly, while the
// other sections let model_path choose the file for that provider, which can fail before a session
// is tried.
std::expected<onnx::Session, error::Error> section_session(ModelSection section,
                                                           const fs::path& folder,
                                                           const onnx::LoadOptions& options) {
    const SectionFile file = section_file(section);
    const ComputeProvider provider = options.provider_for(file.stage);
    if (section == ModelSection::Timing) {
        // t.bin has no OpenVINO copy: always the folder's own file.
        return onnx::load_session_with_options(file.stage, folder / file.file, options.threads,
                                               provider, options.openvino_cache_dir,
                                               options.on_caller);
    }
    auto path = onnx::model_path(folder, file.stage, file.file, provider);
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    if (section == ModelSection::Pitch) {
        // The seed is dereferenced unchecked, so options.pitch_seed must be set before a pitch
        // section is loaded; load_section_handle does this.
        return onnx::load_seeded_pitch_session(*path, *options.pitch_seed, options);
    }
    return onnx::load_session_with_options(file.stage, *path, options.threads, provider,
                                           options.openvino_cache_dir, options.on_caller);
}

// Handles are built in place: a handle moved into its result trips GCC 12's
// uninitialised-member warning over the variant's other alternatives.
using Loaded = std::expected<SectionHandle, error::Error>;

std::expected<SectionHandle, error::Error> load_engine_section(
    const fs::path& folder, ModelSection section, const onnx::LoadOptions& options,
    const hooks::PostPitchConfig& post_pitch) {
    onnx::SingerRange range;
    // The vocoder model keeps no singer range, so its folder is not asked for one and `range`
    // stays unused.
    if (section != ModelSection::Vocoder) {
        auto read = onnx::load_singer_range(folder);
        if (!read) {
            return std::unexpected(std::move(read.error()));
        }
        range = *read;
    }
    // Only the failure matters here; the runtime is loaded before section_session so that a
    // runtime error is returned ahead of any session error.
    if (auto runtime = onnx::load_runtime(folder, options); !runtime) {
        return std::unexpected(std::move(runtime.error()));
    }
    auto session = section_session(section, folder, options);
    if (!session) {
        return std::unexpected(std::move(session.error()));
    }
    const SectionFile file = section_file(section);
    // The session's inputs and outputs are checked before it is wrapped in a model, so no handle
    // holds a session that failed its contract.
    if (auto checked = onnx::validate_contract(file.contract.stage, *session, file.contract.inputs,
                                               file.contract.outputs);
        !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    switch (section) {
        case ModelSection::Timing:
            return Loaded(std::in_place, TimingModel{std::move(*session), range});
        case ModelSection::Acoustic:
            return Loaded(std::in_place, AcousticModel{std::move(*session), range});
        case ModelSection::Vocoder:
            return Loaded(std::in_place, VocoderModel{std::move(*session)});
        // Pitch alone leaves the switch, to pass the expression check below before its handle is
        // built.
        case ModelSection::Pitch:
            break;
    }
    // A pitch section is refused, as it always was, when the definition's
    // expression text does not parse, though the model does not keep it.
    if (auto run = hooks::PostPitchRun::from_config(post_pitch); !run) {
        return std::unexpected(std::move(run.error()));
    }
    return Loaded(std::in_place, PitchModel{std::move(*session), range});
}

}  // namespace

// Failures of load_options already are StudioFailures and pass through unchanged; engine errors
// from the load itself are converted with from_engine.
std::expected<SectionHandle, StudioFailure> load_section_handle(
    const VocalTrackDefinition& definition, ModelSection section, bool on_caller) {
    auto options = load_options(definition);
    if (!options) {
        return std::unexpected(std::move(options.error()));
    }
    options->on_caller = on_caller;
    if (section == ModelSection::Pitch) {
        options->pitch_seed = definition.pitch_seed;
    }
    auto handle = load_engine_section(fs::path(definition.model_path), section, *options,
                                      hooks::PostPitchConfig::from_definition(definition));
    if (!handle) {
        return std::unexpected(StudioFailure::from_engine(handle.error()));
    }
    return std::move(*handle);
}

}  // namespace quorvantel::studio
