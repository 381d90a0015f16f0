/*
 * Carries the setup flow's requests to the background workers. Each request is turned into the
 * matching worker job and queued through queue_job, and the outcome comes back as accepted or
 * refused.
 */
#include <type_traits>
#include <utility>
#include <variant>

#include "velmora/app/velmora_app.hpp"
#include "velmora/models/model_catalog.hpp"
#include "velmora/runtime/runtime_catalog.hpp"

namespace velmora::app {
namespace {

// Consumes the job: the visit gets it as an rvalue, so strings and paths are moved into the worker
// job, not copied.
workers::IoJob io_job_of(setup::SetupJob job) {
    return std::visit(
        [](auto&& request) -> workers::IoJob {
            using Request = std::decay_t<decltype(request)>;
            // The decay matters: request is a reference, and its plain decltype would match
            // neither branch. Whatever is not a model or runtime install becomes a first
            // inference.
            if constexpr (std::is_same_v<Request, models::ModelInstallRequest>) {
                return workers::InstallModel{std::move(request.model_id),
                                             std::move(request.models_dir), request.assign_channel};
            } else if constexpr (std::is_same_v<Request, runtime::install::RuntimeInstallRequest>) {
                return workers::InstallRuntime{std::move(request.id),
                                               std::move(request.runtimes_dir)};
            } else {
                return workers::FirstRunInference{std::move(request.model_folder),
                                                  std::move(request.runtime_library)};
            }
        },
        std::move(job));
}

}  // namespace

// The callback captures this, so it must not outlive the application object.
setup::SubmitJob VelmoraApp::setup_submitter() {
    // A refusal is the lane's error on the status line, which the setup flow
    // leaves as it was.
    return [this](setup::SetupJob job) {
        auto submitted = queue_job(io_job_of(std::move(job)), repaint_);
        if (!submitted) {
            status = workers::submit_error_text(submitted.error());
            return setup::Submission::Refused;
        }
        return setup::Submission::Accepted;
    };
}

// The host is built afresh for this one call, around the application's own panels, settings and
// status.
void VelmoraApp::submit_next_setup_model() {
    setup::SetupHost host(panels.setup, settings, status, panels.show_setup, setup_submitter(),
                          models::catalog(), runtime::catalog::catalog());
    host.submit_next_model();
}

}  // namespace velmora::app
