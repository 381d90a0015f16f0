#pragma once

// The application's side of the setup wizard: carrying out the wizard's
// actions as jobs, the voice install queue, and the wizard's share of the
// handling of finished jobs.
//
// The host never waits for a job: it hands each one to a submitter (the
// application maps a SetupJob to its own job and queues it on its lane) and
// learns of the outcome later, when the application passes finished jobs to
// the result handlers below. Everything runs on the UI thread.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "velmora/models/model_catalog.hpp"
#include "velmora/models/model_install.hpp"
#include "velmora/runtime/install.hpp"
#include "velmora/runtime/runtime_catalog.hpp"
#include "velmora/settings/app_settings.hpp"
#include "velmora/setup/setup_action.hpp"
#include "velmora/setup/setup_state.hpp"

namespace velmora::setup {

// Renders a tiny built-in score through the four models of a voice folder
// with a runtime library, in memory, writing nothing.
struct FirstRunInference {
    std::filesystem::path model_folder;
    std::filesystem::path runtime_library;

    friend bool operator==(const FirstRunInference&, const FirstRunInference&) = default;
};

// A job the setup flow submits: "Install model", "Install runtime" or
// "First-run inference".
using SetupJob = std::variant<models::ModelInstallRequest, runtime::install::RuntimeInstallRequest,
                              FirstRunInference>;

enum class Submission : std::uint8_t { Accepted, Refused };

// Queues a job on its lane; Refused when the lane is unavailable or full (a
// refused job is not queued).
using SubmitJob = std::function<Submission(SetupJob)>;

// What sort of job a cancelled or failed result belongs to.
enum class FinishedJob : std::uint8_t { InstallModel, InstallRuntime, Other };

inline constexpr std::string_view kRetryLater = "Wait for the current operation, then retry.";
inline constexpr std::string_view kSetupIncomplete =
    "Setup is incomplete; both runtime and model are required.";
inline constexpr std::string_view kInstallCancelled =
    "Setup was cancelled; partial install files were cleaned up.";
inline constexpr std::string_view kJobCancelled = "Setup was cancelled.";

// The application state the setup flow works on, lent for one call: the
// wizard's state, the settings, the status line and the window's open flag,
// with the catalogues and the submitter.
class SetupHost {
  public:
    SetupHost(SetupState& state, settings::AppSettings& settings, std::string& status,
              bool& setup_open, SubmitJob submit, const models::ModelCatalog& models,
              const runtime::catalog::RuntimeCatalog& runtimes);

    // Carries out one action of the wizard:
    // - InstallModels: the install queue is replaced by the requests, then
    //   submit_next_model runs once;
    // - RunFirstInference: readiness is computed again; with a piece
    //   missing the error becomes kSetupIncomplete and nothing is submitted;
    //   else default_model_path becomes the voice folder as text and the
    //   job is submitted: refused gives the error kRetryLater, accepted
    //   clears the error and shows "Running first inference in memory…";
    // - InstallRuntime: active_runtime becomes the request's id at once (the
    //   id before it is kept in runtime_before_install), then the job is
    //   submitted: accepted shows "Downloading and verifying ONNX Runtime…",
    //   refused puts the previous id back.
    void carry_out(const SetupAction& action);

    // Submits the front of the install queue, if any: accepted shows
    // "Downloading and verifying {model_id}…"; refused sets the error
    // kRetryLater and empties the queue.
    void submit_next_model();

    // The wizard's share of a finished job. Call them for every finished
    // job, after the application's own handling of it (its status line and
    // cast assignment): the queue and the error change only while the
    // window is open, and a runtime download started here is settled
    // either way.
    //
    // Cancelled: the queue emptied and the error kInstallCancelled for an
    // install job, kJobCancelled for any other; a cancelled runtime download
    // puts the previous active_runtime back.
    void job_cancelled(FinishedJob job);
    // Failed: the queue emptied and the error the failure text; a failed
    // runtime download puts the previous active_runtime back.
    void job_failed(FinishedJob job, std::string_view text);
    // "Install model" succeeded: with all four parts installed the error is
    // cleared; the next voice is submitted in every case.
    void model_installed(const models::ModelInstallOutcome& outcome);
    // "Install runtime" succeeded: active_runtime becomes the installed id.
    void runtime_installed(const runtime::install::RuntimeInstallOutcome& outcome);
    // "First-run inference" succeeded: onboarding_seen set, the window
    // closed, the error cleared, and the status "Setup complete · first
    // inference passed ({frames} frames, {samples} samples)".
    void first_inference_passed(std::uint64_t frames, std::uint64_t samples);

  private:
    void run_first_inference();
    void install_runtime(const runtime::install::RuntimeInstallRequest& request);
    void restore_runtime();

    SetupState& state_;
    settings::AppSettings& settings_;
    std::string& status_;
    bool& setup_open_;
    SubmitJob submit_;
    const models::ModelCatalog& models_;
    const runtime::catalog::RuntimeCatalog& runtimes_;
};

}  // namespace velmora::setup
