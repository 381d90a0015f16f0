/*
 * Carries out what the settings, model, runtime and setup dialogs answer. The dialogs hand back
 * plain values, and the functions here apply them to the app: they change fields, queue background
 * jobs, or restart the presence worker and the audio player. Slow work such as installs and
 * settings saves goes through queue_job, which can refuse; the refusal is then shown in the status
 * line. Where one answer holds several parts, they are applied in order, and a later part may
 * overwrite an earlier one's status.
 */
#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "presence_mode_of.hpp"
#include "velmora/app/dialog_fields.hpp"
#include "velmora/app/dialog_hosts.hpp"
#include "velmora/app/velmora_app.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/paths/app_paths.hpp"
#include "velmora/playback/audio_output_config.hpp"
#include "velmora/runtime/runtime_catalog.hpp"

namespace velmora::app {

namespace {

// Falls back to row 0 when no model is marked as default, and also when the catalog is empty, so
// the result is not proof that a row exists.
std::size_t first_default_model_row(const models::ModelCatalog& catalog) {
    const auto it = std::ranges::find_if(
        catalog.models, [](const models::ModelMetadata& m) { return m.is_default; });
    return it == catalog.models.end() ? 0 : static_cast<std::size_t>(it - catalog.models.begin());
}

}  // namespace

DialogFields::DialogFields() : model_selection(first_default_model_row(models::catalog())) {}

main_window::SettingsSnapshot settings_snapshot(const VelmoraApp& app) {
    return main_window::SettingsSnapshot{app.vocal_render_settings(), app.settings.audio_host,
                                         app.settings.audio_device, app.settings.discord_presence};
}

void apply_presence(VelmoraApp& app, settings::PresenceMode mode) {
    const discord_presence::PresenceMode wanted = presence_mode_of(mode);
    // The comparison is with the last mode asked for, so choosing the same mode again does not
    // start a worker, even if none is running.
    if (wanted == app.presence_mode) {
        return;
    }
    app.presence_mode = wanted;
    // A worker that takes the message is kept; a failed send is treated as the worker having
    // ended.
    if (app.presence && app.presence->send(wanted)) {
        return;
    }
    // No worker, or it has ended: a new one replaces it.
    app.presence.reset();
    if (app.services().spawn_presence) {
        app.presence = app.services().spawn_presence(wanted);
    }
}

void reopen_audio_output(VelmoraApp& app) {
    TransportFields& t = app.transport;
    // Playback is wound back before the player goes, as the position belongs to the old output. If
    // the new output cannot be opened, t.player stays empty and the app runs on without sound.
    app.stop_and_rewind();
    if (t.player) {
        t.player->stop();
    }
    // Dropping the player ends its thread before the new one opens the device.
    t.player.reset();
    auto opened = playback::AuditionPlayer::open(
        app.services().audio,
        playback::AudioOutputConfig{app.settings.audio_host, app.settings.audio_device});
    if (!opened) {
        app.status = "Audio output unavailable: " + opened.error().display();
        return;
    }
    t.player.emplace(std::move(*opened));
    // The new player has been given just the backend and the output choice, so it needs the tracks
    // and then their mix before it can play them.
    app.send_audition_tracks();
    app.publish_audition_mix_params();
    app.status =
        main_window::audio_output_status(app.settings.audio_host, app.settings.audio_device);
}

// The effects are independent, and several may come in one call. Reopening the audio is last, so
// its status replaces the template message.
void apply_settings_effects(VelmoraApp& app, const main_window::SettingsEffects& effects) {
    if (effects.close) {
        app.frame.show_settings = false;
    }
    if (effects.request_save) {
        app.settings_save.request_save();
    }
    if (effects.new_template) {
        // Pushed before the edit, so the undo step holds the document with the old template.
        app.undo.push(app.document);
        app.make_document_unique().meta.stem_export_template = *effects.new_template;
        app.edit.unsaved = true;
        app.status = std::string(main_window::kTemplateUpdated);
    }
    if (effects.render_changed) {
        app.edit.unsaved = true;
        // Audio already rendered no longer matches the render settings, so it is marked stale and
        // a new preview is scheduled.
        app.edit.sound_stale = true;
        app.schedule_engine_preview(app.previews.preview_generation + 1);
    }
    if (effects.presence) {
        apply_presence(app, *effects.presence);
    }
    if (effects.reopen_audio) {
        reopen_audio_output(app);
    }
}

// With 3 rows, row 5 becomes 2. An empty list gives 0; without that case, count - 1 would wrap
// round to a huge number.
std::size_t clamp_model_selection(std::size_t row, std::size_t count) {
    return count == 0 ? 0 : std::min(row, count - 1);
}

void handle_model_dialog_answer(VelmoraApp& app, app_state::ModelDialogAnswer answer) {
    if (answer.link_error) {
        app.status = std::move(*answer.link_error);
    }
    if (answer.close) {
        app.panels.show_casts = false;
    }
    if (answer.action) {
        // An install is merely queued here and leaves the panel open, while the other action
        // assigns a model at once and closes it.
        std::visit(
            [&](auto&& action) {
                using Action = std::decay_t<decltype(action)>;
                if constexpr (std::is_same_v<Action, app_state::ModelDialogAction::Install>) {
                    models::ModelInstallRequest& r = action.request;
                    const bool accepted =
                        app.queue_job(
                               workers::InstallModel{std::move(r.model_id), std::move(r.models_dir),
                                                     r.assign_channel},
                               app.repaint_handle())
                            .has_value();
                    app.status = std::string(accepted ? kReadingModelMetadata : kBusyWait);
                } else {
                    app.assign_model(action.channel, action.model_id, action.name, action.path);
                    app.settings.onboarding_seen = true;
                    app.panels.show_casts = false;
                    // Channels count from 0 but are shown from 1, so channel 0 reads as V1.
                    app.status =
                        fmt::format("Using {} for V{}", action.name, action.channel.value + 1);
                }
            },
            std::move(answer.action->value));
    }
    // Covers a plain close as well: dismissing the panel without choosing a model also ends
    // onboarding. An install that leaves it open does not.
    if (!app.panels.show_casts) {
        app.settings.onboarding_seen = true;
    }
}

void handle_runtime_answer(VelmoraApp& app, app_state::RuntimeAnswer answer) {
    if (answer.link_error) {
        app.status = std::move(*answer.link_error);
    }
    if (!answer.request) {
        return;
    }
    // Success sets no status here; a refusal shows the reason given by the queue.
    auto submitted = app.queue_job(workers::InstallRuntime{std::move(answer.request->id),
                                                           std::move(answer.request->runtimes_dir)},
                                   app.repaint_handle());
    if (!submitted) {
        app.status = workers::submit_error_text(submitted.error());
    }
}

void handle_setup_answer(VelmoraApp& app, app_state::SetupAnswer answer) {
    if (answer.link_error) {
        app.status = std::move(*answer.link_error);
    }
    // The panel is closed before the action runs, so the host starts from the closed state.
    if (answer.close) {
        app.panels.show_setup = false;
    }
    if (answer.action) {
        setup::SetupHost host(app.panels.setup, app.settings, app.status, app.panels.show_setup,
                              app.setup_submitter(), models::catalog(),
                              runtime::catalog::catalog());
        host.carry_out(*answer.action);
    }
}

void autosave_settings(VelmoraApp& app, std::chrono::steady_clock::time_point now) {
    // An empty result means no save is due now, which makes this cheap to call repeatedly with the
    // current time.
    std::optional<settings::AppSettings> copy = app.settings_save.decide(app.settings, now);
    if (!copy) {
        return;
    }
    // The job gets its own copy, because the same settings are handed to accepted below.
    auto submitted = app.queue_job(workers::SaveSettings{*copy, paths::AppPaths::discover()}, {});
    if (!submitted) {
        app.status = workers::submit_error_text(submitted.error());
        // Each copy from decide is answered with either refused or accepted, so settings_save
        // knows whether a job carries it.
        app.settings_save.refused();
        return;
    }
    app.settings_save.accepted(*submitted, std::move(*copy));
}

}  // namespace velmora::app
