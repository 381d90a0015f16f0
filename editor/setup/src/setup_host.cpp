/*
 * Carries out the wizard's actions by submitting jobs, and updates the shared state when those
 * jobs end. Voices go out one at a time: the end of one install submits the next from the queue. A
 * runtime's id becomes active before its download is done, so an end without success has to put
 * the earlier id back.
 */
#include "velmora/setup/setup_host.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "velmora/base/fs.hpp"
#include "velmora/models/model_folder.hpp"
#include "velmora/setup/readiness.hpp"

namespace velmora::setup {

// The state, settings, status and open flag remain the caller's and must outlive the host, which
// writes to them in later calls.
SetupHost::SetupHost(SetupState& state, settings::AppSettings& settings, std::string& status,
                     bool& setup_open, SubmitJob submit, const models::ModelCatalog& models,
                     const runtime::catalog::RuntimeCatalog& runtimes)
    : state_(state),
      settings_(settings),
      status_(status),
      setup_open_(setup_open),
      submit_(std::move(submit)),
      models_(models),
      runtimes_(runtimes) {}

void SetupHost::carry_out(const SetupAction& action) {
    if (const auto* install = std::get_if<InstallModels>(&action)) {
        // Replaces what was still queued instead of adding to it.
        state_.install_queue.assign(install->requests.begin(), install->requests.end());
        submit_next_model();
    } else if (const auto* runtime = std::get_if<InstallRuntime>(&action)) {
        install_runtime(runtime->request);
    } else {
        run_first_inference();
    }
}

void SetupHost::run_first_inference() {
    // Looked up anew, because the folders may have changed since the frame that enabled the
    // button.
    SetupReadiness ready = readiness(settings_, models_, runtimes_);
    if (!ready.is_ready()) {
        state_.error = std::string(kSetupIncomplete);
        return;
    }
    // Set before submitting, and before the folder is moved into the job. It stays set even if the
    // job is refused.
    settings_.default_model_path = base::path_text(*ready.model_folder);
    if (submit_(FirstRunInference{std::move(*ready.model_folder),
                                  std::move(*ready.runtime_library)}) == Submission::Refused) {
        state_.error = std::string(kRetryLater);
        return;
    }
    state_.error.reset();
    status_ = "Running first inference in memory…";
}

void SetupHost::install_runtime(const runtime::install::RuntimeInstallRequest& request) {
    // A second download while one is under way keeps the id from before the
    // first.
    if (!state_.runtime_before_install) {
        state_.runtime_before_install = settings_.active_runtime;
    }
    settings_.active_runtime = request.id;
    if (submit_(request) == Submission::Refused) {
        restore_runtime();
        return;
    }
    status_ = "Downloading and verifying ONNX Runtime…";
}

void SetupHost::restore_runtime() {
    // Without a held id there is nothing to undo, so a second call leaves the active runtime
    // alone.
    if (state_.runtime_before_install) {
        settings_.active_runtime = std::move(*state_.runtime_before_install);
        state_.runtime_before_install.reset();
    }
}

void SetupHost::submit_next_model() {
    if (state_.install_queue.empty()) {
        return;
    }
    models::ModelInstallRequest request = std::move(state_.install_queue.front());
    state_.install_queue.pop_front();
    // Copied first, since the request is moved into the job and the status line still needs the
    // id.
    std::string model_id = request.model_id;
    if (submit_(std::move(request)) == Submission::Refused) {
        state_.error = std::string(kRetryLater);
        // No job was started whose end could call for the next voice, so the rest is dropped.
        state_.install_queue.clear();
        return;
    }
    status_ = fmt::format("Downloading and verifying {}…", model_id);
}

void SetupHost::job_cancelled(FinishedJob job) {
    if (job == FinishedJob::InstallRuntime) {
        restore_runtime();
    }
    // The runtime is restored above even with the window closed; only the queue and the error are
    // left as they are.
    if (!setup_open_) {
        return;
    }
    state_.install_queue.clear();
    state_.error = std::string(job == FinishedJob::Other ? kJobCancelled : kInstallCancelled);
}

void SetupHost::job_failed(FinishedJob job, std::string_view text) {
    if (job == FinishedJob::InstallRuntime) {
        restore_runtime();
    }
    if (!setup_open_) {
        return;
    }
    state_.install_queue.clear();
    state_.error = std::string(text);
}

void SetupHost::model_installed(const models::ModelInstallOutcome& outcome) {
    if (!setup_open_) {
        return;
    }
    // The error is cleared only when every part was found, but the queue moves on either way.
    const bool complete = std::ranges::all_of(models::kModelParts, [&](models::ModelPart part) {
        return std::ranges::find(outcome.installed_parts, part) != outcome.installed_parts.end();
    });
    if (complete) {
        state_.error.reset();
    }
    submit_next_model();
}

void SetupHost::runtime_installed(const runtime::install::RuntimeInstallOutcome& outcome) {
    settings_.active_runtime = outcome.id;
    // Forgetting the earlier id makes the new runtime final: a later failure no longer brings the
    // old one back.
    state_.runtime_before_install.reset();
}

void SetupHost::first_inference_passed(std::uint64_t frames, std::uint64_t samples) {
    settings_.onboarding_seen = true;
    setup_open_ = false;
    state_.error.reset();
    status_ = fmt::format("Setup complete · first inference passed ({} frames, {} samples)", frames,
                          samples);
}

}  // namespace velmora::setup
