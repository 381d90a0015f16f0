/*
 * Turns one wizard event into changes of the state and, where work has to start, an action for the
 * caller to carry out. The view is built from the state as it stands before the event, and step
 * moves and downloads go by that view's enable flags. An event that is disabled or belongs to
 * another step does nothing and yields an empty outcome.
 */
#include "velmora/setup/setup_event.hpp"

#include <type_traits>

#include "velmora/base/unicode.hpp"
#include "velmora/setup/wizard_view.hpp"

namespace velmora::setup {

namespace fs = std::filesystem;

namespace {

// Plain arithmetic on the enum value, so the enumerators must stay in walking order without gaps:
// Voices (3) becomes Ready (4). Ready itself must not be passed, as there is no step 5.
SetupStep next(SetupStep step) {
    return static_cast<SetupStep>(static_cast<int>(step) + 1);
}
// Welcome (0) must not be passed, since nothing lies before it; back returns early for that
// reason.
SetupStep previous(SetupStep step) {
    return static_cast<SetupStep>(static_cast<int>(step) - 1);
}

EventOutcome forward(SetupState& state, const WizardView& view) {
    if (!view.navigation.forward_enabled) {
        return {};
    }
    // The last step has no successor, so forward asks for the first inference and leaves the step
    // where it is.
    if (state.step == SetupStep::Ready) {
        return {RunFirstInference{}};
    }
    state.step = next(state.step);
    state.error.reset();
    return {};
}

EventOutcome back(SetupState& state, const WizardView& view) {
    if (state.step == SetupStep::Welcome || !view.navigation.back_enabled) {
        return {};
    }
    state.step = previous(state.step);
    state.error.reset();
    return {};
}

EventOutcome select_voice(SetupState& state, const SetVoiceSelected& e, const WizardView& view) {
    const auto* voices = std::get_if<VoicesView>(&view.body);
    if (voices == nullptr) {
        return {};
    }
    for (const VoiceRow& row : voices->rows) {
        if (row.id != e.id) {
            continue;
        }
        // An event that repeats the present tick returns here too, so it does not withdraw the
        // acceptance of the terms.
        if (!row.enabled || row.ticked == e.selected) {
            return {};
        }
        if (e.selected) {
            state.selected_models.insert(row.id);
        } else {
            state.selected_models.erase(row.id);
        }
        // Another choice of voices can bring other licences, so an acceptance given for the old
        // choice must not carry over.
        state.voice_terms_accepted = false;
        return {};
    }
    return {};
}

EventOutcome download_runtime(SetupState& state, const SetupFrame& frame, const WizardView& view) {
    const auto* onnx = std::get_if<OnnxView>(&view.body);
    if (onnx == nullptr || !onnx->chooser || !onnx->chooser->download_enabled) {
        return {};
    }
    state.error.reset();
    // The index fits the list: begin_frame has corrected it, and a chooser exists only when the
    // list has entries.
    const runtime::catalog::RuntimeMetadata& chosen = *frame.host_runtimes[state.runtime_index];
    return {InstallRuntime{{chosen.id, fs::path(base::trim(frame.settings.runtime_directory))}}};
}

EventOutcome download_voices(SetupState& state, const SetupFrame& frame, const WizardView& view) {
    const auto* voices = std::get_if<VoicesView>(&view.body);
    if (voices == nullptr || !voices->download_enabled) {
        return {};
    }
    state.error.reset();
    const fs::path models_dir(base::trim(frame.settings.models_directory));
    InstallModels install;
    for (const VoiceRow& row : voices->rows) {
        if (!row.pending) {
            continue;
        }
        std::optional<score::MidiChannel> channel;
        // Only the first request names a channel. With B and C pending, B gets channel 0 and C
        // gets none.
        if (install.requests.empty()) {
            channel = score::MidiChannel{0};
        }
        install.requests.push_back(models::ModelInstallRequest{row.id, models_dir, channel});
    }
    return {std::move(install)};
}

}  // namespace

EventOutcome apply(SetupState& state, const SetupEvent& event, const SetupFrame& frame) {
    // Must come before the view is built, because download_runtime later indexes the host list
    // with the corrected value.
    begin_frame(state, frame);
    const WizardView view = wizard_view(state, frame);
    return std::visit(
        [&](const auto& e) -> EventOutcome {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Forward>) {
                return forward(state, view);
            } else if constexpr (std::is_same_v<E, Back>) {
                return back(state, view);
            } else if constexpr (std::is_same_v<E, SetUpLater>) {
                EventOutcome outcome;
                outcome.close_requested = state.step == SetupStep::Welcome;
                return outcome;
            } else if constexpr (std::is_same_v<E, SetEulaAccepted>) {
                if (state.step == SetupStep::Eula) {
                    state.eula_accepted = e.accepted;
                }
                return {};
            } else if constexpr (std::is_same_v<E, SelectRuntime>) {
                const auto* onnx = std::get_if<OnnxView>(&view.body);
                // An index past the end is ignored and the earlier choice stays. Busy is not
                // checked, so the choice can change during a download.
                if (onnx != nullptr && onnx->chooser && e.index < frame.host_runtimes.size()) {
                    state.runtime_index = e.index;
                }
                return {};
            } else if constexpr (std::is_same_v<E, SetVoiceSelected>) {
                return select_voice(state, e, view);
            } else if constexpr (std::is_same_v<E, SetTermsAccepted>) {
                const auto* voices = std::get_if<VoicesView>(&view.body);
                if (voices != nullptr && voices->terms) {
                    state.voice_terms_accepted = e.accepted;
                }
                return {};
            } else if constexpr (std::is_same_v<E, DownloadRuntime>) {
                return download_runtime(state, frame, view);
            } else {
                // Stops the build if an event type is added without a branch of its own.
                static_assert(std::is_same_v<E, DownloadVoices>);
                return download_voices(state, frame, view);
            }
        },
        event);
}

}  // namespace velmora::setup
