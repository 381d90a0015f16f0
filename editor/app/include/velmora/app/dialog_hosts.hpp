#pragma once

// What the frame does with the floating windows' answers, as plain functions
// of the application object: the jobs it queues (straight to the lanes, not
// through submit_io), the status texts, the settings' side effects and the
// settings autosave. No drawing.

#include <chrono>
#include <cstddef>

#include "velmora/app_state/dialog_answers.hpp"
#include "velmora/main_window/settings_effects.hpp"

namespace velmora::app {

class VelmoraApp;

inline constexpr std::string_view kReadingModelMetadata = "Reading model metadata…";
inline constexpr std::string_view kBusyWait = "Busy — wait for the current operation";

// The settings the frame compares across the settings window.
[[nodiscard]] main_window::SettingsSnapshot settings_snapshot(const VelmoraApp& app);

// The effects in order: close, save request, template (one undo step, not a
// checkpoint, so the refresh marks stay), render settings (unsaved, sound
// stale, preview of the next generation), presence, audio output.
void apply_settings_effects(VelmoraApp& app, const main_window::SettingsEffects& effects);

// Gives the presence worker `mode` when it differs from the mode last sent;
// starts a worker when there is none or the send fails.
void apply_presence(VelmoraApp& app, settings::PresenceMode mode);

// Stops and rewinds, drops the player (its thread ends) and opens a new one
// for the settings' host and device: it gets the audition tracks and mix and
// the status "Audio output: {host} / {device}"; a failure leaves no player
// and "Audio output unavailable: {error}".
void reopen_audio_output(VelmoraApp& app);

// The cast window's answer: install ("Reading model metadata…", refused
// "Busy — wait for the current operation") or use an installed model
// ("Using {name} for V{n}", onboarding seen, the window closed). Every
// closing sets onboarding_seen.
void handle_model_dialog_answer(VelmoraApp& app, app_state::ModelDialogAnswer answer);

// The runtime window's request, as an "Install runtime" job; a refusal
// shows the lane's error.
void handle_runtime_answer(VelmoraApp& app, app_state::RuntimeAnswer answer);

// The setup wizard's answer: a close request, and the action carried out by
// the setup flow over the application's state.
void handle_setup_answer(VelmoraApp& app, app_state::SetupAnswer answer);

// The catalogue row clamped to the catalogue: min(row, count − 1), 0 when empty.
[[nodiscard]] std::size_t clamp_model_selection(std::size_t row, std::size_t count);

// Once per frame after the dialogs: the copy SettingsSaveState::decide gives
// goes to a "Save settings" job (without a repaint handle); its acceptance
// or refusal goes back to the state, a refusal's lane error to the status.
void autosave_settings(VelmoraApp& app, std::chrono::steady_clock::time_point now);

}  // namespace velmora::app
